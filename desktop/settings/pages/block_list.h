// The privacy pane's list of blocked users, each with a button that lifts the block. However long
// the list, one view paints the rows in view and the names of those rows are the ones asked for.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QWidget>

#include <functional>

class QLabel;

namespace pellumo::desktop {

class ActionRowList;
class ApiClient;
class I18n;

class BlockList : public QWidget {
  Q_OBJECT
 public:
  // Unnamed users of the first rows are looked up when the list arrives (about a screen of them);
  // those further down when their row is first painted, at most so many per paint.
  static constexpr int kLookupsAtOnce = 30;
  static constexpr int kLookupsPerPaint = 60;

  BlockList(ApiClient& api, const I18n& i18n, QWidget* parent = nullptr);
  ~BlockList() override;

  // A user id to a display name; empty when it knows none.
  std::function<QString(const QString& userId)> nameResolver;

  void reload();
  void unblock(const QString& userId);

  [[nodiscard]] QString statusText() const;
  // Every row's name, as a reader of the whole list sees it.
  [[nodiscard]] QStringList rowTexts() const;
  [[nodiscard]] QString displayName(const QString& userId) const;
  // The rows, painted by one view.
  [[nodiscard]] ActionRowList* list() const { return list_; }
  // Look-ups sent since construction.
  [[nodiscard]] int lookupsSent() const { return lookupsSent_; }

 private:
  class Rows;

  void showList();
  void lookUpShown(int first, int last);
  void lookUp(const QString& userId);
  [[nodiscard]] bool needsLookUp(const QString& userId) const;
  void setStatus(const QString& text);
  void showFailure(int code);

  ApiClient& api_;
  const I18n& i18n_;
  QList<QString> blockedIds_;
  QHash<QString, QString> nicknames_;
  QSet<QString> lookupsInFlight_;
  Rows* rows_ = nullptr;
  ActionRowList* list_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  int lookupsSent_ = 0;
};

}  // namespace pellumo::desktop
