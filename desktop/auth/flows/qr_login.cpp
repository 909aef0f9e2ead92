/*
 * Gets a QR code from the server and then polls for what the phone does with it. requestQr leads
 * to onQrIssued, which stores the id, text and poll token, starts the expiry timer and sends the
 * first poll; onPollReply then ends the attempt or arranges the next poll. Three single-shot
 * timers carry the waiting: expiry limits the code's life, retry follows failures, and pace spaces
 * out answered polls. cancel and onExpired raise generation_, which voids replies still on their
 * way.
 */
#include "desktop/auth/flows/qr_login.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "desktop/auth/login_info.h"
#include "desktop/auth/reply_reading.h"
#include "desktop/host/api_client.h"
#include "desktop/host/rest_path.h"
#include "desktop/host/server_time.h"
#include "desktop/security/monotonic_clock.h"

namespace pellumo::desktop {

using namespace auth_reply;

namespace {

constexpr int kRetryMs = 3000;
constexpr int kPollTimeoutMs = 35000;
constexpr qint64 kShortestLifeMs = 10000;
constexpr qint64 kLongestLifeMs = 300000;
constexpr int kDefaultLifeMs = 120000;
// Answered polls are repeated at once, but never more often than this: a server that answers
// without holding the poll must not turn long polling into a request loop.
constexpr qint64 kPollSpacingMs = 1000;
constexpr int kServerTrouble = 500;

}  // namespace

QrLogin::State parseQrStatus(const QString& status) {
  if (status == QLatin1StringView("waiting")) return QrLogin::Waiting;
  if (status == QLatin1StringView("scanned")) return QrLogin::Scanned;
  if (status == QLatin1StringView("confirmed")) return QrLogin::Confirmed;
  if (status == QLatin1StringView("expired")) return QrLogin::Expired;
  if (status == QLatin1StringView("canceled")) return QrLogin::Canceled;
  return QrLogin::Failed;
}

QrLogin::QrLogin(ApiClient& api, QByteArray deviceJson, QObject* parent)
    : QObject(parent),
      api_(api),
      deviceJson_(std::move(deviceJson)),
      expiryTimer_(new QTimer(this)),
      retryTimer_(new QTimer(this)),
      paceTimer_(new QTimer(this)) {
  expiryTimer_->setObjectName(QStringLiteral("expiryTimer"));
  retryTimer_->setObjectName(QStringLiteral("retryTimer"));
  paceTimer_->setObjectName(QStringLiteral("paceTimer"));
  for (QTimer* timer : {expiryTimer_, retryTimer_, paceTimer_}) timer->setSingleShot(true);
  retryTimer_->setInterval(kRetryMs);
  connect(expiryTimer_, &QTimer::timeout, this, &QrLogin::onExpired);
  // One timer serves both kinds of retry; retryRequestsQr_, set whenever the timer is armed, tells
  // which request failed.
  connect(retryTimer_, &QTimer::timeout, this, [this] {
    if (retryRequestsQr_) {
      requestQr();
    } else {
      poll();
    }
  });
  connect(paceTimer_, &QTimer::timeout, this, &QrLogin::poll);
}

void QrLogin::setState(State state) {
  state_ = state;
  emit stateChanged(state);
}

void QrLogin::stopTimers() {
  expiryTimer_->stop();
  retryTimer_->stop();
  paceTimer_->stop();
}

void QrLogin::start() {
  cancel();
  requestQr();
}

void QrLogin::cancel() {
  ++generation_;
  stopTimers();
  qrId_.clear();
  qrText_.clear();
  pollToken_.clear();
  offline_ = false;
  errorCode_ = 0;
  // Emitted after the fields are cleared, so slots see no old code or error. Cancelling while Idle
  // emits nothing.
  if (state_ != Idle) setState(Idle);
}

void QrLogin::scheduleRetry(bool requestQr) {
  // The first network failure in a row announces itself; later ones just rearm the timer. The
  // state stays as it was, so isRunning() remains true during the wait.
  if (!offline_) {
    offline_ = true;
    emit stateChanged(state_);  // the page shows its network note
  }
  retryRequestsQr_ = requestQr;
  retryTimer_->start(kRetryMs);
}

void QrLogin::requestQr() {
  setState(Requesting);
  const QPointer<QrLogin> self(this);
  const qint64 generation = generation_;
  // The record is pasted into the body as raw JSON, so an empty one must become {} or the body
  // would not parse.
  const QByteArray device = deviceJson_.isEmpty() ? QByteArray("{}") : deviceJson_;
  api_.request("POST", QStringLiteral("/v1/auth/qr"), "{\"device\":" + device + '}',
               [self, generation](const ApiResult& reply) {
                 if (self.isNull() || self->generation_ != generation) return;
                 self->onQrIssued(reply);
               });
}

void QrLogin::onQrIssued(const ApiResult& reply) {
  if (reply.networkError) {
    scheduleRetry(true);
    return;
  }
  const QJsonObject data = QJsonDocument::fromJson(reply.data).object();
  const QString id = stringMember(data, QLatin1StringView("qr_id"));
  const QString text = stringMember(data, QLatin1StringView("qr_text"));
  const QString token = stringMember(data, QLatin1StringView("poll_token"));
  if (reply.code != 0 || id.trimmed().isEmpty() || text.trimmed().isEmpty() || token.trimmed().isEmpty()) {
    // The server's own code wins; a success code with a blank id, text or token counts as a
    // malformed reply.
    errorCode_ = reply.code != 0 ? reply.code : kMalformedReply;
    setState(Failed);
    return;
  }
  qrId_ = id;
  qrText_ = text;
  pollToken_ = token.toUtf8();
  offline_ = false;
  // expire_ms is a moment in server time, so the life is its distance from serverNowMs(). 90000 ms
  // left is used as is, while 400000 falls back to 120000, as does a missing field, which reads as
  // 0 and gives a negative life. The range test comes before the cast, so the value fits an int.
  const qint64 life = data.value(QLatin1StringView("expire_ms")).toInteger(0) - serverNowMs();
  expiryTimer_->start(life >= kShortestLifeMs && life <= kLongestLifeMs ? int(life) : kDefaultLifeMs);
  // Must precede poll, which returns at once in any state but Waiting or Scanned.
  setState(Waiting);
  poll();
}

void QrLogin::poll() {
  if (state_ != Waiting && state_ != Scanned) return;
  // A poll can also come from the retry timer or a direct call; a pace timer still pending would
  // then send a second one.
  paceTimer_->stop();
  RequestOptions options;
  options.headers.append({QByteArrayLiteral("X-QR-Poll-Token"), pollToken_});
  options.timeoutMs = kPollTimeoutMs;
  const QString status = state_ == Scanned ? QStringLiteral("scanned") : QStringLiteral("waiting");
  const QString path = QStringLiteral("/v1/auth/qr/%1?status=%2").arg(restPathSegment(qrId_), restQueryValue(status));
  const QPointer<QrLogin> self(this);
  const qint64 generation = generation_;
  lastPollSentMs_ = monotonicMs();
  api_.requestWithOptions("GET", path, QByteArray(), options, [self, generation](const ApiResult& reply) {
    if (self.isNull() || self->generation_ != generation) return;
    self->onPollReply(reply);
  });
}

void QrLogin::pollAgain() {
  // Measured from sending, not from the reply. A poll sent at 10000 and answered at 10200 waits
  // 800 ms, while one held for 20 seconds is repeated at once.
  const qint64 wait = lastPollSentMs_ + kPollSpacingMs - monotonicMs();
  if (wait <= 0) {
    poll();
    return;
  }
  paceTimer_->start(int(std::min(wait, kPollSpacingMs)));
}

void QrLogin::onPollReply(const ApiResult& reply) {
  if (reply.networkError) {
    scheduleRetry(false);
    return;
  }
  if (reply.code == 0) {
    // Cleared before any signal below, so slots already read isOffline() as false.
    const bool wasOffline = std::exchange(offline_, false);
    const QJsonObject data = QJsonDocument::fromJson(reply.data).object();
    const State status = parseQrStatus(stringMember(data, QLatin1StringView("status")));
    switch (status) {
      case Confirmed: {
        // Stopped so that a late timeout cannot turn a finished login into Expired.
        expiryTimer_->stop();
        const QJsonObject login = data.value(QLatin1StringView("login")).toObject();
        // LoginInfo::fromJson takes bytes, so the nested object is written out again as a document
        // of its own.
        const LoginInfo info = LoginInfo::fromJson(QJsonDocument(login).toJson(QJsonDocument::Compact));
        if (isAccountUserId(info.user_id) && info.isValid()) {
          setState(Confirmed);
          emit loggedIn(info);
        } else {
          errorCode_ = kMalformedReply;
          setState(Failed);
        }
        return;
      }
      case Expired:
      case Canceled:
      case Failed:
        expiryTimer_->stop();
        // Failed here means a status text parseQrStatus does not know, hence the malformed code.
        // Expiry and cancellation are normal ends and carry 0.
        errorCode_ = status == Failed ? kMalformedReply : 0;
        setState(status);
        return;
      default:
        // Waiting and Scanned arrive here. An unchanged status is not announced again, unless the
        // page has a network note to remove.
        if (status != state_) {
          setState(status);
        } else if (wasOffline) {
          emit stateChanged(state_);  // the page removes its network note
        }
        pollAgain();
        return;
    }
  }
  // The server was reached, so this waits and polls again without raising the offline note. The
  // expiry timer keeps running and bounds these retries.
  if (reply.code == kMalformedReply || reply.httpStatus >= kServerTrouble) {
    retryTimer_->stop();
    retryRequestsQr_ = false;
    retryTimer_->start(kRetryMs);
    return;
  }
  errorCode_ = reply.code;
  expiryTimer_->stop();
  setState(Failed);
}

void QrLogin::onExpired() {
  // Voids the poll that may still be held open, so a confirmation arriving after expiry is
  // ignored.
  ++generation_;
  retryTimer_->stop();
  paceTimer_->stop();
  offline_ = false;
  setState(Expired);
}

}  // namespace pellumo::desktop
