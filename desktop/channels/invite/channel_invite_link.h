// Invite links of channels and groups: the record the server sends, the token rule, and the
// channel links the program builds and recognises.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QJsonObject;

namespace pellumo::desktop {

struct ChannelInviteLink {
  QString token;
  int maxUses = 0;       // 0 or less: no limit
  int usedCount = 0;
  qint64 expireMs = 0;   // 0 or less: never expires
  bool expired = false;
  qint64 createdMs = 0;
  QString shareUrl;
};

// What a recognised channel link names; the token is empty or a valid invite token.
struct ChannelLinkTarget {
  QString channelId;
  QString token;
};

// Exactly 16 characters of a-z and 2-7.
[[nodiscard]] bool isInviteToken(const QString& text);

// Never fails: missing or mistyped members read as empty, 0 or false.
[[nodiscard]] ChannelInviteLink parseChannelInviteLink(const QJsonObject& object);
// The links a channel or group lists: each is a row of its own, so past these the rest is left unread.
inline constexpr qsizetype kMaxInviteLinks = 100;

// Nothing when the data's "links" is no array; links without a token are left out, and links past
// the first kMaxInviteLinks with a token.
[[nodiscard]] std::optional<QList<ChannelInviteLink>> parseChannelInviteLinks(const QByteArray& data);
[[nodiscard]] std::optional<QList<ChannelInviteLink>> parseChannelInviteLinks(const QJsonObject& data);

// "pellumo://channel/<id>" and "https://<official site>/c/<id>", each with "?token=" when a token
// is given. The id and the token are percent-encoded, so server text cannot reshape the link.
[[nodiscard]] QString channelShareLink(const QString& channelId, const QString& token);
[[nodiscard]] QString channelWebLink(const QString& channelId, const QString& token);

// A pasted or clicked channel link in the app form or on an official web host.
[[nodiscard]] std::optional<ChannelLinkTarget> parseChannelLink(const QString& text);

}  // namespace pellumo::desktop
