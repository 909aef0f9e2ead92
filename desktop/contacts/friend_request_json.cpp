/*
 * Converts decoded JSON replies into friend requests and found users, one small reader for each
 * kind of value. The readers replace a missing or mistyped value with a default, so one bad field
 * doesn't lose the rest of its entry. The request list is stricter: its ok flag is set only after
 * the whole array has been walked.
 */
#include "desktop/contacts/friend_request_json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QVariant>

#include <cmath>

#include "desktop/host/account_id.h"

namespace pellumo::desktop {
namespace {

// Accepts an id as text or as a number. Text is passed on unchanged; a number that is not a whole
// 64-bit value, such as 2.5, gives "0".
QString readId(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toInteger(0));
  return {};
}

QString readText(const QJsonValue& value) { return value.isString() ? value.toString() : QString(); }

// 2.0 gives 2, while 2.5 and numbers outside the int range give 0.
int readWholeInt(const QJsonValue& value) {
  if (!value.isDouble()) return 0;
  const double number = value.toDouble();
  if (std::floor(number) != number) return 0;
  return value.toInt(0);
}

QString readUserId(const QJsonValue& value) {
  const QString id = readId(value);
  return isAccountId(id.toStdString()) ? id : QString();
}

}  // namespace

// 1500 and "1500" both give 1500; 1.5, -3, "abc" and an absent value give -1. Zero is a valid
// result, so callers must test for a negative value.
qint64 readMs(const QJsonValue& value) {
  if (value.isDouble()) {
    const double number = value.toDouble();
    if (std::floor(number) != number || number < 0) return -1;
    return value.toInteger(-1);
  }
  const QString text = value.isString() ? value.toString() : QString();
  bool ok = false;
  const qint64 parsed = text.toLongLong(&ok, 10);
  return ok && parsed >= 0 ? parsed : -1;
}

FoundUser parseFoundUser(const QJsonObject& object) {
  FoundUser user;
  user.id = readUserId(object.value(QLatin1String("id")));
  user.nickname = readText(object.value(QLatin1String("nickname")));
  user.username = readText(object.value(QLatin1String("username")));
  user.region = readText(object.value(QLatin1String("region")));
  user.gender = readWholeInt(object.value(QLatin1String("gender")));
  user.isFriend = object.value(QLatin1String("is_friend")).toBool(false);
  return user;
}

ParsedFriendRequests parseFriendRequests(const QJsonObject& data) {
  ParsedFriendRequests out;
  out.seenMs = readMs(data.value(QLatin1String("seen_ms")));
  const QJsonValue list = data.value(QLatin1String("requests"));
  if (!list.isArray()) return out;
  QSet<QString> seen;
  const QJsonArray array = list.toArray();
  out.requests.reserve(array.size());
  seen.reserve(array.size());
  for (const QJsonValue& element : array) {
    const QJsonObject object = element.toObject();
    FriendRequest request;
    request.id = readId(object.value(QLatin1String("id")));
    // An entry without an id is dropped before the repeat check, so several of them don't cause
    // the reply to be refused.
    if (request.id.isEmpty()) continue;
    if (seen.contains(request.id)) {
      out.requests.clear();
      return out;  // a reply that names one request twice is refused whole
    }
    seen.insert(request.id);
    request.fromId = readUserId(object.value(QLatin1String("from_id")));
    request.fromNickname = readText(object.value(QLatin1String("from_nickname")));
    request.fromAvatarFileId = readId(object.value(QLatin1String("from_avatar_file_id")));
    // An avatar id of 0 is treated as no avatar, so callers need only test for an empty string.
    if (request.fromAvatarFileId == QLatin1String("0")) request.fromAvatarFileId.clear();
    request.greeting = readText(object.value(QLatin1String("greeting")));
    request.status = readWholeInt(object.value(QLatin1String("status")));
    // Going through QVariant lets the time arrive as a number or as decimal text; an absent value
    // gives 0.
    request.createdMs = object.value(QLatin1String("created_ms")).toVariant().toLongLong();
    out.requests.append(request);
  }
  out.ok = true;
  return out;
}

}  // namespace pellumo::desktop
