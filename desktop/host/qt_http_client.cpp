#include "desktop/host/qt_http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <string_view>
#include <utility>

#include "desktop/host/network_guards.h"
#include "desktop/host/rest_path.h"

namespace pellumo::desktop {

namespace {

// The completion of a chunked upload assembles the whole file on the server.
constexpr int kUploadCompleteTimeoutMs = 660000;

bool isRelative(std::string_view url) { return url.substr(0, 4) != "http"; }

QString pathOf(const std::string& url) {
  const QString text = QString::fromUtf8(url.data(), qsizetype(url.size()));
  const qsizetype mark = text.indexOf(QLatin1Char('?'));
  return mark < 0 ? text : text.left(mark);
}

bool isUploadCompletion(const HttpRequest& request) {
  constexpr std::string_view prefix = "/v1/files/upload/";
  constexpr std::string_view suffix = "/complete";
  const std::string_view url = request.url;
  return request.method == "POST" && url.size() >= prefix.size() && url.substr(0, prefix.size()) == prefix &&
         url.size() >= suffix.size() && url.substr(url.size() - suffix.size()) == suffix;
}

}  // namespace

QtHttpClient::QtHttpClient(QUrl apiBase, ResponseCallback onResponse, int defaultTimeoutMs, QObject* parent)
    : QObject(parent),
      apiBase_(std::move(apiBase)),
      onResponse_(std::move(onResponse)),
      defaultTimeoutMs_(defaultTimeoutMs),
      manager_(new QNetworkAccessManager(this)) {
  refuseCookies(manager_);
}

QtHttpClient::~QtHttpClient() {
  const auto replies = std::exchange(inFlight_, {});
  for (QNetworkReply* reply : replies) discard(reply);
}

QUrl QtHttpClient::resolveUrl(const std::string& url) const {
  const QString text = QString::fromUtf8(url.data(), qsizetype(url.size()));
  if (text.startsWith(QLatin1String("http"))) return QUrl(text);
  QUrl resolved = apiBase_;
  QString path = resolved.path(QUrl::FullyEncoded);
  if (path.endsWith(QLatin1Char('/'))) path.chop(1);
  const qsizetype mark = text.indexOf(QLatin1Char('?'));
  // The jobs percent-encode the ids they put in paths; keeping the encoded form keeps them whole.
  resolved.setPath(path + (mark < 0 ? text : text.left(mark)), QUrl::TolerantMode);
  if (mark >= 0) resolved.setQuery(text.mid(mark + 1));
  return resolved;
}

int QtHttpClient::timeoutFor(const HttpRequest& request) const {
  return isUploadCompletion(request) ? kUploadCompleteTimeoutMs : defaultTimeoutMs_;
}

ReplyLimits QtHttpClient::limitsFor(const HttpRequest& request) const {
  if (limits_) return *limits_;
  return transferLimits(2 * timeoutFor(request));
}

void QtHttpClient::start(uint64_t requestId, const HttpRequest& request) {
  if (isRelative(request.url) && hasDotSegment(pathOf(request.url))) {
    refuse(requestId, request.url);
    return;
  }
  const bool relative = isRelative(request.url);
  QNetworkRequest net(resolveUrl(request.url));
  net.setTransferTimeout(timeoutFor(request));
  // The API server's requests carry the token: their redirects stay on that server. A full URL
  // carries nothing of the account and may go where it is sent.
  if (relative) keepCredentialsAtOrigin(net);
  if (relative && !token_.empty())
    net.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(token_));
  for (const auto& [name, value] : request.headers)
    net.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  QNetworkReply* reply = manager_->sendCustomRequest(net, QByteArray::fromStdString(request.method),
                                                     QByteArray::fromStdString(request.body));
  if (relative) followRedirectsWithinOrigin(reply);
  limitReply(reply, limitsFor(request));
  const AnswerReader answer(reply, kMaxFileAnswerBytes);
  const quint64 id = requestId;
  inFlight_.insert(id, reply);  // a reply still running under this id is ignored when it ends
  answer.whenRead(this, [this, id, reply, answer] { onReplyFinished(id, reply, answer); });
}

void QtHttpClient::cancel(uint64_t requestId) {
  const auto it = inFlight_.constFind(requestId);
  if (it == inFlight_.constEnd()) return;
  QNetworkReply* reply = it.value();
  inFlight_.erase(it);
  discard(reply);
}

// Answers like a request that got no response, from the event loop; the id stays in flight
// (without a reply) until then, so cancel() and a replacing start() still work.
void QtHttpClient::refuse(quint64 requestId, const std::string& url) {
  qWarning("请求路径不合规，未发送：%s", url.c_str());
  const auto it = inFlight_.constFind(requestId);
  if (it != inFlight_.constEnd()) discard(it.value());
  inFlight_.insert(requestId, nullptr);
  QTimer::singleShot(0, this, [this, requestId] {
    const auto entry = inFlight_.constFind(requestId);
    if (entry == inFlight_.constEnd() || entry.value() != nullptr) return;
    inFlight_.erase(entry);
    if (onResponse_) onResponse_(requestId, HttpResponse{});
  });
}

void QtHttpClient::discard(QNetworkReply* reply) {
  if (reply == nullptr) return;
  reply->disconnect(this);
  reply->abort();
  reply->deleteLater();
}

void QtHttpClient::onReplyFinished(quint64 requestId, QNetworkReply* reply, const AnswerReader& answer) {
  const auto it = inFlight_.constFind(requestId);
  if (it == inFlight_.constEnd() || it.value() != reply) {
    reply->deleteLater();
    return;
  }
  inFlight_.erase(it);
  reply->deleteLater();
  HttpResponse response;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (redirectRefused(reply) || answer.tooLarge()) {
    // An answer, but none to take: the jobs see a status without the body they need.
    response.status = status;
    if (onResponse_) onResponse_(requestId, response);
    return;
  }
  // A connection lost in the middle of the body is a network failure, not a short but valid reply.
  const bool networkFailed = reply->error() > QNetworkReply::NoError && reply->error() <= QNetworkReply::UnknownNetworkError;
  response.status = networkFailed ? 0 : status;
  if (response.status > 0) response.body = answer.take().toStdString();
  if (onResponse_) onResponse_(requestId, response);
}

}  // namespace pellumo::desktop
