/*
 * Handles invite links of groups on both sides: recognising and building link texts, and the
 * requests that create, list, revoke, preview and use them. Link texts are reduced to a token,
 * which is checked before a preview or join request is sent. Replies pass through a guard tied to
 * a context object and end in a done callback with a code: 0 for a usable reply, 1003 for a
 * successful one whose content is unusable, 1001 for a token refused locally, otherwise the
 * result's own code.
 */
#include "desktop/groups/invite/group_invite_links.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <limits>
#include <utility>

#include "desktop/channels/invite/channel_invite_link.h"
#include "desktop/channels/invite/channel_invite_requests.h"
#include "desktop/channels/invite/service_hosts.h"
#include "desktop/host/api_client.h"
#include "desktop/host/rest_path.h"

namespace pellumo::desktop {

namespace {

// A string unchanged, a whole number in decimal (0 for a fraction), anything else empty.
QString idText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toInteger(0));
  return {};
}

// Only the group id is required, since a preview without it names nothing to join; other fields
// fall back to defaults.
std::optional<GroupJoinPreview> parseGroupJoinPreview(const QByteArray& data) {
  const QJsonObject object = QJsonDocument::fromJson(data).object();
  GroupJoinPreview preview;
  preview.groupId = idText(object.value(QStringLiteral("group_id")));
  if (preview.groupId.isEmpty()) return std::nullopt;
  preview.name = object.value(QStringLiteral("name")).toString();
  preview.avatarFileId = idText(object.value(QStringLiteral("avatar_file_id")));
  const qint64 count = object.value(QStringLiteral("member_count")).toInteger(0);
  // Checked before narrowing, so that a count beyond the int range leaves the record's default
  // instead of a wrapped number.
  if (count >= std::numeric_limits<int>::min() && count <= std::numeric_limits<int>::max()) {
    preview.memberCount = static_cast<int>(count);
  }
  preview.needApproval = object.value(QStringLiteral("need_approval")).toBool(false);
  preview.isMember = object.value(QStringLiteral("is_member")).toBool(false);
  return preview;
}

// The reply handler of a request whose callback runs only while the context lives.
template <typename Handler>
std::function<void(const ApiResult&)> guarded(QObject* context, Handler handler) {
  // QPointer turns null when the object is destroyed, so a late reply is dropped without calling
  // the handler. A null context has the same effect from the start: the request is still sent, but
  // done never hears of it.
  QPointer<QObject> guard(context);
  const bool hadContext = context != nullptr;
  return [guard, hadContext, handler = std::move(handler)](const ApiResult& result) {
    if (!hadContext || guard.isNull()) return;
    handler(result);
  };
}

// Common path of createGroupInvite and loadMyGroupQrcode, which both expect a single link as the
// reply. On failure done gets the code with an empty link.
void loadOneLink(ApiClient& api, const QByteArray& method, const QString& path, const QByteArray& body,
                 QObject* context, std::function<void(int, const ChannelInviteLink&)> done) {
  api.request(method, path, body, guarded(context, [done = std::move(done)](const ApiResult& result) {
                if (!done) return;
                if (!result.ok()) {
                  done(result.resultCode(), ChannelInviteLink{});
                  return;
                }
                const ChannelInviteLink link = parseChannelInviteLink(QJsonDocument::fromJson(result.data).object());
                // A link without a token cannot be shared or revoked, so a successful reply
                // lacking one is reported as 1003.
                done(link.token.isEmpty() ? 1003 : 0, link);
              }));
}

}  // namespace

// Takes the app form, with the token in the query, and the web form, with the token as the second
// path segment. Nullopt covers everything else, including a well-formed link to a foreign host.
std::optional<QString> parseGroupInviteLink(const QString& text) {
  // Strict mode makes a malformed address invalid, where the default mode would try to repair it.
  // Trimming first forgives the white space that comes with pasted text.
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  // Skipping empty parts lets a trailing slash through: "/g/abc/" gives the same two segments as
  // "/g/abc".
  const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  const QString scheme = url.scheme().toLower();
  const QString host = url.host(QUrl::FullyDecoded).toLower();
  QString candidate;
  if (scheme == QLatin1String("pellumo")) {
    // In a custom-scheme link the word after the two slashes is parsed as the host, so "group" is
    // found there and only "join" is left in the path.
    if (host == QLatin1String("group") && segments == QStringList{QStringLiteral("join")}) {
      candidate = QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    }
  } else if (scheme == QLatin1String("https") || scheme == QLatin1String("http")) {
    if ((isOwnWebHost(host) || host == testWebHost()) && segments.size() == 2 && segments.first() == QLatin1String("g")) {
      candidate = segments.at(1);
    }
  }
  // Both forms end in the same test, so callers only receive what isInviteToken accepts.
  if (!isInviteToken(candidate)) return std::nullopt;
  return candidate;
}

// Maps the API and web hosts of one environment to a single site name, which makes them
// comparable. A host that is not known gives an empty string.
QString webHostFor(const QString& host) {
  const QString lower = host.toLower();
  if (lower == testApiHost() || lower == testSecondHost() || lower == testWebHost()) return testWebHost();
  if (lower == productionApiHost() || isOwnWebHost(lower)) return officialWebSite();
  return {};
}

// True only if both hosts are known and belong to different sites. An unknown host on either side
// gives false, because nothing can be said about it.
bool pointsToOtherServer(const QUrl& link, const QUrl& apiBaseUrl) {
  const QString linkSite = webHostFor(link.host(QUrl::FullyDecoded));
  const QString apiSite = webHostFor(apiBaseUrl.host(QUrl::FullyDecoded));
  return !linkSite.isEmpty() && !apiSite.isEmpty() && linkSite != apiSite;
}

// Prefers the address the server supplied, then the web site known for the API host, and finally a
// path on the API server itself.
QString groupShareUrl(const ChannelInviteLink& link, const QUrl& apiBaseUrl) {
  if (!link.shareUrl.isEmpty()) return link.shareUrl;
  const QString site = webHostFor(apiBaseUrl.host(QUrl::FullyDecoded));
  if (!site.isEmpty()) return QStringLiteral("https://") + site + QStringLiteral("/g/") + restPathSegment(link.token);
  QUrl relative;
  // setPath expects decoded text, so the token goes in without restPathSegment here.
  relative.setPath(QStringLiteral("/g/") + link.token);
  // The path starts with a slash, so it replaces the whole path of the base address instead of
  // extending it. User info is removed to keep a login in the base address out of a link meant for
  // sharing.
  return apiBaseUrl.resolved(relative).toString(QUrl::RemoveUserInfo);
}

// The token is encoded as a query value here and as a path segment in groupWebLink;
// parseGroupInviteLink reads both forms back.
QString groupAppLink(const QString& token) {
  return QStringLiteral("pellumo://group/join?token=") + restQueryValue(token);
}

QString groupWebLink(const QString& token) {
  return QStringLiteral("https://") + officialWebSite() + QStringLiteral("/g/") + restPathSegment(token);
}

// Creating and listing use this path as it is, and revoking appends the token to it.
QString groupInviteLinksPath(const QString& groupId) {
  return QStringLiteral("/v1/groups/") + restPathSegment(groupId) + QStringLiteral("/invite-links");
}

// Both limits are sent as given, without a range check on this side.
void createGroupInvite(ApiClient& api, const QString& groupId, int maxUses, long long expireMs, QObject* context,
                       std::function<void(int, const ChannelInviteLink&)> done) {
  QJsonObject body;
  body.insert(QStringLiteral("max_uses"), maxUses);
  body.insert(QStringLiteral("expire_ms"), qint64(expireMs));
  loadOneLink(api, "POST", groupInviteLinksPath(groupId), QJsonDocument(body).toJson(QJsonDocument::Compact), context,
              std::move(done));
}

void loadGroupInvites(ApiClient& api, const QString& groupId, QObject* context,
                      std::function<void(int, const QList<ChannelInviteLink>&)> done) {
  loadInviteLinksAt(api, groupInviteLinksPath(groupId), context, std::move(done));
}

// The token is encoded as one segment, so a slash in it cannot address a different resource. Only
// the code is reported and the reply's data is not read.
void revokeGroupInvite(ApiClient& api, const QString& groupId, const QString& token, QObject* context,
                       std::function<void(int)> done) {
  api.request("DELETE", groupInviteLinksPath(groupId) + u'/' + restPathSegment(token), QByteArray(),
              guarded(context, [done = std::move(done)](const ApiResult& result) {
                if (done) done(result.resultCode());
              }));
}

void loadMyGroupQrcode(ApiClient& api, const QString& groupId, QObject* context,
                       std::function<void(int, const ChannelInviteLink&)> done) {
  loadOneLink(api, "GET", QStringLiteral("/v1/groups/") + restPathSegment(groupId) + QStringLiteral("/qrcode"),
              QByteArray(), context, std::move(done));
}

void previewGroupJoin(ApiClient& api, const QString& token, QObject* context,
                      std::function<void(int, const GroupJoinPreview&)> done) {
  // The refusal calls done at once, before this function returns and without regard to the
  // context; a caller must be ready for that.
  if (!isInviteToken(token)) {
    if (done) done(1001, GroupJoinPreview{});
    return;
  }
  api.request("GET", QStringLiteral("/v1/groups/join-preview?link_token=") + restQueryValue(token), QByteArray(),
              guarded(context, [done = std::move(done)](const ApiResult& result) {
                if (!done) return;
                if (!result.ok()) {
                  done(result.resultCode(), GroupJoinPreview{});
                  return;
                }
                const auto preview = parseGroupJoinPreview(result.data);
                if (!preview) {
                  done(1003, GroupJoinPreview{});
                  return;
                }
                done(0, *preview);
              }));
}

// As in previewGroupJoin, a token that fails the test is answered immediately and nothing is sent.
void joinGroupByLink(ApiClient& api, const QString& token, QObject* context,
                     std::function<void(int, const GroupJoinResult&)> done) {
  if (!isInviteToken(token)) {
    if (done) done(1001, GroupJoinResult{});
    return;
  }
  QJsonObject body;
  body.insert(QStringLiteral("link_token"), token);
  api.request("POST", QStringLiteral("/v1/groups/join"), QJsonDocument(body).toJson(QJsonDocument::Compact),
              guarded(context, [done = std::move(done)](const ApiResult& result) {
                if (!done) return;
                if (!result.ok()) {
                  done(result.resultCode(), GroupJoinResult{});
                  return;
                }
                const QJsonObject object = QJsonDocument::fromJson(result.data).object();
                GroupJoinResult joined;
                joined.status = object.value(QStringLiteral("status")).toString();
                joined.groupId = idText(object.value(QStringLiteral("group_id")));
                const bool known = joined.status == QLatin1String("joined") || joined.status == QLatin1String("pending");
                // Code 0 also covers "pending", where the user is not in the group yet, so callers
                // have to look at the status. An unknown status or a missing group id gives 1003,
                // with the record still passed on as read.
                done(known && !joined.groupId.isEmpty() ? 0 : 1003, joined);
              }));
}

}  // namespace pellumo::desktop
