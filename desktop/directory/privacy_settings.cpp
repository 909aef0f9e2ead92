/*
 * Checks a privacy reply against fixed key lists and copies over only what passes.
 * normalizePrivacy walks the audience, switch and call keys in turn, then the auto-delete months,
 * and the first bad value ends the walk through refused(), so the caller gets a whole record or an
 * empty one. The lists are function-local statics, built on first use and handed out by reference.
 */
#include "desktop/directory/privacy_settings.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace pellumo::desktop {
namespace {

const QString kAutoDeleteKey = QStringLiteral("auto_delete_months");

QJsonObject refused(bool* ok) {
  if (ok != nullptr) *ok = false;
  return {};
}

}  // namespace

const QStringList& privacyAudienceKeys() {
  static const QStringList keys{QStringLiteral("show_phone"),         QStringLiteral("show_last_seen"),
                                QStringLiteral("show_avatar"),        QStringLiteral("show_bio"),
                                QStringLiteral("find_by_phone"),      QStringLiteral("allow_stranger_msg"),
                                QStringLiteral("allow_add_to_group")};
  return keys;
}

const QStringList& privacySwitchKeys() {
  static const QStringList keys{QStringLiteral("allow_forward"), QStringLiteral("allow_peer_delete"),
                                QStringLiteral("allow_peer_edit")};
  return keys;
}

const QStringList& privacyCallKeys() {
  static const QStringList keys{QStringLiteral("allow_voice_call"), QStringLiteral("allow_video_call")};
  return keys;
}

const QList<int>& autoDeleteMonthOptions() {
  static const QList<int> months{1, 3, 6, 12};
  return months;
}

bool isPrivacyAudience(const QJsonValue& value) {
  if (!value.isString()) return false;
  const QString text = value.toString();
  return text == QLatin1String("everyone") || text == QLatin1String("friends") || text == QLatin1String("nobody");
}

QJsonObject normalizePrivacy(const QByteArray& data, bool* ok) {
  // Text that is not JSON, or whose top level is not an object, becomes an empty object here; the
  // first required key is then undefined and the reply is refused.
  const QJsonObject object = QJsonDocument::fromJson(data).object();
  QJsonObject result;
  for (const QString& key : privacyAudienceKeys()) {
    const QJsonValue value = object.value(key);
    if (!isPrivacyAudience(value)) return refused(ok);
    result.insert(key, value);
  }
  for (const QString& key : privacySwitchKeys()) {
    const QJsonValue value = object.value(key);
    if (!value.isBool()) return refused(ok);
    result.insert(key, value);
  }
  for (const QString& key : privacyCallKeys()) {
    // An absent call key stays absent in the result, with no default put in. A key present as null
    // is not absent: it fails the audience check.
    if (!object.contains(key)) continue;
    const QJsonValue value = object.value(key);
    if (!isPrivacyAudience(value)) return refused(ok);
    result.insert(key, value);
  }
  if (object.contains(kAutoDeleteKey)) {
    const QJsonValue value = object.value(kAutoDeleteKey);
    if (!value.isDouble()) return refused(ok);
    const double number = value.toDouble();
    // Range first: converting a huge or NaN double to int is undefined.
    if (!(number >= 1 && number <= 12)) return refused(ok);
    const int months = static_cast<int>(number);
    // The cast drops the fraction, so 3.5 becomes 3, which is an option; only the comparison with
    // the original number refuses it. 4 equals its cast but is not an option.
    if (!autoDeleteMonthOptions().contains(months) || number != months) return refused(ok);
    result.insert(kAutoDeleteKey, months);
  }
  if (ok != nullptr) *ok = true;
  return result;
}

}  // namespace pellumo::desktop
