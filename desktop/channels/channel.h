// The channel record as the signed-in user sees it, and the rules that go with it.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class QJsonValue;

namespace pellumo::desktop {

// Roles of the signed-in user in a channel.
inline constexpr int kChannelRoleNone = -1;
inline constexpr int kChannelRoleSubscriber = 0;
inline constexpr int kChannelRoleAdmin = 1;
inline constexpr int kChannelRoleOwner = 2;

struct Channel {
  QString id;
  QString convId;
  QString name;
  QString username;
  QString intro;
  QString avatarFileId;
  QString ownerId;
  bool isPrivate = false;
  int subscriberCount = 0;
  int myRole = kChannelRoleNone;
  int status = 0;
  QString discussionGroupId;
  QString discussionGroupName;
  bool discussionJoined = false;
  QJsonObject settings;

  // A setting missing from `settings` reads as false.
  [[nodiscard]] bool setting(const QString& key) const;
};

// A group the signed-in user owns, offered as a discussion group.
struct OwnedGroup {
  QString id;
  QString name;

  bool operator==(const OwnedGroup&) const = default;
};

// The channel id of "c_<id>", else empty.
[[nodiscard]] QString channelIdFromConvId(const QString& convId);

// An id field of a channel reply: a string unchanged, a whole number in decimal, else empty.
[[nodiscard]] QString channelJsonId(const QJsonValue& value);

// Reads a channel reply; `ok` (when given) tells whether the record has an id.
[[nodiscard]] Channel parseChannel(const QByteArray& data, bool* ok = nullptr);

// The i18n key of the rule the value breaks, or empty when it passes.
[[nodiscard]] QString validateChannelFields(const QString& field, const QString& value);

// The four writable boolean settings, in display order.
[[nodiscard]] const QStringList& channelSettingKeys();

// Admin or owner.
[[nodiscard]] bool isChannelManagerRole(int role);
// Subscriber or admin: the owner deletes instead, and no role has nothing to leave.
[[nodiscard]] bool canUnsubscribeRole(int role);

// The menu that offers a channel's discussion groups lists no more than these.
inline constexpr int kMaxOwnedGroups = 100;
// The groups of "/v1/groups/mine" that the user owns and that are active: the first kMaxOwnedGroups.
[[nodiscard]] QList<OwnedGroup> parseOwnedGroups(const QByteArray& data);

// Unicode code points of the text after trimming; a character above U+FFFF counts once.
[[nodiscard]] int trimmedCodePointCount(const QString& text);

}  // namespace pellumo::desktop
