/*
 * Turns the JSON of group replies into plain records and holds the rules that go with them: who
 * may act on whom, how a conversation id maps to a group id and path, and how long a text may be.
 * The parsers share small readers that replace a missing or mistyped field with a default, so a
 * bad field rarely spoils the whole record. Success is reported through ok, which may be null. The
 * functions keep no state apart from constant tables built on first use.
 */
#include "desktop/groups/group_records.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

#include "desktop/host/rest_path.h"
#include "desktop/host/text_bounds.h"

namespace pellumo::desktop {
namespace {

// Data that does not parse, or is no object, gives an empty object, which the parsers then see as
// one with all fields missing.
QJsonObject objectOf(const QByteArray& data) { return QJsonDocument::fromJson(data).object(); }

// A string as it is, an integral number in decimal (0 when not integral), anything else empty.
QString idText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toInteger(0));
  return {};
}

// The id 0 means no file, whether it came as a number or as the string "0", so callers need to
// test only for empty.
QString fileIdText(const QJsonValue& value) {
  const QString text = idText(value);
  return text == QLatin1String("0") ? QString() : text;
}

// A number read as a double and truncated toward zero; 0 when it is no number.
qint64 truncatedMs(const QJsonValue& value) {
  // The bounds keep the cast inside the qint64 range, outside of which its result is undefined.
  const double number = std::trunc(value.toDouble(0));
  if (!(number > -9.2e18 && number < 9.2e18)) return 0;
  return static_cast<qint64>(number);
}

// The editable texts as the panel lays them out: at most what the service lets anyone write, two
// units a code point, so a text of megabytes from outside is cut and a lawful one never is.
QString fieldText(const QJsonValue& value, qsizetype maxPoints) { return clippedText(value.toString(), maxPoints * 2); }

// Accepts ASCII digits only, while QChar::isDigit would also take digits of other scripts. Empty
// text needs its own test because all_of is true for an empty range.
bool isDecimalDigits(QStringView text) {
  if (text.isEmpty()) return false;
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

GroupInfo parseGroupInfo(const QByteArray& data, bool* ok) {
  const QJsonObject o = objectOf(data);
  GroupInfo info;
  info.id = idText(o.value(QLatin1String("id")));
  const QJsonValue conv = o.value(QLatin1String("conv_id"));
  info.name = fieldText(o.value(QLatin1String("name")), kGroupNameLimit);
  info.nameAuto = o.value(QLatin1String("name_auto")).toBool(false);
  info.intro = fieldText(o.value(QLatin1String("intro")), kGroupIntroLimit);
  info.notice = fieldText(o.value(QLatin1String("notice")), kGroupNoticeLimit);
  info.noticeScroll = o.value(QLatin1String("notice_scroll")).toBool(false);
  info.avatarFileId = fileIdText(o.value(QLatin1String("avatar_file_id")));
  info.avatarVideoFileId = fileIdText(o.value(QLatin1String("avatar_video_file_id")));
  info.ownerId = idText(o.value(QLatin1String("owner_id")));
  info.memberCount = o.value(QLatin1String("member_count")).toInt(0);
  info.myRole = o.value(QLatin1String("my_role")).toInt(0);
  // The -1 covers a missing, non-integral or negative value, and all of them leave the field
  // unset. A 0 is kept as a known answer, so GroupPins does not go on to search the member list.
  const qint64 muteUntil = o.value(QLatin1String("my_mute_until_ms")).toInteger(-1);
  if (muteUntil >= 0) info.myMuteUntilMs = muteUntil;
  info.status = o.value(QLatin1String("status")).toInt(0);
  info.myGroupRemark = o.value(QLatin1String("my_group_remark")).toString();
  info.settings = o.value(QLatin1String("settings")).toObject();
  // A missing or empty conv_id is derived from the id. Any other type, including null, leaves
  // convId empty, and the check below then fails.
  if (conv.isUndefined() || (conv.isString() && conv.toString().isEmpty())) {
    info.convId = QStringLiteral("g_") + info.id;
  } else if (conv.isString()) {
    info.convId = conv.toString();
  }
  if (ok != nullptr) {
    bool converted = false;
    // Converting back and comparing admits only the canonical form: "007" becomes 7 and then "7",
    // which differs, and "+7" fails likewise. It matters because ids are compared as text and put
    // into paths.
    const qlonglong number = info.id.toLongLong(&converted);
    *ok = converted && number > 0 && QString::number(number) == info.id &&
          info.convId == QStringLiteral("g_") + info.id;
  }
  return info;
}

// ok becomes true for an empty array but stays false when there is none, so a caller can tell a
// group without entries from an unusable reply.
QList<GroupMember> parseGroupMembers(const QByteArray& data, bool* ok) {
  if (ok != nullptr) *ok = false;
  const QJsonValue array = objectOf(data).value(QLatin1String("members"));
  if (!array.isArray()) return {};
  QList<GroupMember> members;
  for (const QJsonValue& element : array.toArray()) {
    const QJsonObject o = element.toObject();
    GroupMember member;
    member.userId = idText(o.value(QLatin1String("user_id")));
    if (member.userId.isEmpty()) continue;
    member.role = o.value(QLatin1String("role")).toInt(0);
    member.groupNickname = o.value(QLatin1String("group_nickname")).toString();
    member.nickname = o.value(QLatin1String("nickname")).toString();
    member.muteUntilMs = truncatedMs(o.value(QLatin1String("mute_until_ms")));
    members.append(member);
  }
  // Stability keeps the server's order within a role: roles 0, 2, 1, 0 become 2, 1, 0, 0 with the
  // two members still in their original sequence.
  std::stable_sort(members.begin(), members.end(),
                   [](const GroupMember& a, const GroupMember& b) { return a.role > b.role; });
  if (ok != nullptr) *ok = true;
  return members;
}

// The limit counts accepted requests, not array elements, so skipped entries do not use it up.
// With a limit of 0 the result is empty and ok is still true.
QList<GroupJoinRequest> parseJoinRequests(const QByteArray& data, bool* ok, qsizetype limit) {
  if (ok != nullptr) *ok = false;
  const QJsonValue array = objectOf(data).value(QLatin1String("requests"));
  if (!array.isArray()) return {};
  QList<GroupJoinRequest> requests;
  for (const QJsonValue& element : array.toArray()) {
    // Tested before the element is read, so a long array is not decoded beyond the last entry
    // needed.
    if (limit >= 0 && requests.size() >= limit) break;
    const QJsonObject o = element.toObject();
    // A request without a status counts as pending, since the default is 0.
    if (o.value(QLatin1String("status")).toInt(0) != 0) continue;
    GroupJoinRequest request;
    request.id = idText(o.value(QLatin1String("id")));
    request.userId = idText(o.value(QLatin1String("user_id")));
    request.inviterId = idText(o.value(QLatin1String("inviter_id")));
    if (request.inviterId == QLatin1String("0")) request.inviterId.clear();
    request.reason = o.value(QLatin1String("reason")).toString();
    request.createdMs = truncatedMs(o.value(QLatin1String("created_ms")));
    if (request.id.isEmpty() || request.userId.isEmpty()) continue;
    requests.append(request);
  }
  if (ok != nullptr) *ok = true;
  return requests;
}

bool isManagerRole(int role) { return role > 0; }

// Equal ranks cannot act on each other: for two admins 1 > 1 is false. Raising a negative target
// role to 0 keeps a plain member from gaining rights over an unknown role, as 0 > -1 would
// otherwise hold.
bool canManageMember(int myRole, int targetRole) { return myRole > std::max(targetRole, 0); }

bool canSetAdmin(int myRole, int targetRole) { return myRole == GroupRoleOwner && targetRole != GroupRoleOwner; }

// "g_42" gives "42", while "g_", "g_4/2" and ids of other conversation kinds give an empty string.
// GroupPins uses that empty result as its test for not being a group.
QString groupIdOf(const QString& convId) {
  if (!convId.startsWith(QLatin1String("g_")) || convId.size() <= 2) return {};
  const QString id = convId.mid(2);
  // Ids end up in REST paths: only what a group id can be is taken.
  return isDecimalDigits(id) ? id : QString();
}

QString groupPath(const QString& groupId) { return QStringLiteral("/v1/groups/") + percentEncoded(groupId); }

QString percentEncoded(const QString& text) { return restPathSegment(text); }

// Counts through UTF-32 because size() counts UTF-16 units: an emoji outside the basic plane has
// size 2 but is one code point.
qsizetype trimmedCodePoints(const QString& text) { return text.trimmed().toUcs4().size(); }

// The limit itself is allowed, so a name of 64 code points passes and one of 65 fails. Empty text
// passes too, and an unknown field gets an error key of its own.
QString validateGroupField(const QString& field, const QString& value) {
  static const QHash<QString, QPair<qsizetype, QString>> limits = {
      {QStringLiteral("name"), {kGroupNameLimit, QStringLiteral("group.name_too_long")}},
      {QStringLiteral("intro"), {kGroupIntroLimit, QStringLiteral("group.intro_too_long")}},
      {QStringLiteral("notice"), {kGroupNoticeLimit, QStringLiteral("group.notice_too_long")}},
  };
  const auto limit = limits.constFind(field);
  if (limit == limits.constEnd()) return QStringLiteral("error.1001");
  return trimmedCodePoints(value) > limit->first ? limit->second : QString();
}

// The list is built once and lives until the program ends, so the returned reference stays valid.
const QStringList& groupSettingKeys() {
  static const QStringList keys = {
      QStringLiteral("mute_all"),          QStringLiteral("join_need_approval"), QStringLiteral("hide_member_list"),
      QStringLiteral("hide_member_count"), QStringLiteral("forbid_add_friend"),  QStringLiteral("allow_edit_msg"),
      QStringLiteral("allow_recall"),      QStringLiteral("allow_delete_own_msg"), QStringLiteral("show_read_members"),
      QStringLiteral("forbid_screenshot"),
  };
  return keys;
}

bool groupSetting(const QJsonObject& settings, const QString& key) {
  const QJsonValue value = settings.value(key);
  if (value.isBool()) return value.toBool();
  // Only these four are on when the server sent no boolean; every other key, even an unknown one,
  // reads as off.
  static const QStringList onByDefault = {QStringLiteral("allow_edit_msg"), QStringLiteral("allow_recall"),
                                          QStringLiteral("allow_delete_own_msg"),
                                          QStringLiteral("show_read_members")};
  return onByDefault.contains(key);
}

}  // namespace pellumo::desktop
