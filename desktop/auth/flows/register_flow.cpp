/*
 * Creates accounts in two ways, by a code sent to a target or by an invite code, and both end in
 * onRegisterReply. Form values are checked locally first, and the first bad field is reported
 * without a request. Sending a code and registering share post and sent_, so one of them runs at a
 * time. loadPhoneRules goes round that guard and can overlap them, but cancel voids its reply as
 * well.
 */
#include "desktop/auth/flows/register_flow.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

#include <utility>

#include "desktop/auth/login_info.h"
#include "desktop/auth/reply_reading.h"
#include "desktop/auth/flows/six_digit_code.h"
#include "desktop/host/api_client.h"
#include "desktop/security/password_change.h"
#include "desktop/security/verification_codes.h"

namespace pellumo::desktop {

using namespace auth_reply;

namespace {

constexpr int kInviteLockout = 1002;
constexpr int kShortestRun = 4;
constexpr int kLongestRun = 11;
constexpr qsizetype kLongestNickname = 20;

// Counts characters as Unicode code points rather than UTF-16 units, so a letter followed by an
// emoji is 2, not 3. A surrogate without its partner counts as one.
qsizetype codePoints(const QString& text) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

}  // namespace

RegisterFlow::RegisterFlow(ApiClient& api, QByteArray deviceJson, QObject* parent)
    : QObject(parent), api_(api), deviceJson_(std::move(deviceJson)) {}

void RegisterFlow::cancel() {
  ++generation_;
  // The dropped reply will not end the request itself, so it is ended here to let the next call
  // through.
  sent_.end();
}

void RegisterFlow::post(const QString& path, const QByteArray& body, std::function<void(const ApiResult&)> onReply) {
  const QPointer<RegisterFlow> self(this);
  const qint64 generation = generation_;
  sent_.begin(api_);
  api_.request("POST", path, body, [self, generation, onReply = std::move(onReply)](const ApiResult& reply) {
    if (self.isNull() || self->generation_ != generation) return;
    // Ended before the handler, so that a slot can register straight after codeSent or retry after
    // failed.
    self->sent_.end();
    onReply(reply);
  });
}

RegisterField RegisterFlow::checkProfileFields(const QString& nickname, const QString& password) {
  // Surrounding spaces do not count, so a nickname of spaces has length 0 and is refused. Twenty
  // emoji pass although they may take 40 UTF-16 units.
  const qsizetype length = codePoints(nickname.trimmed());
  if (length < 1 || length > kLongestNickname) return RegisterField::Nickname;
  if (!isAcceptablePassword(password)) return RegisterField::Password;
  return RegisterField::None;
}

void RegisterFlow::loadPhoneRules() {
  const QPointer<RegisterFlow> self(this);
  const qint64 generation = generation_;
  api_.request("GET", QStringLiteral("/v1/auth/register/rules"), QByteArray(), [self, generation](const ApiResult& reply) {
    if (self.isNull() || self->generation_ != generation) return;
    const QJsonObject data = QJsonDocument::fromJson(reply.data).object();
    const qint64 run = data.value(QLatin1StringView("pretty_phone_run")).toInteger(0);
    const bool block = data.value(QLatin1StringView("block_pretty_phone")).toBool(false);
    // Failure has no signal of its own: an error, a switched-off rule or an odd length all give 0.
    // With blocking on, a run of 6 is passed on, while 3 and 12 become 0.
    const bool applies = reply.ok() && block && run >= kShortestRun && run <= kLongestRun;
    emit self->phoneRulesLoaded(applies ? int(run) : 0);
  });
}

void RegisterFlow::sendCode(const QString& target) {
  if (sent_.running()) return;
  const QString trimmed = target.trimmed();
  if (trimmed.isEmpty()) {
    emit failed(kRefusedLocally, RegisterField::Target);
    return;
  }
  QJsonObject body;
  body.insert(QStringLiteral("target"), trimmed);
  body.insert(QStringLiteral("scene"), QStringLiteral("register"));
  post(QStringLiteral("/v1/auth/code"), compactJson(body), [this, trimmed](const ApiResult& reply) {
    if (!reply.ok()) {
      emit failed(reply.resultCode(), RegisterField::None);
      return;
    }
    emit codeSent(trimmed, parseResendAfter(reply.data));
  });
}

void RegisterFlow::registerByPhone(const QString& target, const QString& code, const QString& nickname,
                                   const QString& password) {
  if (sent_.running()) return;
  const QString trimmed = target.trimmed();
  const QString digits = normalizeSixDigitCode(code);
  // Target comes first, then code, nickname and password, so a form with several mistakes reports
  // the earliest in that order.
  RegisterField field = RegisterField::None;
  if (trimmed.isEmpty()) {
    field = RegisterField::Target;
  } else if (digits.isEmpty()) {
    field = RegisterField::Code;
  } else {
    field = checkProfileFields(nickname, password);
  }
  if (field != RegisterField::None) {
    emit failed(kRefusedLocally, field);
    return;
  }
  QJsonObject body;
  body.insert(QStringLiteral("target"), trimmed);
  body.insert(QStringLiteral("code"), digits);
  body.insert(QStringLiteral("nickname"), nickname.trimmed());
  body.insert(QStringLiteral("password"), password);
  // A device record that does not parse becomes an empty object here; it does not stop the
  // registration.
  body.insert(QStringLiteral("device"), QJsonDocument::fromJson(deviceJson_).object());
  post(QStringLiteral("/v1/auth/register/phone"), compactJson(body), [this](const ApiResult& reply) { onRegisterReply(reply); });
}

void RegisterFlow::registerByInvite(const QString& inviteCode, const QString& nickname, const QString& password,
                                    const QString& phone, const QString& code) {
  // Four to six digits, or exactly eight letters or digits. The anchors cover both alternatives:
  // 12345 passes, 1234567 fails, and 12345678 passes through the second one. Being static, the
  // pattern is built once.
  static const QRegularExpression invitePattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4,6}|[A-Za-z0-9]{8}")));
  if (sent_.running()) return;
  const QString invite = inviteCode.trimmed();
  const QString trimmedPhone = phone.trimmed();
  const QString digits = normalizeSixDigitCode(code);
  RegisterField field = RegisterField::None;
  if (!invitePattern.match(invite).hasMatch()) {
    field = RegisterField::InviteCode;
  } else {
    field = checkProfileFields(nickname, password);
    // Without a phone number the code is not looked at.
    if (field == RegisterField::None && !trimmedPhone.isEmpty() && digits.isEmpty()) field = RegisterField::Code;
  }
  if (field != RegisterField::None) {
    emit failed(kRefusedLocally, field);
    return;
  }
  QJsonObject body;
  body.insert(QStringLiteral("invite_code"), invite);
  body.insert(QStringLiteral("nickname"), nickname.trimmed());
  body.insert(QStringLiteral("password"), password);
  // Phone and code travel as a pair or not at all. The check above has made sure that a given
  // phone has a usable code.
  if (!trimmedPhone.isEmpty()) {
    body.insert(QStringLiteral("phone"), trimmedPhone);
    body.insert(QStringLiteral("code"), digits);
  }
  body.insert(QStringLiteral("device"), QJsonDocument::fromJson(deviceJson_).object());
  post(QStringLiteral("/v1/auth/register/invite"), compactJson(body), [this](const ApiResult& reply) {
    // The code alone is not enough: the reason must match too. A 1002 with another reason goes on
    // to onRegisterReply and is reported without a field.
    if (!reply.networkError && reply.code == kInviteLockout &&
        QJsonDocument::fromJson(reply.data).object().value(QLatin1StringView("reason")).toString() ==
            QLatin1StringView("invite_too_many_attempts")) {
      emit failed(kInviteLockout, RegisterField::InviteCode);
      return;
    }
    onRegisterReply(reply);
  });
}

void RegisterFlow::onRegisterReply(const ApiResult& reply) {
  if (!reply.ok()) {
    emit failed(reply.resultCode(), RegisterField::None);
    return;
  }
  const LoginInfo info = LoginInfo::fromJson(reply.data);
  // A success code is not trusted by itself; without an account id and valid login data the page
  // gets a malformed-reply failure instead of registered.
  if (!isAccountUserId(info.user_id) || !info.isValid()) {
    emit failed(kMalformedReply, RegisterField::None);
    return;
  }
  // Each missing level of the JSON yields an empty object, so the chain can be read without
  // checks. A username that is absent, null or not a string becomes an empty string, and the
  // registration still counts.
  const QJsonValue username = QJsonDocument::fromJson(reply.data)
                                  .object()
                                  .value(QLatin1StringView("user"))
                                  .toObject()
                                  .value(QLatin1StringView("username"));
  emit registered(info, username.isString() ? username.toString() : QString());
}

}  // namespace pellumo::desktop
