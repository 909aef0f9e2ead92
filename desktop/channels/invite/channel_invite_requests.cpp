/*
 * Sends the create, list and revoke requests for invite links and hands the outcome to a callback
 * as a code, with the data read where there is some. The context is held through a QPointer, so an
 * answer that arrives after its destruction is dropped. Creating and listing report 1003 when a
 * good answer lacks the expected data, so code 0 from them means there is a token or a list.
 */
#include "desktop/channels/invite/channel_invite_requests.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <utility>

#include "desktop/channels/invite/channel_invite_link.h"
#include "desktop/host/api_client.h"
#include "desktop/host/rest_path.h"

namespace pellumo::desktop {

// Creating and listing use this path as it is; revoking appends the token. The id is encoded as
// one segment.
QString channelInvitePath(const QString& channelId) {
  return QStringLiteral("/v1/channels/") + restPathSegment(channelId) + QStringLiteral("/invite_links");
}

void createChannelInvite(ApiClient& api, const QString& channelId, int maxUses, qint64 expireMs, QObject* context,
                         std::function<void(int, const ChannelInviteLink&)> done) {
  QJsonObject body;
  body.insert(QStringLiteral("max_uses"), maxUses);
  body.insert(QStringLiteral("expire_ms"), expireMs);
  QPointer<QObject> guard(context);
  // With a null context the request is still sent, but done is not called.
  const bool hadContext = context != nullptr;
  api.request("POST", channelInvitePath(channelId), QJsonDocument(body).toJson(QJsonDocument::Compact),
              [guard, hadContext, done = std::move(done)](const ApiResult& result) {
                if (!hadContext || guard.isNull() || !done) return;
                if (!result.ok()) {
                  done(result.resultCode(), ChannelInviteLink{});
                  return;
                }
                const ChannelInviteLink link = parseChannelInviteLink(QJsonDocument::fromJson(result.data).object());
                // Unreadable data parses to a link without a token, so it ends as 1003 too.
                done(link.token.isEmpty() ? 1003 : 0, link);
              });
}

// The path is sent as given, so the caller must have encoded any id in it. Any path whose answer
// holds a "links" array will do.
void loadInviteLinksAt(ApiClient& api, const QString& path, QObject* context,
                       std::function<void(int, const QList<ChannelInviteLink>&)> done) {
  QPointer<QObject> guard(context);
  const bool hadContext = context != nullptr;
  using Links = std::optional<QList<ChannelInviteLink>>;
  api.requestRead<Links>(
      "GET", path, QByteArray(), {},
      [](const ApiResult& result) { return parseChannelInviteLinks(result.dataObject()); },
      [guard, hadContext, done = std::move(done)](const ApiResult& result, const Links& links) {
        if (!hadContext || guard.isNull() || !done) return;
        if (!result.ok()) {
          done(result.resultCode(), {});
          return;
        }
        // No "links" array is a failure, whereas an empty array is a success with an empty list.
        if (!links) {
          done(1003, {});
          return;
        }
        done(0, *links);
      });
}

void loadChannelInvites(ApiClient& api, const QString& channelId, QObject* context,
                        std::function<void(int, const QList<ChannelInviteLink>&)> done) {
  loadInviteLinksAt(api, channelInvitePath(channelId), context, std::move(done));
}

void revokeChannelInvite(ApiClient& api, const QString& channelId, const QString& token, QObject* context,
                         std::function<void(int)> done) {
  QPointer<QObject> guard(context);
  const bool hadContext = context != nullptr;
  api.request("DELETE", channelInvitePath(channelId) + u'/' + restPathSegment(token), QByteArray(),
              [guard, hadContext, done = std::move(done)](const ApiResult& result) {
                if (!hadContext || guard.isNull() || !done) return;
                // The answer's data is not looked at; the result code alone tells the caller how
                // it went.
                done(result.resultCode());
              });
}

}  // namespace pellumo::desktop
