// Finding public channels by name or user name, and subscribing to one.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace pellumo::desktop {

class ApiClient;

struct ChannelSearchResult {
  QString id;
  QString convId;
  QString name;
  QString username;
  QString intro;
  int subscriberCount = 0;
  int myRole = -1;  // -1: not subscribed
};

// The "channels" of a search reply; `ok` is false when there is no such array.
[[nodiscard]] QList<ChannelSearchResult> parseChannelSearch(const QByteArray& data, bool& ok);

class ChannelSearch : public QObject {
  Q_OBJECT

 public:
  ChannelSearch(ApiClient& api, QObject* parent = nullptr);

  // A new search; every earlier reply becomes stale. A blank text leaves the service idle.
  void search(const QString& text);
  // POST ".../subscribe", with {"link_token"} when a link's token is given. `done` gets 0, -1 or
  // the server's code, unless the service is gone.
  void subscribe(const QString& channelId, std::function<void(int)> done, const QString& linkToken = QString());

  [[nodiscard]] const QString& query() const { return query_; }
  [[nodiscard]] const QList<ChannelSearchResult>& results() const { return results_; }
  [[nodiscard]] bool isLoading() const { return loading_; }
  [[nodiscard]] int errorCode() const { return errorCode_; }
  [[nodiscard]] ApiClient& api() const { return api_; }

 signals:
  void changed();
  void subscribed(const QString& convId);

 private:
  ApiClient& api_;
  QString query_;
  QList<ChannelSearchResult> results_;
  bool loading_ = false;
  int errorCode_ = 0;
  qint64 generation_ = 0;
};

}  // namespace pellumo::desktop
