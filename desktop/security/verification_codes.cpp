#include "desktop/security/verification_codes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace pellumo::desktop {

namespace {

constexpr int kDefaultResendSeconds = 60;

}  // namespace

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

}  // namespace pellumo::desktop
