/*
 * Turns JSON replies into channel and group records and holds the role and text rules that go with
 * them. Parsing is lenient: malformed input or a field of the wrong type falls back to a default,
 * and a missing id is what marks a channel record as unusable. Ids are kept as strings, read
 * through channelJsonId, whether the reply sends them as text or as numbers.
 */
#include "desktop/channels/channel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <limits>

namespace pellumo::desktop {

namespace {

QJsonObject objectOf(const QByteArray& data) {
  const QJsonDocument doc = QJsonDocument::fromJson(data);
  return doc.isObject() ? doc.object() : QJsonObject();
}

// The fallback also covers 2.5 and numbers beyond the range of int; a string such as "3" is not
// converted.
int intOf(const QJsonValue& value, int fallback) {
  return value.isDouble() ? value.toInt(fallback) : fallback;
}

}  // namespace

bool Channel::setting(const QString& key) const { return settings.value(key).toBool(false); }

QString channelIdFromConvId(const QString& convId) {
  // "c_42" gives "42"; a bare "c_" has no id and gives an empty string.
  if (!convId.startsWith(QLatin1String("c_")) || convId.size() <= 2) return {};
  return convId.mid(2);
}

QString channelJsonId(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (!value.isDouble()) return {};
  // Whole numbers come through exactly: ids above 2^53 must not pass through a double.
  constexpr qint64 kNotWhole = std::numeric_limits<qint64>::min();
  // A fraction such as 1.5 comes back as the marker and so reads as no id. The one whole number
  // lost this way is the marker itself, the smallest 64-bit value.
  const qint64 exact = value.toInteger(kNotWhole);
  if (exact != kNotWhole) return QString::number(exact);
  return {};
}

Channel parseChannel(const QByteArray& data, bool* ok) {
  const QJsonObject o = objectOf(data);
  Channel c;
  c.id = channelJsonId(o.value(QLatin1String("id")));
  c.avatarFileId = channelJsonId(o.value(QLatin1String("avatar_file_id")));
  c.ownerId = channelJsonId(o.value(QLatin1String("owner_id")));
  c.discussionGroupId = channelJsonId(o.value(QLatin1String("discussion_group_id")));
  c.convId = o.value(QLatin1String("conv_id")).toString();
  c.name = o.value(QLatin1String("name")).toString();
  c.username = o.value(QLatin1String("username")).toString();
  c.intro = o.value(QLatin1String("intro")).toString();
  c.discussionGroupName = o.value(QLatin1String("discussion_group_name")).toString();
  c.isPrivate = intOf(o.value(QLatin1String("type")), 0) == 1;
  c.subscriberCount = intOf(o.value(QLatin1String("subscriber_count")), 0);
  c.status = intOf(o.value(QLatin1String("status")), 0);
  // The fallback must not be 0 here, since that is the subscriber role.
  c.myRole = intOf(o.value(QLatin1String("my_role")), kChannelRoleNone);
  c.discussionJoined = o.value(QLatin1String("discussion_joined")).toBool(false);
  c.settings = o.value(QLatin1String("settings")).toObject();
  // An id of 0 means none, so it is cleared and callers need only test for empty. This works for 0
  // and "0" alike, as both are strings by now.
  if (c.avatarFileId == QLatin1String("0")) c.avatarFileId.clear();
  if (c.discussionGroupId == QLatin1String("0")) c.discussionGroupId.clear();
  // Rebuilt in the form channelIdFromConvId takes apart: id 42 gives "c_42".
  if (c.convId.isEmpty() && !c.id.isEmpty()) c.convId = QStringLiteral("c_") + c.id;
  if (ok) *ok = !c.id.isEmpty();
  return c;
}

int trimmedCodePointCount(const QString& text) {
  const QString t = text.trimmed();
  int count = 0;
  for (qsizetype i = 0; i < t.size(); ++i) {
    // A surrogate pair is two units but one character, so "a" plus an emoji outside the basic
    // plane has size 3 and counts 2. An unpaired surrogate counts as one.
    if (t.at(i).isHighSurrogate() && i + 1 < t.size() && t.at(i + 1).isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

QString validateChannelFields(const QString& field, const QString& value) {
  const int n = trimmedCodePointCount(value);
  if (field == QLatin1String("name")) {
    if (n == 0) return QStringLiteral("channel.name_empty");
    if (n > 64) return QStringLiteral("channel.name_too_long");
    return {};
  }
  // An empty intro passes, unlike an empty name. A field other than these two is rejected with a
  // general error key.
  if (field == QLatin1String("intro")) return n > 500 ? QStringLiteral("channel.intro_too_long") : QString();
  return QStringLiteral("error.1001");
}

const QStringList& channelSettingKeys() {
  static const QStringList keys = {QStringLiteral("hide_member_count"), QStringLiteral("hide_member_list"),
                                   QStringLiteral("reactions_enabled"), QStringLiteral("comments_enabled")};
  return keys;
}

bool isChannelManagerRole(int role) { return role > 0; }

bool canUnsubscribeRole(int role) { return role == kChannelRoleSubscriber || role == kChannelRoleAdmin; }

QList<OwnedGroup> parseOwnedGroups(const QByteArray& data) {
  QList<OwnedGroup> out;
  const QJsonArray groups = objectOf(data).value(QLatin1String("groups")).toArray();
  for (const QJsonValue& v : groups) {
    // The limit counts the groups accepted so far, not the entries looked at, so skipped ones do
    // not use it up.
    if (out.size() >= kMaxOwnedGroups) break;
    const QJsonObject g = v.toObject();
    // The defaults differ in effect: a group without a role is dropped, one without a status is
    // taken as active.
    if (intOf(g.value(QLatin1String("my_role")), 0) != 2 || intOf(g.value(QLatin1String("status")), 0) != 0) continue;
    OwnedGroup group;
    group.id = channelJsonId(g.value(QLatin1String("id")));
    if (group.id.isEmpty()) continue;
    // The user's own remark for a group wins over its real name.
    const QString remark = g.value(QLatin1String("my_group_remark")).toString();
    group.name = remark.isEmpty() ? g.value(QLatin1String("name")).toString() : remark;
    out.append(group);
  }
  return out;
}

}  // namespace pellumo::desktop
