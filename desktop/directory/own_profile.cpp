/*
 * Converts the user's profile between JSON and OwnProfile and checks user names. The parser
 * tolerates missing or mistyped members by falling back to empty values and insists only on an id.
 * The writer uses the same keys, so its output can be read back by the parser.
 */
#include "desktop/directory/own_profile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <limits>

namespace pellumo::desktop {
namespace {

QString stringMember(const QJsonObject& object, const char* key) {
  return object.value(QLatin1String(key)).toString();
}

// A whole number that fits in 64 bits as decimal text, any other number "0".
QString numberText(const QJsonValue& value) {
  // The smallest 64-bit value serves as the mark for "not a whole number in range": 42 gives "42",
  // while 12.5 comes back as the sentinel and gives "0".
  const qint64 sentinel = std::numeric_limits<qint64>::min();
  const qint64 whole = value.toInteger(sentinel);
  return whole != sentinel ? QString::number(whole) : QStringLiteral("0");
}

// Strings pass unchanged; a missing member, null, boolean, array or object gives an empty text.
// "0" is kept here and turned into empty only for file ids.
QString idMember(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isString()) return value.toString();
  if (value.isDouble()) return numberText(value);
  return {};
}

// File ids: a string or a number; zero means none.
QString fileIdMember(const QJsonObject& object, const char* key) {
  const QString text = idMember(object, key);
  return text == QLatin1String("0") ? QString() : text;
}

// A JSON integer as it came; any other value 0.
int integerMember(const QJsonObject& object, const char* key) {
  return object.value(QLatin1String(key)).toInt(0);
}

}  // namespace

OwnProfile parseProfile(const QByteArray& data, bool* ok) {
  // Bytes that are not JSON, or whose root is no object, give an empty object: every field takes
  // its default and ok becomes false through the empty id.
  const QJsonObject object = QJsonDocument::fromJson(data).object();
  OwnProfile profile;
  profile.id = idMember(object, "id");
  profile.nickname = stringMember(object, "nickname");
  profile.username = stringMember(object, "username");
  profile.phone = stringMember(object, "phone");
  profile.email = stringMember(object, "email");
  profile.bio = stringMember(object, "bio");
  profile.region = stringMember(object, "region");
  profile.gender = integerMember(object, "gender");
  profile.patSuffix = stringMember(object, "pat_suffix");
  profile.momentCoverFileId = fileIdMember(object, "moment_cover_file_id");
  profile.avatarFileId = fileIdMember(object, "avatar_file_id");
  profile.avatarVideoFileId = fileIdMember(object, "avatar_video_file_id");
  profile.avatarPreset = stringMember(object, "avatar_preset");
  // Only a JSON true counts; 1 or "true" leaves the flag false.
  profile.isVip = object.value(QLatin1String("is_vip")) == QJsonValue(true);
  // Going through QVariant accepts a number as well as a numeric string; a missing or unreadable
  // value becomes 0.
  profile.vipUntilMs = object.value(QLatin1String("vip_until_ms")).toVariant().toLongLong();
  const QJsonValue twoFa = object.value(QLatin1String("two_fa_enabled"));
  // Stays unset unless the reply holds a real boolean, so "unknown" remains distinct from "off".
  if (twoFa.isBool()) profile.twoFaEnabled = twoFa.toBool();
  if (ok != nullptr) *ok = !profile.id.isEmpty();
  return profile;
}

// File ids that are empty are written as empty strings and read back as empty, so no file survives
// the round trip as no file.
QByteArray profileJson(const OwnProfile& profile) {
  QJsonObject object;
  object.insert(QStringLiteral("id"), profile.id);
  object.insert(QStringLiteral("nickname"), profile.nickname);
  object.insert(QStringLiteral("username"), profile.username);
  object.insert(QStringLiteral("phone"), profile.phone);
  object.insert(QStringLiteral("email"), profile.email);
  object.insert(QStringLiteral("bio"), profile.bio);
  object.insert(QStringLiteral("region"), profile.region);
  object.insert(QStringLiteral("gender"), profile.gender);
  object.insert(QStringLiteral("pat_suffix"), profile.patSuffix);
  object.insert(QStringLiteral("moment_cover_file_id"), profile.momentCoverFileId);
  object.insert(QStringLiteral("avatar_file_id"), profile.avatarFileId);
  object.insert(QStringLiteral("avatar_video_file_id"), profile.avatarVideoFileId);
  object.insert(QStringLiteral("avatar_preset"), profile.avatarPreset);
  object.insert(QStringLiteral("is_vip"), profile.isVip);
  object.insert(QStringLiteral("vip_until_ms"), QJsonValue(profile.vipUntilMs));
  // Left out while unknown; writing false instead would turn "unknown" into "off" when read back.
  if (profile.twoFaEnabled) object.insert(QStringLiteral("two_fa_enabled"), *profile.twoFaEnabled);
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool isValidUsername(const QString& name) {
  // One letter plus 4 to 31 more characters makes 5 to 32 in all: "abcd" is too short and "1abcd"
  // starts with a digit. The check trims and lowers its own copy, so a caller that sends the name
  // must normalise it too, as setUsername() does.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z][a-z0-9_]{4,31}")));
  return pattern.match(name.trimmed().toLower()).hasMatch();
}

}  // namespace pellumo::desktop
