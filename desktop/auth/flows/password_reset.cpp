/*
 * Offers two separate requests, one to have a code sent and one to set the new password with it.
 * Both go through post, which lets one request run at a time and drops replies that arrive after
 * cancel or after the object is gone. No step is remembered between them, so submit checks just
 * the form and leaves it to the server to judge the code.
 */
#include "desktop/auth/flows/password_reset.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

#include <utility>

#include "desktop/auth/reply_reading.h"
#include "desktop/host/api_client.h"
#include "desktop/security/password_change.h"
#include "desktop/security/verification_codes.h"

namespace pellumo::desktop {

using namespace auth_reply;

PasswordReset::PasswordReset(ApiClient& api, QObject* parent) : QObject(parent), api_(api) {}

void PasswordReset::cancel() {
  ++generation_;
  // A voided reply never reaches the end() in post, so without this call sendCode and submit would
  // stay blocked.
  sent_.end();
}

void PasswordReset::post(const QString& path, const QByteArray& body, std::function<void(const ApiResult&)> onReply) {
  const QPointer<PasswordReset> self(this);
  const qint64 generation = generation_;
  sent_.begin(api_);
  api_.request("POST", path, body, [self, generation, onReply = std::move(onReply)](const ApiResult& reply) {
    if (self.isNull() || self->generation_ != generation) return;
    // Ended first, so a slot of codeSent, done or failed can start another request.
    self->sent_.end();
    onReply(reply);
  });
}

void PasswordReset::sendCode(const QString& target) {
  if (sent_.running()) return;
  const QString trimmed = target.trimmed();
  if (trimmed.isEmpty()) {
    emit failed(kRefusedLocally, ResetField::Target);
    return;
  }
  QJsonObject body;
  body.insert(QStringLiteral("target"), trimmed);
  body.insert(QStringLiteral("scene"), QStringLiteral("reset_password"));
  post(QStringLiteral("/v1/auth/code"), compactJson(body), [this, trimmed](const ApiResult& reply) {
    if (!reply.ok()) {
      emit failed(reply.resultCode(), ResetField::None);
      return;
    }
    emit codeSent(trimmed, parseResendAfter(reply.data));
  });
}

void PasswordReset::submit(const QString& target, const QString& code, const QString& newPassword,
                           const QString& confirmation) {
  if (sent_.running()) return;
  const QString trimmedTarget = target.trimmed();
  const QString trimmedCode = code.trimmed();
  // The checks run in order and the first problem wins: an empty target with a short code reports
  // Target. The anchored pattern needs six digits and nothing else, so 12345 and 1234567 both
  // report Code. The password is compared and sent untrimmed.
  ResetField field = ResetField::None;
  if (trimmedTarget.isEmpty()) {
    field = ResetField::Target;
  } else if (!QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("\\d{6}"))).match(trimmedCode).hasMatch()) {
    field = ResetField::Code;
  } else if (!isAcceptablePassword(newPassword)) {
    field = ResetField::NewPassword;
  } else if (confirmation != newPassword) {
    field = ResetField::Confirmation;
  }
  if (field != ResetField::None) {
    emit failed(kRefusedLocally, field);
    return;
  }
  QJsonObject body;
  body.insert(QStringLiteral("target"), trimmedTarget);
  body.insert(QStringLiteral("code"), trimmedCode);
  body.insert(QStringLiteral("new_password"), newPassword);
  post(QStringLiteral("/v1/auth/password/reset"), compactJson(body), [this](const ApiResult& reply) {
    if (!reply.ok()) {
      // A server refusal is tied to no field; the code alone tells the cause.
      emit failed(reply.resultCode(), ResetField::None);
      return;
    }
    emit done();
  });
}

}  // namespace pellumo::desktop
