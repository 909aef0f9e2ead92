/*
 * Keeps one group's information, members and pending join requests in step with the server and
 * sends changes to it. A load sends the info and member requests side by side; join requests
 * follow only after an info reply is accepted, because the user's role in it decides whether to
 * ask for them. Each of the three has its own generation counter, and a reply that is not the
 * newest of its kind is dropped. Changes never edit the held state: a successful one, other than
 * leaving or dissolving, starts a new load, and the replies to that load update the state and emit
 * the signals.
 */
#include "desktop/groups/group_manager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <memory>

#include "desktop/host/account_id.h"
#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/request_options.h"
#include "desktop/host/rest_path.h"

namespace pellumo::desktop {
namespace {

constexpr int kGone = 4001;
constexpr int kNotMember = 4002;
constexpr int kRefused = 1001;
constexpr int kUnusable = 1003;

// An empty object becomes no body at all rather than "{}", so removing, leaving and dissolving are
// sent without one.
QByteArray compact(const QJsonObject& body) {
  return body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
}

bool isUserId(const QString& id) { return isAccountId(id.toStdString()); }

// A member answer read, with every user id's first row.
struct ReadMembers {
  QList<GroupMember> members;
  QHash<QString, qsizetype> index;
  bool ok = false;
};

// Runs in the decode step, so it works on the reply bytes alone and must not touch the manager.
// Building the index here leaves only moves for applyMembers.
ReadMembers readMembers(const QByteArray& data) {
  ReadMembers read;
  read.members = parseGroupMembers(data, &read.ok);
  read.index.reserve(read.members.size());
  for (qsizetype i = 0; i < read.members.size(); ++i) {
    const QString& id = read.members.at(i).userId;
    // QHash::insert would overwrite, so the check keeps the first row of a repeated id: for a, b,
    // a the index holds a at 0 and b at 1.
    if (!read.index.contains(id)) read.index.insert(id, i);
  }
  return read;
}

// A join-request answer read, within the number asked for.
struct ReadJoinRequests {
  QList<GroupJoinRequest> requests;
  bool ok = false;
};

}  // namespace

// groupId_ is computed from the member convId_, not from the parameter, which has been moved from
// by then. This needs convId_ to stay declared before groupId_.
GroupManager::GroupManager(ApiClient& api, QString convId, QString myUserId, QObject* parent)
    : QObject(parent), api_(api), convId_(std::move(convId)), groupId_(groupIdOf(convId_)),
      myUserId_(std::move(myUserId)) {}

// The index holds row numbers into members_, so the two must be replaced together. The returned
// pointer points into that list: do not keep it past the next accepted member load.
const GroupMember* GroupManager::member(const QString& userId) const {
  const auto found = memberIndex_.constFind(userId);
  return found == memberIndex_.constEnd() ? nullptr : &members_.at(*found);
}

void GroupManager::load() {
  // Raised before the request goes out, so an info request still on its way is outdated from here
  // on. The member request has its own counter, and the two replies may come in either order.
  const quint64 infoGeneration = ++infoGeneration_;
  if (groupId_.isEmpty()) {
    ++memberGeneration_;
    // Not a group conversation id: nothing to ask the server about.
    emit loadFailed(kRefused);
    return;
  }
  QPointer<GroupManager> self(this);
  api_.request("GET", groupPath(groupId_), QByteArray(), [self, infoGeneration](const ApiResult& result) {
    if (!self || self->infoGeneration_ != infoGeneration) return;
    self->onInfoReply(result);
  });
  loadMembers();
}

void GroupManager::loadMembers() {
  const quint64 memberGeneration = ++memberGeneration_;
  if (groupId_.isEmpty()) return;
  QPointer<GroupManager> self(this);
  // A long list is read where the client decodes the answer, on a worker, and taken over in one step.
  api_.requestRead<ReadMembers>(
      "GET", groupPath(groupId_) + QStringLiteral("/members"), QByteArray(), {},
      [](const ApiResult& result) { return readMembers(result.data); },
      [self, memberGeneration](const ApiResult& result, ReadMembers read) {
        if (!self || self->memberGeneration_ != memberGeneration) return;
        if (!result.ok()) {
          self->applyMembers(memberGeneration, {}, {}, false, result.resultCode());
          return;
        }
        // Here the request itself succeeded, so the only failure left is an unreadable body.
        // applyMembers uses the code only when read.ok is false.
        self->applyMembers(memberGeneration, std::move(read.members), std::move(read.index), read.ok, kUnusable);
      });
}

void GroupManager::applyMembers(quint64 generation, QList<GroupMember> members, QHash<QString, qsizetype> index,
                                bool ok, int code) {
  if (generation != memberGeneration_) return;
  if (!ok) {
    // A failure records its code but leaves the members, the index and membersLoaded_ alone, so
    // the last good list stays on show.
    membersFailure_ = code;
    emit changed();
    return;
  }
  members_ = std::move(members);
  memberIndex_ = std::move(index);
  membersLoaded_ = true;
  membersFailure_ = 0;
  emit changed();
}

void GroupManager::onInfoReply(const ApiResult& result) {
  if (result.networkError) {
    emit loadFailed(-1);
    return;
  }
  // Both codes end in the gone signal instead of a load failure, and info_ keeps its last value.
  if (result.code == kGone || result.code == kNotMember) {
    emit gone();
    return;
  }
  if (result.code != 0) {
    emit loadFailed(result.code);
    return;
  }
  bool ok = false;
  GroupInfo info = parseGroupInfo(result.data, &ok);
  // A reply about another conversation counts as unreadable. info_ is replaced only after this
  // check, so a bad reply leaves the old information in place.
  if (!ok || info.convId != convId_) {
    emit loadFailed(kUnusable);
    return;
  }
  info_ = std::move(info);
  // Must come after info_ is set, because it reads the new role from there.
  loadJoinRequests();
  emit changed();
}

void GroupManager::loadJoinRequests() {
  // Raised even when no request follows: an answer asked for while the user was still a manager
  // must not refill the list that is cleared below.
  const quint64 generation = ++joinGeneration_;
  if (!isManagerRole(info_.myRole) || groupId_.isEmpty()) {
    // With nothing held there is nothing to clear, so a plain member's load causes no extra
    // changed signal.
    if (joinRequests_.isEmpty() && joinRequestsFailure_ == 0) return;
    joinRequests_.clear();
    joinRequestsFailure_ = 0;
    emit changed();
    return;
  }
  QPointer<GroupManager> self(this);
  const QString path = groupPath(groupId_) + QStringLiteral("/join-requests?status=pending&limit=") +
                       QString::number(kJoinRequestLimit);
  // The server may send far more than it was asked for: the answer is read where it is decoded, on a
  // worker for a long one, and only the requests asked for are kept.
  api_.requestRead<ReadJoinRequests>(
      "GET", path, QByteArray(), {},
      [](const ApiResult& result) {
        ReadJoinRequests read;
        read.requests = parseJoinRequests(result.data, &read.ok, kJoinRequestLimit);
        return read;
      },
      [self, generation](const ApiResult& result, ReadJoinRequests read) {
        if (!self || self->joinGeneration_ != generation) return;
        if (!result.ok() || !read.ok) {
          // A failed request reports its own code, an answered but unreadable one 1003. The
          // requests held before stay in both cases.
          self->joinRequestsFailure_ = result.ok() ? kUnusable : result.resultCode();
          emit self->changed();
          return;
        }
        self->joinRequests_ = std::move(read.requests);
        self->joinRequestsFailure_ = 0;
        emit self->changed();
      });
}

void GroupManager::onEvent(const QString& type) {
  // Each event in a burst starts its own load; the counters let only the newest replies through.
  if (type.startsWith(QLatin1String("group_"))) load();
}

void GroupManager::addMembers(const QStringList& userIds, AddDone done) {
  if (userIds.isEmpty() || groupId_.isEmpty()) {
    if (done) done(kRefused, 0, 0);
    return;
  }
  QJsonArray ids;
  for (const QString& id : userIds) ids.append(id);
  const QJsonObject body{{QStringLiteral("user_ids"), ids}};
  QPointer<GroupManager> self(this);
  api_.request("POST", groupPath(groupId_) + QStringLiteral("/members"), compact(body),
               [self, done = std::move(done)](const ApiResult& result) {
                 if (!self) return;
                 const int code = result.resultCode();
                 if (code != 0) {
                   if (done) done(code, 0, 0);
                   return;
                 }
                 // done does not wait for this reload, so the held lists may still be the old ones
                 // when it runs.
                 self->load();
                 const QJsonObject data = QJsonDocument::fromJson(result.data).object();
                 if (done) {
                   // A count that is absent or not a number is reported as 0.
                   done(0, data.value(QLatin1String("added")).toInt(0), data.value(QLatin1String("pending")).toInt(0));
                 }
               });
}

void GroupManager::handleJoinRequest(const QString& requestId, bool accept, Done done) {
  if (groupId_.isEmpty() || requestId.isEmpty()) {
    if (done) done(kRefused);
    return;
  }
  const QString path = groupPath(groupId_) + QStringLiteral("/join-requests/") + restPathSegment(requestId) +
                       (accept ? QStringLiteral("/accept") : QStringLiteral("/reject"));
  QPointer<GroupManager> self(this);
  api_.request("POST", path, QByteArray(), [self, done = std::move(done)](const ApiResult& result) {
    if (!self) return;
    const int code = result.resultCode();
    // Success reloads the whole group, as accepting may change the members too. Another server
    // code refreshes only the requests, and a network failure refreshes nothing.
    if (code == 0) {
      self->load();
    } else if (code != -1) {
      // Another admin may have handled it already: show the list as it is now.
      self->loadJoinRequests();
    }
    if (done) done(code);
  });
}

void GroupManager::setField(const QString& field, const QString& value, Done done) {
  // The notice has a path of its own, so it is refused here even when its text would pass the
  // check; setNotice sends it.
  if (field == QLatin1String("notice") || !validateGroupField(field, value).isEmpty()) {
    if (done) done(kRefused);
    return;
  }
  mutate("PATCH", groupPath(groupId_), QJsonObject{{field, value.trimmed()}}, std::move(done));
}

void GroupManager::setMyNickname(const QString& text, Done done) {
  // A count of 32 passes and 33 is refused. There is no lower bound, so an empty text is sent as
  // an empty string.
  if (trimmedCodePoints(text) > kNicknameLimit) {
    if (done) done(kRefused);
    return;
  }
  writeMember(myUserId_, QJsonObject{{QStringLiteral("group_nickname"), text.trimmed()}}, std::move(done));
}

void GroupManager::setMyRemark(const QString& text, Done done) {
  if (trimmedCodePoints(text) > kNicknameLimit) {
    if (done) done(kRefused);
    return;
  }
  // Written to the user's own member entry, like the nickname, but under another field; each call
  // sends only its own field and leaves the other out.
  writeMember(myUserId_, QJsonObject{{QStringLiteral("group_remark"), text.trimmed()}}, std::move(done));
}

void GroupManager::setAvatar(const QString& fileId, Done done) {
  mutate("PATCH", groupPath(groupId_), QJsonObject{{QStringLiteral("avatar_file_id"), fileId}}, std::move(done));
}

void GroupManager::setAvatarVideo(const QString& fileId, Done done) {
  // The one change with a time limit of its own, 30000 ms; the others pass 0 in the options.
  mutate("PATCH", groupPath(groupId_), QJsonObject{{QStringLiteral("avatar_video_file_id"), fileId}},
         std::move(done), kAvatarVideoTimeoutMs);
}

void GroupManager::setNotice(const QString& text, Done done) {
  if (!validateGroupField(QStringLiteral("notice"), text).isEmpty()) {
    if (done) done(kRefused);
    return;
  }
  mutate("PUT", groupPath(groupId_) + QStringLiteral("/notice"), QJsonObject{{QStringLiteral("notice"), text.trimmed()}},
         std::move(done));
}

void GroupManager::setNoticeScroll(bool on, Done done) {
  // Shares its path with setNotice, but the body carries only the switch and not the text.
  mutate("PUT", groupPath(groupId_) + QStringLiteral("/notice"), QJsonObject{{QStringLiteral("notice_scroll"), on}},
         std::move(done));
}

void GroupManager::setSetting(const QString& key, bool on, Done done) {
  // The key becomes the JSON field name as given, with no check here. Switching off sends an
  // explicit false.
  mutate("PUT", groupPath(groupId_) + QStringLiteral("/settings"), QJsonObject{{key, on}}, std::move(done));
}

void GroupManager::setAdmin(const QString& userId, bool admin, Done done) {
  writeMember(userId, QJsonObject{{QStringLiteral("role"), admin ? 1 : 0}}, std::move(done));
}

void GroupManager::setMemberMute(const QString& userId, qint64 untilMs, Done done) {
  writeMember(userId, QJsonObject{{QStringLiteral("mute_until_ms"), untilMs}}, std::move(done));
}

void GroupManager::removeMember(const QString& userId, Done done) {
  // Checked here because the id becomes part of a DELETE path, and this call does not pass through
  // writeMember, which checks ids for the PATCH calls.
  if (!isUserId(userId)) {
    if (done) done(kRefused);
    return;
  }
  mutate("DELETE", memberPath(userId), QJsonObject(), std::move(done));
}

void GroupManager::leave(Done done) {
  // Ownership is judged by the role in the last accepted info reply. Others leave by deleting
  // their own member entry, the same request that removeMember sends for someone else.
  if (info_.myRole == GroupRoleOwner || !isUserId(myUserId_)) {
    if (done) done(kRefused);
    return;
  }
  mutate("DELETE", memberPath(myUserId_), QJsonObject(), std::move(done), 0, false);
}

void GroupManager::transferOwner(const QString& userId, Done done) {
  if (!isUserId(userId)) {
    if (done) done(kRefused);
    return;
  }
  // The reload after a success brings the user's new role, and loadJoinRequests then decides by
  // that role whether to ask or to clear.
  mutate("PUT", groupPath(groupId_) + QStringLiteral("/owner"), QJsonObject{{QStringLiteral("user_id"), userId}},
         std::move(done));
}

void GroupManager::dissolve(Done done) {
  // No role is checked before sending, so a refusal arrives as the server's code through done.
  mutate("POST", groupPath(groupId_) + QStringLiteral("/dissolve"), QJsonObject(), std::move(done), 0, false);
}

QString GroupManager::memberPath(const QString& userId) const {
  return groupPath(groupId_) + QStringLiteral("/members/") + restPathSegment(userId);
}

void GroupManager::writeMember(const QString& userId, const QJsonObject& body, Done done) {
  // Member ids come from the server or the session: only account ids name a member.
  if (!isUserId(userId)) {
    if (done) done(kRefused);
    return;
  }
  mutate("PATCH", memberPath(userId), body, std::move(done));
}

void GroupManager::mutate(const QByteArray& method, const QString& path, const QJsonObject& body, Done done,
                          int timeoutMs, bool reloadAfter) {
  // Callers build their paths before this check, so a path made from an empty group id is dropped
  // here and never sent.
  if (groupId_.isEmpty()) {
    if (done) done(kRefused);
    return;
  }
  RequestOptions options;
  options.timeoutMs = timeoutMs;
  QPointer<GroupManager> self(this);
  api_.requestWithOptions(method, path, compact(body), options,
                          [self, reloadAfter, done = std::move(done)](const ApiResult& result) {
                            // done is not called once the manager is destroyed, so callers must
                            // not depend on it for their own cleanup.
                            if (!self) return;
                            const int code = result.resultCode();
                            // The reload starts before done runs, so a done that destroys the
                            // manager is the last step and nothing touches self after it.
                            if (code == 0 && reloadAfter) self->load();
                            if (done) done(code);
                          });
}

}  // namespace pellumo::desktop
