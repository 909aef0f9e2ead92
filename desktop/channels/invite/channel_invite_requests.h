// Creating, listing and revoking a channel's invite links.
#pragma once

#include <QList>
#include <QString>

#include <functional>

class QObject;

namespace pellumo::desktop {

class ApiClient;
struct ChannelInviteLink;

// "/v1/channels/<encoded id>/invite_links".
[[nodiscard]] QString channelInvitePath(const QString& channelId);

// Each callback runs only while `context` lives (never for a null context): 0 success, -1 network
// failure, 1003 a reply without the expected data, otherwise the server's code.
void createChannelInvite(ApiClient& api, const QString& channelId, int maxUses, qint64 expireMs, QObject* context,
                         std::function<void(int, const ChannelInviteLink&)> done);
void loadChannelInvites(ApiClient& api, const QString& channelId, QObject* context,
                        std::function<void(int, const QList<ChannelInviteLink>&)> done);
// The invite links listed at `path`, a channel's or a group's, read where the answer is decoded.
void loadInviteLinksAt(ApiClient& api, const QString& path, QObject* context,
                       std::function<void(int, const QList<ChannelInviteLink>&)> done);
void revokeChannelInvite(ApiClient& api, const QString& channelId, const QString& token, QObject* context,
                         std::function<void(int)> done);

}  // namespace pellumo::desktop
