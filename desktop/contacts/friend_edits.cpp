/*
 * Turns friend and block list edits into REST requests and hands the caller one result code. The
 * friend edits share one helper that refuses an empty id and builds the path; it and the block
 * edits pass through a second helper that ties the reply to the context object. Reading the block
 * list has its own path, since its answer is decoded before the callback runs. The text rules for
 * remarks and tags are checked here too, without any request.
 */
#include "desktop/contacts/friend_edits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/rest_path.h"

namespace pellumo::desktop {
namespace {

// A surrogate pair counts once and a lone surrogate also counts as one: "a" followed by one emoji
// has size 3 but gives 2.
int codePoints(const QString& text) {
  int count = 0;
  for (int i = 0; i < text.size(); ++i) {
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

// Sends with the context held weakly; a null or destroyed context drops the reply.
void sendGuarded(ApiClient& api, const QByteArray& method, const QString& path, const QByteArray& body,
                 QObject* context, FriendEditDone done) {
  const bool hadContext = context != nullptr;
  QPointer<QObject> guard(context);
  api.request(method, path, body, [hadContext, guard, done = std::move(done)](const ApiResult& result) {
    if (!hadContext || guard == nullptr || !done) return;
    done(result.resultCode());
  });
}

// The four friend edits: PATCH or DELETE of one friend. An empty object sends no body at all.
void send(ApiClient& api, const QByteArray& method, const QString& friendId, const QJsonObject& body,
          QObject* context, FriendEditDone done) {
  if (friendId.isEmpty()) {
    // "/v1/friends/" alone would name the whole friend list.
    if (done) done(1001);
    return;
  }
  const QByteArray bytes = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
  sendGuarded(api, method, QStringLiteral("/v1/friends/") + restPathSegment(friendId), bytes, context,
              std::move(done));
}

// The pattern is compiled on the first call and shared by later ones.
const QRegularExpression& tagSeparators() {
  static const QRegularExpression pattern(QStringLiteral("[,，、;；]"));
  return pattern;
}

}  // namespace

// The trimmed text is both measured and sent, so outer spaces don't use up the limit: 64 emoji
// pass although they take 128 UTF-16 units. An empty remark still goes out, as an empty string
// under "remark".
void setFriendRemark(ApiClient& api, const QString& friendId, const QString& remark, QObject* context,
                     FriendEditDone done) {
  const QString trimmed = remark.trimmed();
  if (codePoints(trimmed) > kRemarkMaxCodePoints) {
    if (done) done(1001);
    return;
  }
  send(api, "PATCH", friendId, QJsonObject{{QStringLiteral("remark"), trimmed}}, context, std::move(done));
}

void setFriendStar(ApiClient& api, const QString& friendId, bool star, QObject* context, FriendEditDone done) {
  send(api, "PATCH", friendId, QJsonObject{{QStringLiteral("star"), star}}, context, std::move(done));
}

// The list is sent whole, so a caller adding one tag must pass the existing ones with it. An empty
// list still sends a body, because the object holds the "tags" key.
void setFriendTags(ApiClient& api, const QString& friendId, const QStringList& tags, QObject* context,
                   FriendEditDone done) {
  send(api, "PATCH", friendId, QJsonObject{{QStringLiteral("tags"), QJsonArray::fromStringList(tags)}}, context,
       std::move(done));
}

void deleteFriend(ApiClient& api, const QString& friendId, QObject* context, FriendEditDone done) {
  send(api, "DELETE", friendId, QJsonObject(), context, std::move(done));
}

void blockUser(ApiClient& api, const QString& userId, QObject* context, FriendEditDone done) {
  const QJsonObject body{{QStringLiteral("user_id"), userId}};
  sendGuarded(api, "POST", QStringLiteral("/v1/blocks"), QJsonDocument(body).toJson(QJsonDocument::Compact), context,
              std::move(done));
}

void unblockUser(ApiClient& api, const QString& userId, QObject* context, FriendEditDone done) {
  if (userId.isEmpty()) {
    // "/v1/blocks/" alone would name the whole block list.
    if (done) done(1001);
    return;
  }
  sendGuarded(api, "DELETE", QStringLiteral("/v1/blocks/") + restPathSegment(userId), QByteArray(), context,
              std::move(done));
}

void loadBlockedUsers(ApiClient& api, QObject* context,
                      std::function<void(int code, const QList<QString>& ids)> done) {
  const bool hadContext = context != nullptr;
  QPointer<QObject> guard(context);
  // A list of any length is read where the answer is decoded, off the GUI thread when it is large.
  api.requestRead<QList<QString>>(
      "GET", QStringLiteral("/v1/blocks"), QByteArray(), {},
      [](const ApiResult& result) {
        QList<QString> ids;
        const QJsonArray list = result.dataObject().value(QLatin1String("user_ids")).toArray();
        ids.reserve(list.size());
        // An entry that is not a string becomes an empty id instead of being skipped, so the
        // result is as long as the server's array.
        for (const QJsonValue& value : list) ids.append(value.isString() ? value.toString() : QString());
        return ids;
      },
      [hadContext, guard, done = std::move(done)](const ApiResult& result, const QList<QString>& ids) {
        if (!hadContext || guard == nullptr || !done) return;
        if (!result.ok()) {
          done(result.resultCode(), {});
          return;
        }
        done(0, ids);
      });
}

bool fitsNameLimit(const QString& text) { return codePoints(text.trimmed()) <= kRemarkMaxCodePoints; }

// "a, b;;a" is cut into "a", " b", "" and "a", keeps "a" and "b", and returns true. Repeats are
// compared with case, so "Work" and "work" are two tags.
bool splitTags(const QString& text, QStringList& out) {
  QStringList kept;
  bool ok = true;
  for (const QString& piece : text.split(tagSeparators())) {
    const QString tag = piece.trimmed();
    if (tag.isEmpty() || kept.contains(tag)) continue;
    kept.append(tag);
    // A tag that is too long is kept and the loop goes on, so the caller gets the full list even
    // when the answer is false. The length is in UTF-16 units, unlike the remark limit: nine emoji
    // make 18 and fail.
    if (tag.size() > kTagMaxUnits) ok = false;
  }
  if (kept.size() > kMaxTags) ok = false;
  out = kept;
  return ok;
}

}  // namespace pellumo::desktop
