#include "desktop/host/api_client.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <optional>

#include <utility>

#include "desktop/host/network_guards.h"
#include "desktop/host/reply_limits.h"
#include "desktop/host/rest_path.h"
#include "desktop/host/server_time.h"
#include "desktop/host/thread_pool_job.h"

namespace pellumo::desktop {

namespace {

constexpr int kTokenExpired = 2001;
constexpr int kLocalValidation = 1001;
constexpr int kUnreadAnswerCode = 1003;  // what callers know as a malformed reply

// The body of a write that must reach the server at most once. Qt's HTTP layer sends a request
// again by itself when its connection closes before any answer, which may come after the server
// applied it; before that it rewinds the body, and this body refuses to rewind: the reply then
// ends with an error instead of a second write.
class SingleSendBody final : public QIODevice {
 public:
  SingleSendBody(QByteArray bytes, QObject* parent) : QIODevice(parent), bytes_(std::move(bytes)) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }

  [[nodiscard]] qint64 size() const override { return bytes_.size(); }
  bool reset() override { return false; }
  bool seek(qint64 position) override { return position == pos() && QIODevice::seek(position); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 count = qMin(maxSize, bytes_.size() - pos());
    if (count <= 0) return 0;
    std::memcpy(data, bytes_.constData() + pos(), size_t(count));
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray bytes_;
};

[[nodiscard]] bool isRead(const QByteArray& method) { return method == "GET" || method == "HEAD"; }

QString pathOf(const QString& path) {
  const qsizetype mark = path.indexOf(QLatin1Char('?'));
  return mark < 0 ? path : path.left(mark);
}

// An answer the client would not read: its callers take it as a malformed reply.
ApiResult unreadAnswer(int httpStatus, QString msg) {
  ApiResult result;
  result.httpStatus = httpStatus;
  result.code = kUnreadAnswerCode;
  result.msg = std::move(msg);
  return result;
}

}  // namespace

ApiClient::ApiClient(QUrl baseUrl, int defaultTimeoutMs, QObject* parent)
    : QObject(parent),
      baseUrl_(std::move(baseUrl)),
      defaultTimeoutMs_(defaultTimeoutMs),
      manager_(new QNetworkAccessManager(this)),
      decodeRunner_(runInThreadPool) {
  refuseCookies(manager_);
}

// Replies still in flight are children of the manager; ~QObject drops their connections to this
// client before it deletes the manager, so none of them calls back.
ApiClient::~ApiClient() = default;

void ApiClient::request(QByteArray method, QString path, QByteArray body, ReplyCallback onReply) {
  requestWithOptions(std::move(method), std::move(path), std::move(body), RequestOptions{},
                     std::move(onReply));
}

void ApiClient::requestWithOptions(QByteArray method, QString path, QByteArray body,
                                   const RequestOptions& options, ReplyCallback onReply) {
  requestReading(std::move(method), std::move(path), std::move(body), options, Reader(), std::move(onReply));
}

void ApiClient::requestReading(QByteArray method, QString path, QByteArray body, const RequestOptions& options,
                               Reader read, ReplyCallback onReply) {
  PendingRequest request;
  request.method = std::move(method);
  request.path = std::move(path);
  request.body = std::move(body);
  request.options = options;
  request.onReply = std::move(onReply);
  request.read = std::move(read);
  send(std::move(request));
}

QUrl ApiClient::urlFor(const QString& path) const {
  QUrl url = baseUrl_;
  const qsizetype mark = path.indexOf(QLatin1Char('?'));
  // Encoded form on both sides keeps a percent-encoded id ("a%2Fb") one path segment.
  url.setPath(url.path(QUrl::FullyEncoded) + pathOf(path), QUrl::TolerantMode);
  if (mark >= 0) url.setQuery(path.mid(mark + 1));
  return url;
}

int ApiClient::timeoutFor(const RequestOptions& options) const {
  return options.timeoutMs > 0 ? options.timeoutMs : defaultTimeoutMs_;
}

int ApiClient::answerDeadlineFor(const RequestOptions& options) const {
  if (answerDeadlineMs_ > 0) return answerDeadlineMs_;
  return std::max(kAnswerDeadlineMs, 2 * timeoutFor(options));
}

void ApiClient::send(PendingRequest request) {
  if (hasDotSegment(pathOf(request.path))) {
    refuse(std::move(request));
    return;
  }
  QNetworkRequest net(urlFor(request.path));
  net.setTransferTimeout(timeoutFor(request.options));
  keepCredentialsAtOrigin(net);
  net.setRawHeader("Content-Type", "application/json");
  if (!token_.isEmpty()) net.setRawHeader("Authorization", "Bearer " + token_.toUtf8());
  if (!acceptLanguage_.isEmpty()) net.setRawHeader("Accept-Language", acceptLanguage_);
  for (const auto& [name, value] : std::as_const(request.options.headers)) net.setRawHeader(name, value);

  auto context = std::make_shared<ReplyContext>();
  if (isRead(request.method) || request.options.resendable) {
    context->reply = manager_->sendCustomRequest(net, request.method, request.body);
  } else {
    auto* body = new SingleSendBody(request.body, nullptr);
    context->reply = manager_->sendCustomRequest(net, request.method, body);
    body->setParent(context->reply);
  }
  followRedirectsWithinOrigin(context->reply);
  ReplyLimits limits = answerLimits(answerDeadlineFor(request.options));
  limits.clock = deadlineClock_;
  limitReply(context->reply, limits);
  context->answer = AnswerReader(context->reply, kMaxAnswerBytes);
  context->sentAtMs = localNowMs();
  context->sentToken = token_;
  context->generation = generation_;
  context->request = std::move(request);
  context->answer.whenRead(this, [this, context] { onReplyFinished(context); });
}

void ApiClient::refuse(PendingRequest request) {
  qWarning("请求路径不合规，未发送：%s", qUtf8Printable(pathOf(request.path)));
  QTimer::singleShot(0, this, [this, generation = generation_, onReply = std::move(request.onReply)] {
    if (generation != generation_ || !onReply) return;
    ApiResult result;
    result.code = kLocalValidation;
    result.msg = QStringLiteral("请求路径不合规");
    onReply(result);
  });
}

void ApiClient::onReplyFinished(const std::shared_ptr<ReplyContext>& context) {
  QNetworkReply* reply = context->reply;
  reply->deleteLater();
  context->reply = nullptr;
  if (context->generation != generation_) {
    if (!context->request.options.onLateReply) return;  // nobody takes it: not even read
  } else {
    updateServerClockFromHttpDate(reply->rawHeader("Date"), context->sentAtMs, localNowMs());
  }
  auto delivery = std::make_shared<Delivery>();
  delivery->context = context;
  deliveries_.push_back(delivery);
  decode(delivery, reply);
  deliverReady();
}

void ApiClient::decode(const std::shared_ptr<Delivery>& delivery, QNetworkReply* reply) {
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const AnswerReader& answer = delivery->context->answer;
  if (redirectRefused(reply)) {
    delivery->result = unreadAnswer(status, QStringLiteral("重定向到其他来源，未跟随"));
  } else if (answer.tooLarge()) {
    delivery->result = unreadAnswer(status, QStringLiteral("回复过大"));
  } else if (status == 0 || replyLimitPassed(reply)) {
    // Cut off at its deadline, maybe inside a body already begun: no answer came.
    delivery->result.networkError = true;
    delivery->result.msg = reply->errorString();
  } else {
    QByteArray body = answer.take();
    const Reader& read = delivery->context->request.read;
    if (body.size() > kDecodeAwayBytes) {
      decodeAway(delivery, status, std::move(body), read);
      return;
    }
    delivery->result = parseApiResult(status, std::move(body));
    if (read && delivery->result.ok()) read(delivery->result);
  }
  delivery->ready = true;
}

// The job holds the answer, the only share of it, which becomes the result's data in place; a
// client gone meanwhile hears nothing of it.
void ApiClient::decodeAway(const std::shared_ptr<Delivery>& delivery, int httpStatus, QByteArray body, Reader read) {
  runForReceiver(
      this,
      [httpStatus, body = std::move(body), read = std::move(read)]() mutable {
        ApiResult result = parseApiResult(httpStatus, std::exchange(body, QByteArray()));
        if (read && result.ok()) read(result);
        return result;
      },
      [this, delivery, httpStatus](std::optional<ApiResult> result) {
        delivery->result = result ? std::move(*result) : parseApiResult(httpStatus, QByteArray());
        delivery->ready = true;
        deliverReady();
      },
      decodeRunner_);
}

void ApiClient::deliverReady() {
  const QPointer<ApiClient> self(this);
  while (!deliveries_.empty() && deliveries_.front()->ready) {
    const std::shared_ptr<Delivery> next = std::move(deliveries_.front());
    deliveries_.pop_front();
    deliver(*next);
    // A large answer's data is a tree of as many blocks as it has entries: freed on a worker, unless
    // a callback kept a share of it.
    if (next->result.data.size() > kDecodeAwayBytes)
      runInThreadPool([answer = std::exchange(next->result, ApiResult())] { (void)answer; });
    if (!self) return;  // a callback deleted the client
  }
}

void ApiClient::deliver(Delivery& delivery) {
  ReplyContext& context = *delivery.context;
  const ApiResult& result = delivery.result;
  // The generation counts when the answer is handed on: an account torn down while it was being
  // decoded gets nothing.
  if (context.generation != generation_) {
    const auto& late = context.request.options.onLateReply;
    if (late && !result.networkError) late(result);
    return;
  }
  if (result.networkError) {
    if (context.request.onReply) context.request.onReply(result);
    return;
  }
  deliverOrRetry(std::move(context.request), result, context.sentToken);
}

void ApiClient::deliverOrRetry(PendingRequest request, const ApiResult& result, const QString& sentToken) {
  const bool hold = result.code == kTokenExpired && !sentToken.isEmpty() &&
                    !request.options.noAuthRetry && !request.retried && refresher_;
  if (!hold) {
    if (request.onReply) request.onReply(result);
    return;
  }
  request.retried = true;
  if (!token_.isEmpty() && token_ != sentToken) {
    // A refresh finished while this request was on its way: the new token is already here.
    send(std::move(request));
    return;
  }
  held_.append(HeldRequest{std::move(request), result});
  if (refreshing_) return;
  refreshing_ = true;
  refresher_();
}

void ApiClient::finishTokenRefresh(bool refreshed) {
  const QList<HeldRequest> taken = std::exchange(held_, {});
  refreshing_ = false;
  const quint64 generation = generation_;
  for (const HeldRequest& entry : taken) {
    if (generation_ != generation) return;  // a callback tore the account down
    if (refreshed) {
      send(entry.request);
    } else if (entry.request.onReply) {
      entry.request.onReply(entry.result);
    }
  }
}

void ApiClient::invalidateRequests() {
  ++generation_;
  held_.clear();
  refreshing_ = false;
}

}  // namespace pellumo::desktop
