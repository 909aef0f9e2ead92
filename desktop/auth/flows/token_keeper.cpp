/*
 * Runs one loop around a single-shot timer: the timer fires refreshNow, the reply goes to
 * onRefreshReply, and either applyRefresh stores the new pair and plans the next run or a retry
 * delay is set. The same timer serves the planned refresh, the retries and the on-demand back-off,
 * so starting one replaces another. refreshing_ keeps a second request from starting, and
 * generation_ ties a reply to the tokens it was asked for.
 */
#include "desktop/auth/flows/token_keeper.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

#include "desktop/auth/login_info.h"
#include "desktop/auth/session.h"
#include "desktop/auth/stored_sessions.h"
#include "desktop/host/api_client.h"
#include "desktop/host/credential_store.h"
#include "desktop/host/server_time.h"
#include "desktop/security/monotonic_clock.h"

namespace pellumo::desktop {

namespace {

constexpr qint64 kLeadMs = 300000;
constexpr qint64 kShortestScheduleMs = 30000;
constexpr qint64 kLongestScheduleMs = std::numeric_limits<int>::max();
constexpr int kNetworkRetryMs[] = {2000, 5000, 10000, 30000};
constexpr int kServerErrorRetryMs = 30000;
constexpr int kNoTokensRetryMs = 5000;
constexpr qint64 kOnDemandWindowMs = 9999;
constexpr int kBackoffFirstMs = 2000;
constexpr int kBackoffMaxShift = 5;
constexpr int kBackoffLongestMs = 60000;
constexpr int kLoginExpired = 2001;
constexpr int kAccountBanned = 2002;

}  // namespace

TokenKeeper::TokenKeeper(ApiClient& api, CredentialStore& store, Session& session, QString deviceId,
                         QObject* parent)
    : QObject(parent),
      api_(api),
      store_(store),
      session_(session),
      deviceId_(std::move(deviceId)),
      clock_(&serverNowMs),
      timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  // A coarse timer may stretch a long delay past the int range and report a wrong remaining time.
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &TokenKeeper::refreshNow);
  // A session that already holds an expiry time gets its timer here, without waiting for new
  // tokens.
  applySchedule();
}

void TokenKeeper::setClock(std::function<qint64()> clock) {
  clock_ = clock ? std::move(clock) : std::function<qint64()>(&serverNowMs);
  applySchedule();
}

int TokenKeeper::msUntilRefresh() const { return timer_->isActive() ? timer_->remainingTime() : -1; }

void TokenKeeper::applySchedule() {
  if (refreshing_) {
    // While a request is in flight its reply decides the next start, so no timer may run beside
    // it.
    timer_->stop();
    return;
  }
  const qint64 expiry = session_.access_expire_ms;
  if (expiry <= 0) {
    timer_->stop();
    return;
  }
  // A token with 60 minutes left gives 3600000 - 300000 = 3300000 ms. One with 4 minutes left
  // gives -60000, which is raised to 30000. The upper bound keeps the cast to int in range.
  const qint64 delay = std::clamp(expiry - kLeadMs - clock_(), kShortestScheduleMs, kLongestScheduleMs);
  timer_->start(int(delay));
}

void TokenKeeper::refreshNow() {
  if (refreshing_) return;
  refreshing_ = true;
  backoffPending_ = false;
  timer_->stop();
  QJsonObject body;
  body.insert(QStringLiteral("refresh_token"), session_.refresh_token);
  body.insert(QStringLiteral("device_id"), deviceId_);
  const QPointer<TokenKeeper> self(this);
  // The reply may arrive after this object is gone or after adopt has put other tokens in place.
  // The guarded pointer and the copied generation let the callback drop it in both cases.
  const qint64 generation = generation_;
  api_.requestWithOptions("POST", QStringLiteral("/v1/auth/refresh"), QJsonDocument(body).toJson(QJsonDocument::Compact),
                          refreshRequestOptions(store_, session_), [self, generation](const ApiResult& reply) {
                            if (self.isNull() || self->generation_ != generation) return;
                            self->onRefreshReply(reply);
                          });
}

void TokenKeeper::onRefreshReply(const ApiResult& reply) {
  refreshing_ = false;
  if (reply.ok()) {
    const LoginInfo info = LoginInfo::fromJson(reply.data);
    // A "user" that is not an account id makes the whole answer unusable.
    if (info.isValid() && (!info.hasUser() || isAccountUserId(info.user_id))) {
      applyRefresh(info);
      return;
    }
  }
  api_.finishTokenRefresh(false);
  if (reply.networkError) {
    // Successive network failures wait 2, 5, 10 and then 30 seconds. The counter stops at 3, the
    // last index of the table.
    const int delay = kNetworkRetryMs[std::min(networkFailures_, 3)];
    networkFailures_ = std::min(networkFailures_ + 1, 3);
    timer_->start(delay);
    emit refreshFailed(true);
    return;
  }
  if (reply.code == kLoginExpired || reply.code == kAccountBanned) {
    // refreshNow stopped the timer and none is started here, so retrying ends with this signal.
    emit expired(QStringLiteral("error.%1").arg(reply.code));
    return;
  }
  networkFailures_ = 0;
  timer_->start(reply.code == 0 ? kNoTokensRetryMs : kServerErrorRetryMs);
  emit refreshFailed(false);
}

void TokenKeeper::applyRefresh(const LoginInfo& info) {
  networkFailures_ = 0;
  // The session must hold the new pair before it is saved and before its token goes to the client,
  // and the client needs that token before the refresh is reported as finished.
  session_.updateTokens(info);
  (void)saveSession(store_, session_);
  api_.setBearerToken(session_.access_token);
  api_.finishTokenRefresh(true);
  lastRefreshMs_ = monotonicMs();
  backoffPending_ = false;
  applySchedule();
  emit refreshed(session_.access_token);
}

void TokenKeeper::adopt(const LoginInfo& info) {
  if (!info.isValid()) return;
  // A reply still on its way carries the old number and is ignored, so it can't overwrite the
  // adopted tokens.
  ++generation_;
  refreshing_ = false;
  networkFailures_ = 0;
  applyRefresh(info);
}

void TokenKeeper::requestRefresh() {
  if (refreshing_) return;
  // With whole milliseconds, more than 9999 means at least ten seconds since the last stored pair.
  if (!lastRefreshMs_ || monotonicMs() - *lastRefreshMs_ > kOnDemandWindowMs) {
    backoffSteps_ = 0;
    refreshNow();
    return;
  }
  // New tokens were stored moments ago and the server still rejects one: do not hammer it.
  if (backoffPending_ && timer_->isActive()) return;
  // Steps 0 to 4 wait 2, 4, 8, 16 and 32 seconds; step 5 would give 64000 ms and is cut to 60000.
  // The shift stops at 5 however far the counter runs.
  const int step = backoffSteps_++;
  backoffPending_ = true;
  timer_->start(std::min(kBackoffFirstMs << std::min(step, kBackoffMaxShift), kBackoffLongestMs));
}

}  // namespace pellumo::desktop
