// The server's short list of web links for the discover tab, kept in memory per account.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace pellumo::desktop {

class ApiClient;

struct DiscoverLink {
  QString id;
  QString title;
  QHash<QString, QString> titles;  // by interface language code
  QUrl url;                        // valid https with a host
  QString iconUrl;
  int sort = 0;

  // The title of exactly that language code, else the default title.
  [[nodiscard]] QString titleFor(const QString& language) const;
  // Equal in everything but `sort`.
  [[nodiscard]] bool operator==(const DiscoverLink& other) const;
};

// The links a list holds at most: the discover side makes and measures a row each.
inline constexpr int kMaxDiscoverLinks = 50;

// The links of a reply's data: only https links with a host and a title, sorted by sort then
// numeric id, the first kMaxDiscoverLinks of them; nothing when the data holds no "links" array.
[[nodiscard]] std::optional<QList<DiscoverLink>> parseDiscoverLinks(const QByteArray& data);

class DiscoverLinks : public QObject {
  Q_OBJECT

 public:
  explicit DiscoverLinks(ApiClient& api, QObject* parent = nullptr);

  // GET "/v1/discover/links"; only the newest request's good reply can change the list.
  void refresh();
  // Empties the list and makes replies in flight stale.
  void clear();
  [[nodiscard]] const QList<DiscoverLink>& links() const { return links_; }

 signals:
  void changed();

 private:
  ApiClient& api_;
  QList<DiscoverLink> links_;
  qint64 generation_ = 0;
};

}  // namespace pellumo::desktop
