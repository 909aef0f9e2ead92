// The one road from the desktop layer to the REST API server.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "desktop/host/answer_reader.h"
#include "desktop/host/api_result.h"
#include "desktop/host/request_options.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace pellumo::desktop {

class DrivenClock;

// Builds requests (base URL, JSON content type, bearer token, language, time-out), decodes the
// {code, msg, data} envelope, feeds "Date" headers to the server clock, holds requests answered
// 2001 while the token is refreshed once, and drops replies of an invalidated generation.
// Redirects are followed only within the server's origin, so no token leaves it. An answer past
// kMaxAnswerBytes is cut off unread and fails as a malformed reply; one past kDecodeAwayBytes is
// decoded on a worker thread. An answer still running at its deadline fails as a network error,
// however steadily it trickles. Answers are read a slice a turn (AnswerReader); callbacks keep the
// order in which they were read whole. What a caller keeps of an answer is read where the answer is
// decoded (requestRead), so a list of any length never holds the GUI thread longer than a short one.
class ApiClient : public QObject {
  Q_OBJECT
 public:
  using ReplyCallback = std::function<void(const ApiResult&)>;
  // Runs one decoding job away from the caller's thread.
  using DecodeRunner = std::function<void(std::function<void()> job)>;

  // Far above the largest page the program asks for (a history page of 500 messages, a group's
  // whole member list: a few MB).
  static constexpr qint64 kMaxAnswerBytes = qint64(16) * 1024 * 1024;
  static constexpr qint64 kDecodeAwayBytes = 256 * 1024;

  ApiClient(QUrl baseUrl, int defaultTimeoutMs, QObject* parent = nullptr);
  ~ApiClient() override;

  void setBearerToken(QString token) { token_ = std::move(token); }
  [[nodiscard]] const QString& bearerToken() const { return token_; }
  void setAcceptLanguage(QByteArray value) { acceptLanguage_ = std::move(value); }
  void setTokenRefresher(std::function<void()> refresher) { refresher_ = std::move(refresher); }
  [[nodiscard]] const QUrl& baseUrl() const { return baseUrl_; }
  // Where large answers are decoded: the global thread pool unless set (tests hold the jobs).
  void setDecodeRunner(DecodeRunner runner) { decodeRunner_ = std::move(runner); }
  // The time an answer may take in all, however steadily it trickles in: kAnswerDeadlineMs, or
  // twice a request's longer time-out. A value above 0 replaces it for later requests (tests).
  void setAnswerDeadlineMs(int ms) { answerDeadlineMs_ = ms; }
  // Answers' deadlines are measured on this clock instead of the system's (tests); null: the
  // system's. It must outlive the requests sent meanwhile.
  void setDeadlineClock(const DrivenClock* clock) { deadlineClock_ = clock; }
  [[nodiscard]] int answerDeadlineFor(const RequestOptions& options) const;

  // `path` is relative to the base URL and may carry a query after "?". Ids inside it must be
  // percent-encoded (restPathSegment): the path is taken as encoded URL text.
  void request(QByteArray method, QString path, QByteArray body, ReplyCallback onReply);
  void requestWithOptions(QByteArray method, QString path, QByteArray body,
                          const RequestOptions& options, ReplyCallback onReply);
  // A request whose successful answer `read` turns into what the caller keeps, where the envelope
  // is decoded: on a worker when the answer is large. `read` touches nothing but the result it gets.
  // `onReply` gets the result and what `read` made, or a T made by default when the answer failed;
  // it runs in the answers' order, and not at all for a stale answer, like any other callback.
  template <class T>
  void requestRead(QByteArray method, QString path, QByteArray body, const RequestOptions& options,
                   std::function<T(const ApiResult&)> read, std::function<void(const ApiResult&, T)> onReply);

  // Ends a token refresh: resends the held requests with the new token, or hands each its 2001.
  void finishTokenRefresh(bool refreshed);
  // Makes every request in flight stale and drops the held ones without calling them.
  void invalidateRequests();

  [[nodiscard]] quint64 generation() const { return generation_; }
  [[nodiscard]] bool isRefreshing() const { return refreshing_; }
  [[nodiscard]] int heldCount() const { return int(held_.size()); }

 private:
  // Runs over a successful answer where it is decoded, before the answer is handed on.
  using Reader = std::function<void(const ApiResult&)>;
  struct PendingRequest {
    QByteArray method;
    QString path;
    QByteArray body;
    RequestOptions options;
    ReplyCallback onReply;
    Reader read;
    bool retried = false;
  };
  struct HeldRequest {
    PendingRequest request;
    ApiResult result;
  };
  struct ReplyContext {
    QNetworkReply* reply = nullptr;
    AnswerReader answer;
    QString sentToken;
    qint64 sentAtMs = 0;
    quint64 generation = 0;
    PendingRequest request;
  };
  // A finished reply waiting for its turn; `ready` once its answer is decoded.
  struct Delivery {
    std::shared_ptr<ReplyContext> context;
    ApiResult result;
    bool ready = false;
  };

  void requestReading(QByteArray method, QString path, QByteArray body, const RequestOptions& options,
                      Reader read, ReplyCallback onReply);
  void send(PendingRequest request);
  // Answers a request that must not go out with 1001, from the event loop.
  void refuse(PendingRequest request);
  void onReplyFinished(const std::shared_ptr<ReplyContext>& context);
  void decode(const std::shared_ptr<Delivery>& delivery, QNetworkReply* reply);
  void decodeAway(const std::shared_ptr<Delivery>& delivery, int httpStatus, QByteArray body, Reader read);
  // Hands on every decoded answer at the front of the queue, in order.
  void deliverReady();
  void deliver(Delivery& delivery);
  void deliverOrRetry(PendingRequest request, const ApiResult& result, const QString& sentToken);
  [[nodiscard]] QUrl urlFor(const QString& path) const;
  [[nodiscard]] int timeoutFor(const RequestOptions& options) const;

  QUrl baseUrl_;
  int defaultTimeoutMs_;
  QString token_;
  QByteArray acceptLanguage_;
  QNetworkAccessManager* manager_;
  std::function<void()> refresher_;
  QList<HeldRequest> held_;
  bool refreshing_ = false;
  quint64 generation_ = 0;
  DecodeRunner decodeRunner_;
  int answerDeadlineMs_ = 0;
  const DrivenClock* deadlineClock_ = nullptr;
  std::deque<std::shared_ptr<Delivery>> deliveries_;  // in the order the replies ended
};

// What `read` made goes to the callback through a slot they share; the decoder's hand-over orders
// the worker's write before the callback's read.
template <class T>
void ApiClient::requestRead(QByteArray method, QString path, QByteArray body, const RequestOptions& options,
                            std::function<T(const ApiResult&)> read, std::function<void(const ApiResult&, T)> onReply) {
  auto made = std::make_shared<std::optional<T>>();
  Reader reader = [made, read = std::move(read)](const ApiResult& result) { *made = read(result); };
  ReplyCallback delivered = [made, onReply = std::move(onReply)](const ApiResult& result) {
    std::optional<T> value = std::exchange(*made, std::nullopt);
    if (!onReply) return;
    onReply(result, result.ok() && value ? std::move(*value) : T{});
  };
  requestReading(std::move(method), std::move(path), std::move(body), options, std::move(reader), std::move(delivered));
}

}  // namespace pellumo::desktop
