/*
 * Runs a sign-in as a small state machine. submit or submitCode starts it, and onLoginReply reads
 * the answer to every login attempt: it emits loggedIn, reports failed, or stores a ticket and
 * moves step_ to TwoFactor or DeviceVerify, whose submit methods send that ticket back and end in
 * the same handler. Requests go through post, which marks sent_ as running, and the public senders
 * do nothing while it runs. reset voids the outstanding reply by raising generation_. A successful
 * login leaves the step, tickets and pending password in place until reset is called.
 */
#include "desktop/auth/flows/password_login.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <utility>

#include "desktop/auth/login_info.h"
#include "desktop/auth/reply_reading.h"
#include "desktop/auth/flows/six_digit_code.h"
#include "desktop/host/api_client.h"
#include "desktop/security/monotonic_clock.h"
#include "desktop/security/verification_codes.h"

namespace pellumo::desktop {

using namespace auth_reply;

namespace {

constexpr int kTooManyPasswords = 2010;
constexpr qint64 kMinuteMs = 60000;

// A login result the controller can use: an account id, and both tokens, or for an account that
// must set a password first, at least the access token.
bool isAcceptableLogin(const LoginInfo& info) {
  if (!isAccountUserId(info.user_id)) return false;
  if (info.need_set_password) return !info.access_token.trimmed().isEmpty();
  return info.isValid();
}

}  // namespace

PasswordLogin::PasswordLogin(ApiClient& api, QByteArray deviceJson, QObject* parent)
    : QObject(parent), api_(api), deviceJson_(std::move(deviceJson)) {}

// Sends one request and hands its reply to onReply if the object still exists and no reset came in
// between. For example, a request sent under generation 4 is dropped silently once reset has made
// it 5.
void PasswordLogin::post(const QString& path, const QByteArray& body, std::function<void(const ApiResult&)> onReply) {
  const QPointer<PasswordLogin> self(this);
  const qint64 generation = generation_;
  sent_.begin(api_);
  api_.request("POST", path, body, [self, generation, onReply = std::move(onReply)](const ApiResult& reply) {
    // The null test must come first, because generation_ is read through the same pointer. The
    // handlers capture a bare this, so they may run only after this check.
    if (self.isNull() || self->generation_ != generation) return;
    // Ended before the handler runs, so that a slot reacting to its signals can send the next
    // request at once; otherwise the running() guard would swallow that call.
    self->sent_.end();
    onReply(reply);
  });
}

void PasswordLogin::setStep(Step step) {
  // Stored before the signal, so a slot that calls step() sees the new value.
  step_ = step;
  emit stepChanged(step);
}

void PasswordLogin::reset() {
  ++generation_;
  // The voided reply returns from post's callback before its own end(), so the request has to be
  // ended here or later calls would stay blocked.
  sent_.end();
  twoFaTicket_.clear();
  deviceTicket_.clear();
  verifyTarget_.clear();
  pendingPassword_.clear();
  // Comes last, so that slots find the tickets and the password already cleared. A reset at
  // Credentials emits nothing.
  if (step_ != Credentials) setStep(Credentials);
}

int PasswordLogin::lockedMinutes(const QString& account) const {
  const auto entry = lockedUntil_.constFind(account.trimmed());
  if (entry == lockedUntil_.cend()) return 0;
  const qint64 left = *entry - monotonicMs();
  if (left <= 0) return 0;
  // Rounds up, so any time left counts as at least one minute, which is what submit tests for: 1
  // ms gives 60000 / 60000 = 1, and 61000 ms gives 120999 / 60000 = 2.
  return int((left + kMinuteMs - 1) / kMinuteMs);
}

void PasswordLogin::submit(const QString& account, const QString& password) {
  if (sent_.running()) return;
  // The account is trimmed because the same text is the key of lockedUntil_. The password goes out
  // exactly as typed, spaces included.
  const QString trimmed = account.trimmed();
  if (trimmed.isEmpty() || password.isEmpty()) {
    emit failed(kRefusedLocally);
    return;
  }
  // A locked account is answered with passwordLocked and nothing is sent; other accounts can still
  // try.
  if (lockedMinutes(trimmed) >= 1) {
    emit passwordLocked(trimmed);
    return;
  }
  QJsonObject body;
  body.insert(QStringLiteral("account"), trimmed);
  body.insert(QStringLiteral("password"), password);
  // If deviceJson_ does not parse as an object, this inserts an empty object and the login is
  // still sent.
  body.insert(QStringLiteral("device"), QJsonDocument::fromJson(deviceJson_).object());
  // Kept from before the request so that it can be read when loggedIn arrives. onLoginReply drops
  // it again if the server refuses the login at Credentials.
  pendingPassword_ = password;
  post(QStringLiteral("/v1/auth/login/password"), compactJson(body),
       [this, trimmed](const ApiResult& reply) { onPasswordReply(trimmed, reply); });
}

void PasswordLogin::onPasswordReply(const QString& account, const ApiResult& reply) {
  // The lockout needs both the code and a positive retry_after_ms. With 90000, the account is
  // locked from now on and lockedMinutes starts at 2. If the value is missing or not a number it
  // reads as 0, and the reply is treated as an ordinary failure below.
  if (!reply.networkError && reply.code == kTooManyPasswords) {
    const qint64 retryAfter =
        QJsonDocument::fromJson(reply.data).object().value(QLatin1StringView("retry_after_ms")).toInteger(0);
    if (retryAfter > 0) {
      pendingPassword_.clear();
      lockedUntil_.insert(account, monotonicMs() + retryAfter);
      emit passwordLocked(account);
      return;
    }
  }
  onLoginReply(reply);
}

void PasswordLogin::sendLoginCode(const QString& target) {
  if (sent_.running() || step_ != Credentials) return;
  const QString trimmed = target.trimmed();
  if (trimmed.isEmpty()) {
    emit failed(kRefusedLocally);
    return;
  }
  QJsonObject body;
  body.insert(QStringLiteral("target"), trimmed);
  body.insert(QStringLiteral("scene"), QStringLiteral("login"));
  // The target is captured by value, so loginCodeSent names the address the code went to even if
  // the form has been edited meanwhile.
  post(QStringLiteral("/v1/auth/code"), compactJson(body), [this, trimmed](const ApiResult& reply) {
    if (!reply.ok()) {
      emit failed(reply.resultCode());
      return;
    }
    emit loginCodeSent(trimmed, parseResendAfter(reply.data));
  });
}

void PasswordLogin::submitCode(const QString& target, const QString& code) {
  if (sent_.running() || step_ != Credentials) return;
  const QString trimmed = target.trimmed();
  const QString digits = normalizeSixDigitCode(code);
  // An empty result from normalizeSixDigitCode means the code is unusable, so no request is spent
  // on it.
  if (trimmed.isEmpty() || digits.isEmpty()) {
    emit failed(kRefusedLocally);
    return;
  }
  QJsonObject body;
  body.insert(QStringLiteral("target"), trimmed);
  body.insert(QStringLiteral("code"), digits);
  body.insert(QStringLiteral("device"), QJsonDocument::fromJson(deviceJson_).object());
  // This login has no password, and one left from an earlier attempt must not reach the
  // set-password step.
  pendingPassword_.clear();
  post(QStringLiteral("/v1/auth/login/code"), compactJson(body), [this](const ApiResult& reply) { onLoginReply(reply); });
}

// A refused code changes neither step_ nor the ticket, so the user can try again with another
// code.
void PasswordLogin::submitTwoFactor(const QString& code) {
  if (sent_.running() || step_ != TwoFactor) return;
  const QString digits = normalizeSixDigitCode(code);
  if (digits.isEmpty()) {
    emit failed(kRefusedLocally);
    return;
  }
  QJsonObject body;
  body.insert(QStringLiteral("two_fa_ticket"), twoFaTicket_);
  body.insert(QStringLiteral("totp_code"), digits);
  post(QStringLiteral("/v1/auth/login/2fa"), compactJson(body), [this](const ApiResult& reply) { onLoginReply(reply); });
}

void PasswordLogin::sendDeviceCode() {
  if (sent_.running() || step_ != DeviceVerify) return;
  QJsonObject body;
  body.insert(QStringLiteral("device_ticket"), deviceTicket_);
  post(QStringLiteral("/v1/auth/device/send-code"), compactJson(body), [this](const ApiResult& reply) {
    if (!reply.ok()) {
      emit failed(reply.resultCode());
      return;
    }
    const QString target =
        stringMember(QJsonDocument::fromJson(reply.data).object(), QLatin1StringView("target")).trimmed();
    // A reply without a target keeps the one that came with the login reply. It is updated before
    // the signal so that slots read the current value.
    if (!target.isEmpty()) verifyTarget_ = target;
    emit deviceCodeSent();
  });
}

void PasswordLogin::submitDeviceCode(const QString& code) {
  if (sent_.running() || step_ != DeviceVerify) return;
  const QString digits = normalizeSixDigitCode(code);
  if (digits.isEmpty()) {
    emit failed(kRefusedLocally);
    return;
  }
  QJsonObject body;
  body.insert(QStringLiteral("device_ticket"), deviceTicket_);
  body.insert(QStringLiteral("code"), digits);
  post(QStringLiteral("/v1/auth/device/verify"), compactJson(body), [this](const ApiResult& reply) { onLoginReply(reply); });
}

void PasswordLogin::onLoginReply(const ApiResult& reply) {
  if (!reply.ok()) {
    // A refusal at a later step, such as a mistyped code, keeps the password, because the same
    // login can still succeed and need it.
    if (step_ == Credentials) pendingPassword_.clear();
    emit failed(reply.resultCode());
    return;
  }
  const QJsonObject data = QJsonDocument::fromJson(reply.data).object();
  // Tested before need_2fa, so a reply with both flags goes to device verification first. The
  // reply to that step comes back here and can then ask for the second factor.
  if (data.value(QLatin1StringView("need_device_verify")).toBool()) {
    const QString ticket = stringMember(data, QLatin1StringView("device_ticket"));
    if (ticket.trimmed().isEmpty()) {
      // Without a ticket the step could not be completed, so the flow returns to Credentials
      // before failed is emitted.
      reset();
      emit failed(kMalformedReply);
      return;
    }
    deviceTicket_ = ticket;
    verifyTarget_ = stringMember(data, QLatin1StringView("verify_target"));
    setStep(DeviceVerify);
    return;
  }
  if (data.value(QLatin1StringView("need_2fa")).toBool()) {
    const QString ticket = stringMember(data, QLatin1StringView("two_fa_ticket"));
    if (ticket.trimmed().isEmpty()) {
      reset();
      emit failed(kMalformedReply);
      return;
    }
    twoFaTicket_ = ticket;
    setStep(TwoFactor);
    return;
  }
  const LoginInfo info = LoginInfo::fromJson(reply.data);
  if (!isAcceptableLogin(info)) {
    reset();
    emit failed(kMalformedReply);
    return;
  }
  emit loggedIn(info);
}

}  // namespace pellumo::desktop
