// The one road from the desktop layer to the REST API server.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

#include "desktop/host/api_result.h"
#include "desktop/host/request_options.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace pellumo::desktop {

// Builds requests (base URL, JSON content type, bearer token, language, time-out), decodes the
// {code, msg, data} envelope, feeds "Date" headers to the server clock, holds requests answered
// 2001 while the token is refreshed once, and drops replies of an invalidated generation.
class ApiClient : public QObject {
  Q_OBJECT
 public:
  using ReplyCallback = std::function<void(const ApiResult&)>;

  ApiClient(QUrl baseUrl, int defaultTimeoutMs, QObject* parent = nullptr);
  ~ApiClient() override;

  void setBearerToken(QString token) { token_ = std::move(token); }
  [[nodiscard]] const QString& bearerToken() const { return token_; }
  void setAcceptLanguage(QByteArray value) { acceptLanguage_ = std::move(value); }
  void setTokenRefresher(std::function<void()> refresher) { refresher_ = std::move(refresher); }
  [[nodiscard]] const QUrl& baseUrl() const { return baseUrl_; }

  // `path` is relative to the base URL and may carry a query after "?". Ids inside it must be
  // percent-encoded (restPathSegment): the path is taken as encoded URL text.
  void request(QByteArray method, QString path, QByteArray body, ReplyCallback onReply);
  void requestWithOptions(QByteArray method, QString path, QByteArray body,
                          const RequestOptions& options, ReplyCallback onReply);

  // Ends a token refresh: resends the held requests with the new token, or hands each its 2001.
  void finishTokenRefresh(bool refreshed);
  // Makes every request in flight stale and drops the held ones without calling them.
  void invalidateRequests();

  [[nodiscard]] quint64 generation() const { return generation_; }
  [[nodiscard]] bool isRefreshing() const { return refreshing_; }
  [[nodiscard]] int heldCount() const { return int(held_.size()); }

 private:
  struct PendingRequest {
    QByteArray method;
    QString path;
    QByteArray body;
    RequestOptions options;
    ReplyCallback onReply;
    bool retried = false;
  };
  struct HeldRequest {
    PendingRequest request;
    ApiResult result;
  };
  struct ReplyContext {
    QNetworkReply* reply = nullptr;
    QString sentToken;
    qint64 sentAtMs = 0;
    quint64 generation = 0;
    PendingRequest request;
  };

  void send(PendingRequest request);
  // Answers a request that must not go out with 1001, from the event loop.
  void refuse(PendingRequest request);
  void onReplyFinished(const std::shared_ptr<ReplyContext>& context);
  void deliverOrRetry(PendingRequest request, const ApiResult& result, const QString& sentToken);
  [[nodiscard]] QUrl urlFor(const QString& path) const;

  QUrl baseUrl_;
  int defaultTimeoutMs_;
  QString token_;
  QByteArray acceptLanguage_;
  QNetworkAccessManager* manager_;
  std::function<void()> refresher_;
  QList<HeldRequest> held_;
  bool refreshing_ = false;
  quint64 generation_ = 0;
};

}  // namespace pellumo::desktop
