// On-demand loading of TitleCache: group member lists and single users.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <memory>

#include "desktop/directory/directory_text.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/api_client.h"
#include "desktop/host/rest_path.h"

namespace pellumo::desktop {
namespace {

// Fetches what the cache lacks from the server on demand, by two routes. Whole group member lists
// pass through a queue that allows a limited number of requests at once, are parsed apart from the
// cache and then moved into it, while single users are asked for directly, up to a limit per call.
// Sets of ids under way, fetched or failed keep the same thing from being asked twice. Each answer
// first checks that the cache still exists and is of the same generation, and list answers also
// compare the refresh epoch.
bool succeeded(const ApiResult& reply) { return !reply.networkError && reply.code == 0; }

bool isGroupConvId(const QString& convId) { return convId.startsWith(QLatin1String("g_")); }

std::vector<std::string> utf8List(const QStringList& texts) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(texts.size()));
  for (const QString& text : texts) out.push_back(utf8Text(text));
  return out;
}

// Malformed JSON or a missing "members" array gives an empty list, not an error. Entries without a
// user id are dropped, and a role that is missing or not a number becomes 0. Order and repeated
// ids stay as sent.
QList<TitleCache::CachedMember> parseMembers(const QByteArray& data) {
  QList<TitleCache::CachedMember> members;
  const QJsonArray items = QJsonDocument::fromJson(data).object().value(QStringLiteral("members")).toArray();
  for (const QJsonValue& value : items) {
    const QJsonObject item = value.toObject();
    const QString userId = jsonIdText(item.value(QStringLiteral("user_id")));
    if (userId.isEmpty()) continue;
    members.append(TitleCache::CachedMember{userId, item.value(QStringLiteral("role")).toInt()});
  }
  return members;
}

// A member list as read: the group nicknames in a book of its own, and the members with their roles.
struct MemberListRead {
  TitleBook book;
  QList<TitleCache::CachedMember> members;
};

// Reads the same bytes twice, for nicknames and for roles. It fills only its own object, never the
// cache, which is what lets it run on a worker.
std::shared_ptr<MemberListRead> readMemberList(const QString& convId, const QByteArray& data) {
  auto read = std::make_shared<MemberListRead>();
  (void)read->book.loadGroupMembers(utf8Text(convId), std::string_view(data.constData(), size_t(data.size())));
  read->members = parseMembers(data);
  return read;
}

}  // namespace

void TitleCache::ensurePeerNames(const QStringList& ids) {
  std::vector<std::string> wanted;
  for (const QString& id : ids) {
    if (id.startsWith(QLatin1String("g_")) || id.startsWith(QLatin1String("c_"))) continue;
    // An "s_" id is turned into its peer through the book, and any other id that gets here is
    // taken as a user id itself. A peer the book can't tell comes back empty and is skipped below.
    const QString candidate =
        id.startsWith(QLatin1String("s_")) ? fromUtf8Text(book_.peerOf(utf8Text(id))) : id;
    if (candidate.isEmpty()) continue;
    if (!myUserId_.isEmpty() && candidate == myUserId_) continue;
    if (knowsUser(candidate)) continue;
    wanted.push_back(utf8Text(candidate));
  }
  ensureUsers(wanted);
}

// Works in two stages: until the group's list is marked fetched, only the list is queued, behind
// those already waiting. After that, members still unnamed are asked for one by one. A failed list
// is marked fetched too, so this second stage also covers that case.
void TitleCache::ensureMemberNames(const QString& convId, const QStringList& userIds) {
  if (isGroupConvId(convId) && !memberListsFetched_.contains(convId)) {
    // The names arrive with the member list.
    queueMemberList(convId, false);
    return;
  }
  ensureUsers(book_.unnamedMembers(utf8Text(convId), utf8List(userIds)));
}

void TitleCache::fetchUnnamedPeers(const QStringList& convIds) {
  ensureUsers(book_.unnamedPeers(utf8List(convIds)));
}

// Gathers all pairs into one call, so the limit in ensureUsers applies to their sum and not to
// each pair. A user unnamed in two groups may be listed twice; the in-flight set drops the second.
void TitleCache::fetchUnnamedMembers(const QList<QPair<QString, QString>>& pairs) {
  std::vector<std::string> wanted;
  for (const auto& [convId, userId] : pairs) {
    const std::vector<std::string> unnamed = book_.unnamedMembers(utf8Text(convId), {utf8Text(userId)});
    wanted.insert(wanted.end(), unnamed.begin(), unnamed.end());
  }
  ensureUsers(wanted);
}

void TitleCache::ensureGroupMembers(const QString& convId) {
  if (!isGroupConvId(convId)) return;
  if (memberListsFetched_.contains(convId)) return;
  queueMemberList(convId, true);
}

// Unlike ensureGroupMembers, this asks again for a list already fetched. Only a request still out,
// or a place already at the front, makes it do nothing.
void TitleCache::fetchGroupMembers(const QString& convId) { queueMemberList(convId, true); }

// memberListsInFlight_ holds lists waiting or sent, memberListsSent_ only the sent ones. An urgent
// call for a waiting list puts it in front without removing its old entry: with A, B, C waiting,
// asking for C gives C, A, B, C.
void TitleCache::queueMemberList(const QString& convId, bool first) {
  if (memberListsSent_.contains(convId)) return;
  if (memberListsInFlight_.contains(convId)) {
    if (!first || (!memberListQueue_.empty() && memberListQueue_.front() == convId)) return;
  }
  memberListsInFlight_.insert(convId);
  if (first) {
    memberListQueue_.push_front(convId);
  } else {
    memberListQueue_.push_back(convId);
  }
  sendQueuedMemberLists();
}

void TitleCache::sendQueuedMemberLists() {
  while (memberListRequests_ < kMemberListsAtOnce && !memberListQueue_.empty()) {
    const QString convId = memberListQueue_.front();
    memberListQueue_.pop_front();
    // Drops the leftover entry of a list moved to the front, which by now is either sent or
    // already answered.
    if (!memberListsInFlight_.contains(convId) || memberListsSent_.contains(convId)) continue;
    sendMemberList(convId);
  }
}

// The lists stay in memberListsInFlight_, or the send loop would skip them. memberListRequests_
// isn't lowered, because the old requests still hold their places until their answers come.
void TitleCache::requeueSentMemberLists() {
  for (const QString& convId : std::as_const(memberListsSent_)) memberListQueue_.push_front(convId);
  memberListsSent_.clear();
  sendQueuedMemberLists();
}

void TitleCache::sendMemberList(const QString& convId) {
  memberListsSent_.insert(convId);
  ++memberListRequests_;
  // Cuts the "g_" prefix: "g_42" asks for group 42.
  const QString path = QStringLiteral("/v1/groups/") + restPathSegment(convId.mid(2)) + QStringLiteral("/members");
  const QPointer<TitleCache> self(this);
  const quint64 generation = generation_;
  const quint64 epoch = refreshEpoch_;
  // Taken over on the GUI thread: the request's place goes to the next waiting list, and the
  // answer counts unless the cache was refreshed meanwhile (then the group was queued again).
  auto apply = [self, convId, generation, epoch](const std::shared_ptr<MemberListRead>& read) {
    if (self.isNull() || self->generation_ != generation) return;
    TitleCache& cache = *self;
    // The request has ended whatever its epoch, so its place is freed before the epoch is
    // compared.
    --cache.memberListRequests_;
    if (cache.refreshEpoch_ == epoch) {
      cache.memberListsSent_.remove(convId);
      cache.memberListsInFlight_.remove(convId);
      // Reached with a null read after a failure as well: ensureGroupMembers then won't ask again,
      // and the members and nicknames held before stay.
      cache.memberListsFetched_.insert(convId);
      if (read) {
        const std::string groupId = utf8Text(convId);
        auto nicknames = read->book.groupNicknames.find(groupId);
        if (nicknames != read->book.groupNicknames.end()) {
          cache.book_.groupNicknames[groupId] = std::move(nicknames->second);
        }
        auto listed = read->book.listedNicknames.find(groupId);
        if (listed != read->book.listedNicknames.end()) {
          cache.book_.listedNicknames[groupId] = std::move(listed->second);
        }
        cache.groupMembers_.insert(convId, std::move(read->members));
      }
    }
    // Sent before the signal, whose handlers may ask for more lists.
    cache.sendQueuedMemberLists();
    if (cache.refreshEpoch_ == epoch) emit cache.changed();
  };
  // 100,000 members are some 10 MB, and each of the two readings takes over a tenth of a second: a
  // long list is read where the client decodes the answer, on a worker.
  api_.requestRead<std::shared_ptr<MemberListRead>>(
      "GET", path, QByteArray(), {},
      [convId](const ApiResult& reply) { return readMemberList(convId, reply.data); },
      [self, generation, epoch, apply](const ApiResult& reply, std::shared_ptr<MemberListRead> read) {
        if (self.isNull() || self->generation_ != generation) return;
        // An answer outlived by a refresh is not taken, only its place given on.
        if (!succeeded(reply) || self->refreshEpoch_ != epoch) {
          apply(nullptr);
          return;
        }
        apply(std::move(read));
      });
}

// Doesn't check whether a user is already known; callers pass only ids they want. Skipped ids
// don't count towards the limit. Were it 2, the new ids a, a, b, c would send a and b, skip the
// second a as in flight, and stop at c, raising callsLeavingUsers_ once however many remain.
void TitleCache::ensureUsers(const std::vector<std::string>& userIds) {
  int started = 0;
  for (const std::string& raw : userIds) {
    const QString userId = fromUtf8Text(raw);
    // An empty id would ask "/v1/users/", which is no user's record.
    if (userId.isEmpty()) continue;
    if (usersInFlight_.contains(userId) || failedUsers_.contains(userId)) continue;
    if (started >= kUserFetchLimit) {  // the rest waits for a later call
      ++callsLeavingUsers_;
      break;
    }
    fetchUser(userId);
    ++started;
  }
}

void TitleCache::fetchUser(const QString& userId) {
  usersInFlight_.insert(userId);
  const QPointer<TitleCache> self(this);
  const quint64 generation = generation_;
  api_.request("GET", QStringLiteral("/v1/users/") + restPathSegment(userId), QByteArray(),
               [self, userId, generation](const ApiResult& reply) {
                 if (self.isNull() || self->generation_ != generation) return;
                 TitleCache& cache = *self;
                 cache.usersInFlight_.remove(userId);
                 if (!succeeded(reply)) {
                   // ensureUsers passes over ids in this set, so a failed user isn't asked for
                   // again while it stays there.
                   cache.failedUsers_.insert(userId);
                   return;
                 }
                 const QString avatar =
                     jsonIdText(QJsonDocument::fromJson(reply.data).object().value(QStringLiteral("avatar_file_id")));
                 const auto held = cache.userAvatars_.constFind(userId);
                 // Compared before the insert overwrites the old value. A first answer counts as a
                 // change even when its avatar is empty.
                 const bool avatarChanged = held == cache.userAvatars_.constEnd() || *held != avatar;
                 cache.userAvatars_.insert(userId, avatar);
                 if (cache.book_.loadUser(reply.data.toStdString())) {
                   emit cache.changed();
                   return;
                 }
                 // The request succeeded but the book reported nothing loaded, so the id is also
                 // held back from further asking. The avatar is kept, and listeners are told only
                 // if it changed.
                 cache.failedUsers_.insert(userId);
                 if (avatarChanged) emit cache.changed();
               });
}

}  // namespace pellumo::desktop
