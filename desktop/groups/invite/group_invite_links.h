// Group invite links: recognising pasted links, the web host of each server environment, the
// shared link, the invite-link requests, and the preview and join of joining by link.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QObject;
class QUrl;

namespace pellumo::desktop {

class ApiClient;
struct ChannelInviteLink;

struct GroupJoinPreview {
  QString groupId;
  QString name;
  QString avatarFileId;
  int memberCount = 0;
  bool needApproval = false;
  bool isMember = false;
};

struct GroupJoinResult {
  QString status;  // "joined" or "pending"
  QString groupId;
};

// The token of "pellumo://group/join?token=..." or of an "/g/<token>" link on an official or the
// test web host; nothing for any other text.
[[nodiscard]] std::optional<QString> parseGroupInviteLink(const QString& text);
// True when both hosts belong to known web sites and these differ.
[[nodiscard]] bool pointsToOtherServer(const QUrl& link, const QUrl& apiBaseUrl);
// The web site that belongs to a host; empty for hosts of no known environment.
[[nodiscard]] QString webHostFor(const QString& host);
// The server's share URL, else "/g/<token>" on the API host's web site, else on the API host.
[[nodiscard]] QString groupShareUrl(const ChannelInviteLink& link, const QUrl& apiBaseUrl);
[[nodiscard]] QString groupAppLink(const QString& token);
[[nodiscard]] QString groupWebLink(const QString& token);
// "/v1/groups/<encoded id>/invite-links".
[[nodiscard]] QString groupInviteLinksPath(const QString& groupId);

// Callbacks run only while `context` lives (never for a null context), except the immediate 1001
// of an invalid token: 0 success, -1 network failure, 1003 malformed reply, else the server's code.
void createGroupInvite(ApiClient& api, const QString& groupId, int maxUses, long long expireMs, QObject* context,
                       std::function<void(int, const ChannelInviteLink&)> done);
void loadGroupInvites(ApiClient& api, const QString& groupId, QObject* context,
                      std::function<void(int, const QList<ChannelInviteLink>&)> done);
void revokeGroupInvite(ApiClient& api, const QString& groupId, const QString& token, QObject* context,
                       std::function<void(int)> done);
void loadMyGroupQrcode(ApiClient& api, const QString& groupId, QObject* context,
                       std::function<void(int, const ChannelInviteLink&)> done);
void previewGroupJoin(ApiClient& api, const QString& token, QObject* context,
                      std::function<void(int, const GroupJoinPreview&)> done);
void joinGroupByLink(ApiClient& api, const QString& token, QObject* context,
                     std::function<void(int, const GroupJoinResult&)> done);

}  // namespace pellumo::desktop
