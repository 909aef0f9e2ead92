/*
 * Requests verification codes for a scene, reads how long to wait before the next one, and submits
 * the code that deletes the account. Blank targets and malformed codes are answered with 1001
 * before the call returns, and nothing is sent. Server replies go through a guarded pointer to the
 * caller's context.
 */
#include "desktop/security/verification_codes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>
#include <limits>

#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"

namespace pellumo::desktop {

namespace {

constexpr int kDefaultResendSeconds = 60;

}  // namespace

// For example 90 gives 90 and 0 gives 0, while -5, 1.5 and the string "30" all give 60.
int parseResendAfter(const QByteArray& data) {
  const QJsonValue value = QJsonDocument::fromJson(data).object().value(QStringLiteral("resend_after_s"));
  if (!value.isDouble()) return kDefaultResendSeconds;
  const double seconds = value.toDouble();
  // A whole number within int only; 1.5 or 1e12 are not a wait the server meant.
  if (std::floor(seconds) != seconds || seconds > std::numeric_limits<int>::max() ||
      seconds < std::numeric_limits<int>::min()) {
    return kDefaultResendSeconds;
  }
  return seconds < 0 ? kDefaultResendSeconds : int(seconds);
}

void sendSceneCode(ApiClient& api, const QString& target, const QString& scene, QObject* context,
                   std::function<void(int code, int resendAfterSeconds)> done) {
  // Trimming serves only this blank check; the target is sent exactly as given.
  if (target.trimmed().isEmpty()) {
    if (done) done(1001, 0);
    return;
  }
  const QJsonObject body{{QStringLiteral("scene"), scene}, {QStringLiteral("target"), target}};
  QPointer<QObject> guard(context);
  api.request("POST", QStringLiteral("/v1/auth/code"), QJsonDocument(body).toJson(QJsonDocument::Compact),
              [guard, done = std::move(done)](const ApiResult& result) {
                if (!guard || !done) return;
                // The wait is read before the result code is considered, so a refusal can carry
                // its own wait and the caller can start a countdown either way.
                const QJsonValue value =
                    QJsonDocument::fromJson(result.data).object().value(QStringLiteral("resend_after_s"));
                const double seconds = value.toDouble(0);
                const bool whole = value.isDouble() && std::floor(seconds) == seconds &&
                                   seconds <= std::numeric_limits<int>::max();
                // Unlike parseResendAfter, a wait of 0 becomes 60 here. Requiring a positive value
                // also covers the lower bound of the cast.
                const int wait = whole && seconds > 0 ? int(seconds) : kDefaultResendSeconds;
                done(result.resultCode(), wait);
              });
}

void sendAccountDeletionCode(ApiClient& api, const QString& target, QObject* context,
                             std::function<void(int code, int resendAfterSeconds)> done) {
  sendSceneCode(api, target, QStringLiteral("delete_account"), context, std::move(done));
}

void requestAccountDeletion(ApiClient& api, const QString& code, QObject* context, std::function<void(int code)> done) {
  if (!isVerificationCode(code)) {
    if (done) done(1001);
    return;
  }
  // This must clean the code the same way isVerificationCode does, or the server would receive
  // something other than what was checked: " 123 456 " is sent as "123456".
  QString clean = code.trimmed();
  clean.remove(QLatin1Char(' '));
  const QJsonObject body{{QStringLiteral("code"), clean}};
  QPointer<QObject> guard(context);
  api.request("POST", QStringLiteral("/v1/users/me/delete"), QJsonDocument(body).toJson(QJsonDocument::Compact),
              [guard, done = std::move(done)](const ApiResult& result) {
                if (guard && done) done(result.resultCode());
              });
}

bool isVerificationCode(const QString& text) {
  static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("\\d{6}")));
  QString cleaned = text.trimmed();
  // Trimming has removed outer white space of any kind; inside the code only plain spaces are
  // dropped, so a tab between digits fails the match.
  cleaned.remove(QLatin1Char(' '));
  return re.match(cleaned).hasMatch();
}

}  // namespace pellumo::desktop
