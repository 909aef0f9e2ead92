/*
 * Keeps the active call of each group, the ringing invitation and the joined call in step with the
 * server. Answers and pushes are decoded into a GroupCallInfo; storeGroupCall files it by group,
 * and applyCall also matches it by call id against the ringing and joined calls. An answer can
 * arrive after the state it was asked for is gone, so requests that change state capture a counter
 * and drop the answer once it has moved on. Pushes wait in a queue, so a long one decoded on a
 * worker still takes effect before later short ones.
 */
#include "desktop/calls/group_calls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "desktop/calls/call_json.h"
#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/rest_path.h"
#include "desktop/host/thread_pool_job.h"

namespace pellumo::desktop {

using calls::jsonIdList;
using calls::jsonIdString;
using calls::jsonInt64;
namespace {

constexpr int kKeepaliveMs = 15000;
constexpr int kMaxIdsPerRequest = 100;

// Broken JSON or a top-level array gives an empty object, so readers meet missing fields and need
// no error path.
QJsonObject objectOf(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

QJsonArray idArray(const QList<QString>& ids) {
  QJsonArray array;
  for (const QString& id : ids.mid(0, kMaxIdsPerRequest)) array.append(id);
  return array;
}

// What the program keeps of an answer about a call, read where the answer is decoded: off the GUI
// thread when it is long (a call listing members by the thousand).
struct CallAnswer {
  std::optional<GroupCallInfo> call;
  std::optional<LiveKitAccess> access;
  QList<QString> busyIds;
};

// The reader may run off the GUI thread, so it holds its own copy of the user id and touches no
// GroupCalls member.
std::function<CallAnswer(const ApiResult&)> callAnswerReader(const QString& userId) {
  return [userId](const ApiResult& result) {
    const QJsonObject data = objectOf(result.data);
    return CallAnswer{GroupCallInfo::fromJson(data.value(QStringLiteral("call")).toObject(), userId),
                      LiveKitAccess::fromJson(data.value(QStringLiteral("livekit")).toObject()),
                      jsonIdList(data.value(QStringLiteral("busy_ids")), GroupCallInfo::kMaxHeldMembers)};
  };
}

QString callPath(const QString& callId, const char* action) {
  return QStringLiteral("/v1/group-calls/") + restPathSegment(callId) + QLatin1Char('/') + QLatin1String(action);
}

// PushRead::read and applyPush treat whatever is neither an invite nor handled as an update, so a
// type added here needs its own branch in both.
bool isCallPush(const QString& type) {
  return type == QLatin1String("group_call_invite") || type == QLatin1String("group_call_handled") ||
         type == QLatin1String("group_call_updated");
}

}  // namespace

// What the program keeps of a push about a call, read where its payload is decoded.
struct GroupCalls::PushRead {
  QString type;
  std::optional<GroupCallInfo> call;
  QString inviterId;
  QString callId;  // of a handled call
  QString state;   // of a handled call
  // Set on the GUI thread after read() has finished; until then the other results may still be
  // being written by a worker.
  bool ready = false;

  void read(const QByteArray& payload, const QString& userId) {
    const QJsonObject json = objectOf(payload);
    if (type == QLatin1String("group_call_invite")) {
      call = GroupCallInfo::fromJson(json.value(QStringLiteral("call")).toObject(), userId);
      inviterId = jsonIdString(json.value(QStringLiteral("inviter_id")));
    } else if (type == QLatin1String("group_call_handled")) {
      callId = jsonIdString(json.value(QStringLiteral("call_id")));
      state = json.value(QStringLiteral("state")).toString();
    } else {
      // An update's payload is the call itself, while an invite nests it under "call".
      call = GroupCallInfo::fromJson(json, userId);
    }
  }
};

GroupCalls::GroupCalls(ApiClient& api, QString myUserId, QObject* parent)
    : QObject(parent), api_(api), myUserId_(std::move(myUserId)), decodeRunner_(runInThreadPool) {
  // Single shot, so the wait runs from the last answer and a slow server never has two keepalives
  // of one call in flight.
  keepaliveTimer_.setSingleShot(true);
  keepaliveTimer_.setInterval(kKeepaliveMs);
  connect(&keepaliveTimer_, &QTimer::timeout, this, &GroupCalls::keepalive);
}

GroupCalls::~GroupCalls() = default;

void GroupCalls::setKeepaliveInterval(int ms) { keepaliveTimer_.setInterval(ms); }

// The result is ignored: `answered` runs after a failed request too.
void GroupCalls::post(const QString& path, const QByteArray& body, std::function<void()> answered) {
  api_.request("POST", path, body, [answered = std::move(answered)](const ApiResult&) {
    if (answered) answered();
  });
}

std::optional<GroupCallInfo> GroupCalls::callForGroup(const QString& groupId) const {
  const auto it = knownCalls_.constFind(groupId);
  if (it == knownCalls_.constEnd()) return std::nullopt;
  return *it;
}

// ---- what is known ----

void GroupCalls::storeGroupCall(const GroupCallInfo& call) {
  // Keeps knownCalls_ free of suppressed groups, whichever answer or push brings the call.
  if (suppressedGroups_.contains(call.groupId)) return;
  if (call.state == QLatin1String("active")) {
    knownCalls_.insert(call.groupId, call);
  } else {
    knownCalls_.remove(call.groupId);
  }
  emit groupChanged(call.groupId);
}

void GroupCalls::clearRinging() {
  ringing_.reset();
  ringingInviterId_.clear();
  emit ringingChanged();
}

void GroupCalls::endCurrent() {
  keepaliveTimer_.stop();
  current_.reset();
  emit currentChanged();
}

void GroupCalls::applyCall(const GroupCallInfo& call) {
  storeGroupCall(call);
  const bool active = call.state == QLatin1String("active");
  if (ringing_ && ringing_->callId == call.callId) {
    // The ring also stops when an active call no longer lists the user as invited, for example
    // when invited goes from {A, me} to {A}.
    if (!active || !call.invited.contains(myUserId_)) clearRinging();
  }
  if (current_ && current_->callId == call.callId) {
    if (active && call.hasParticipant(myUserId_)) {
      current_ = call;
      emit currentChanged();
    } else {
      endCurrent();
    }
  }
}

// ---- joining ----

void GroupCalls::create(const QString& groupId, bool video, const QList<QString>& inviteeIds,
                        EnteredCallback callback) {
  QJsonObject body;
  body.insert(QStringLiteral("group_id"), groupId);
  body.insert(QStringLiteral("media"), video ? QStringLiteral("video") : QStringLiteral("voice"));
  body.insert(QStringLiteral("invitee_ids"), idArray(inviteeIds));
  // The id of a new call is unknown until the answer, so no push can terminate a create.
  joiningCallId_.clear();
  enter(QStringLiteral("/v1/group-calls"), body, std::move(callback));
}

void GroupCalls::join(const QString& callId, EnteredCallback callback) {
  joiningCallId_ = callId;
  joiningFromInvite_ = ringing_ && ringing_->callId == callId;
  enter(callPath(callId, "join"), QJsonObject(), std::move(callback));
}

void GroupCalls::enter(const QString& path, const QJsonObject& body, EnteredCallback callback) {
  // A newer attempt outdates the one in flight: if create takes 1 and join then takes 2, the
  // answer to 1 is dropped and its callback does not run.
  const quint64 generation = ++joinGeneration_;
  QPointer<GroupCalls> self(this);
  api_.requestRead<CallAnswer>("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), {}, callAnswerReader(myUserId_),
               [self, generation, callback = std::move(callback)](const ApiResult& result, const CallAnswer& answer) {
                 if (!self || self->joinGeneration_ != generation) return;
                 self->joiningCallId_.clear();
                 const std::optional<GroupCallInfo>& call = answer.call;
                 const std::optional<LiveKitAccess>& access = answer.access;
                 // -1 means the network failed and 1003 that a successful answer lacked the call
                 // or the access; other nonzero codes are the server's own.
                 int code = 0;
                 if (result.networkError) code = -1;
                 else if (result.code != 0) code = result.code;
                 else if (!call || !access) code = 1003;
                 if (code != 0) {
                   if (callback) callback(code, GroupCallInfo(), LiveKitAccess(), {});
                   return;
                 }
                 if (self->ringing_ && self->ringing_->callId == call->callId) self->clearRinging();
                 // A keepalive still in flight for the previous call must not end or restart
                 // anything for this one.
                 ++self->keepaliveGeneration_;
                 self->current_ = *call;
                 self->keepaliveTimer_.start();
                 self->storeGroupCall(*call);
                 emit self->currentChanged();
                 if (callback) callback(0, *call, *access, answer.busyIds);
               });
}

void GroupCalls::invite(const QList<QString>& userIds, InviteCallback callback) {
  if (!current_ || userIds.isEmpty()) {
    if (callback) callback(1001, {});
    return;
  }
  QJsonObject body;
  body.insert(QStringLiteral("user_ids"), idArray(userIds));
  // Guarded by reset only: if the user leaves meanwhile, applyCall still updates the group's call,
  // and with no joined call to match it cannot bring that one back.
  const quint64 generation = resetGeneration_;
  QPointer<GroupCalls> self(this);
  api_.requestRead<CallAnswer>("POST", callPath(current_->callId, "invite"), QJsonDocument(body).toJson(QJsonDocument::Compact), {},
               callAnswerReader(myUserId_),
               [self, generation, callback = std::move(callback)](const ApiResult& result, const CallAnswer& answer) {
                 if (!self || self->resetGeneration_ != generation) return;
                 if (answer.call) self->applyCall(*answer.call);
                 if (callback) callback(result.networkError ? -1 : result.code, answer.busyIds);
               });
}

void GroupCalls::reject(std::function<void()> answered) {
  if (!ringing_) {
    if (answered) answered();
    return;
  }
  // Copied first, because clearRinging destroys the call it comes from. The ring stops at once,
  // whatever the server answers.
  const QString callId = ringing_->callId;
  clearRinging();
  post(callPath(callId, "reject"), "{}", std::move(answered));
}

void GroupCalls::leave(std::function<void()> answered) {
  if (!current_) {
    if (answered) answered();
    return;
  }
  const QString callId = current_->callId;
  endCurrent();
  post(callPath(callId, "leave"), "{}", std::move(answered));
}

// Unlike leave, this tells the server nothing.
void GroupCalls::clearCurrent() { endCurrent(); }

// ---- keepalive ----

void GroupCalls::keepalive() {
  if (!current_) {
    keepaliveTimer_.stop();
    return;
  }
  const quint64 generation = keepaliveGeneration_;
  QPointer<GroupCalls> self(this);
  api_.requestRead<CallAnswer>("POST", callPath(current_->callId, "keepalive"), "{}", {}, callAnswerReader(myUserId_),
                               [self, generation](const ApiResult& result, const CallAnswer& answer) {
    if (!self || !self->current_ || self->keepaliveGeneration_ != generation) return;
    // A network failure counts as 0, so a lost connection does not end the call; the timer simply
    // tries again.
    const int code = result.networkError ? 0 : result.code;
    if (code == 1004) {
      self->endCurrent();
      return;
    }
    // With call A joined and a newer call B known for the group, 7003 keeps B while the other
    // three codes drop it. The ids are copied because endCurrent resets current_.
    if (code == 4001 || code == 4002 || code == 4004 || code == 7003) {
      const QString groupId = self->current_->groupId;
      const QString callId = self->current_->callId;
      const auto known = self->knownCalls_.constFind(groupId);
      // A newer call of the group stays when only this one has ended.
      if (known != self->knownCalls_.constEnd() && (code != 7003 || known->callId == callId))
        self->knownCalls_.remove(groupId);
      self->endCurrent();
      emit self->groupChanged(groupId);
      return;
    }
    // Started before applyCall, which may find the user gone and stop the timer again through
    // endCurrent.
    self->keepaliveTimer_.start();
    if (result.networkError || result.code != 0) return;
    if (answer.call) self->applyCall(*answer.call);
  });
}

// ---- the running call of a group ----

void GroupCalls::loadGroup(const QString& groupId) {
  if (suppressedGroups_.contains(groupId)) return;
  const quint64 sequence = ++loadSequence_[groupId];
  // reset() empties loadSequence_, so a new load may take number 1 again; this counter keeps an
  // older answer numbered 1 from matching it.
  const quint64 generation = resetGeneration_;
  QPointer<GroupCalls> self(this);
  api_.requestRead<CallAnswer>("GET", QStringLiteral("/v1/groups/") + restPathSegment(groupId) + QStringLiteral("/call"), {}, {},
               callAnswerReader(myUserId_),
               [self, groupId, sequence, generation](const ApiResult& result, const CallAnswer& answer) {
                 if (!self || self->resetGeneration_ != generation) return;
                 if (self->loadSequence_.value(groupId, 0) != sequence) return;
                 if (result.networkError || result.code != 0) return;
                 const std::optional<GroupCallInfo>& call = answer.call;
                 if (call) {
                   self->storeGroupCall(*call);
                   return;
                 }
                 // A successful answer without a call means none is running; a failed one,
                 // returned above, leaves the known call in place.
                 if (self->knownCalls_.remove(groupId) > 0) emit self->groupChanged(groupId);
               });
}

void GroupCalls::watchGroup(const QString& groupId, bool suppressed, bool refresh) {
  if (suppressed) {
    if (suppressedGroups_.contains(groupId)) return;
    suppressedGroups_.insert(groupId);
    // Outdates a load still in flight, so its answer cannot touch the group any more.
    ++loadSequence_[groupId];
    knownCalls_.remove(groupId);
    emit groupChanged(groupId);
    return;
  }
  // Suppressing dropped the known call, so lifting it reloads even when `refresh` is false.
  if (suppressedGroups_.remove(groupId)) {
    loadGroup(groupId);
    return;
  }
  if (refresh) loadGroup(groupId);
}

// ---- pushes ----

void GroupCalls::terminateJoin(const QString& callId) {
  if (joiningCallId_.isEmpty() || callId.isEmpty() || joiningCallId_ != callId) return;
  joiningCallId_.clear();
  // Makes enter() drop the pending answer, so its callback stays silent and joinTerminated is the
  // only word of the end.
  ++joinGeneration_;
  emit joinTerminated();
}

void GroupCalls::handlePush(const QString& type, const QByteArray& payload) {
  if (!isCallPush(type)) return;
  auto push = std::make_shared<PushRead>();
  push->type = type;
  // Queued before it is read, which fixes its place: a short push behind an unread long one is
  // ready at once but waits.
  pushes_.push_back(push);
  if (payload.size() <= ApiClient::kDecodeAwayBytes) {
    push->read(payload, myUserId_);
    push->ready = true;
    applyReadPushes();
    return;
  }
  const quint64 generation = resetGeneration_;
  runForReceiver(
      this,
      [push, payload, userId = myUserId_] {
        push->read(payload, userId);
        return push;
      },
      [this, generation](std::optional<std::shared_ptr<PushRead>> read) {
        if (!read || resetGeneration_ != generation) return;
        (*read)->ready = true;
        applyReadPushes();
      },
      decodeRunner_);
}

void GroupCalls::applyReadPushes() {
  while (!pushes_.empty() && pushes_.front()->ready) {
    const std::shared_ptr<PushRead> push = pushes_.front();
    // Removed before it is applied, since the signals may lead a slot back into handlePush or
    // reset, which change the queue.
    pushes_.pop_front();
    applyPush(*push);
  }
}

void GroupCalls::applyPush(const PushRead& push) {
  if (push.type == QLatin1String("group_call_invite")) {
    const std::optional<GroupCallInfo>& call = push.call;
    if (!call || call->state != QLatin1String("active") || !call->invited.contains(myUserId_) ||
        call->hasParticipant(myUserId_))
      return;
    storeGroupCall(*call);
    // During a call nothing rings, but the group's call has already been stored.
    if (current_) return;
    ringing_ = *call;
    ringingInviterId_ = push.inviterId;
    emit ringingChanged();
    return;
  }
  if (push.type == QLatin1String("group_call_handled")) {
    const QString& callId = push.callId;
    if (push.state == QLatin1String("removed")) terminateJoin(callId);
    if (ringing_ && !callId.isEmpty() && ringing_->callId == callId) clearRinging();
    return;
  }
  const std::optional<GroupCallInfo>& call = push.call;
  if (!call) return;
  if (!joiningCallId_.isEmpty() && joiningCallId_ == call->callId) {
    const bool listed = call->hasParticipant(myUserId_) || call->invited.contains(myUserId_);
    if (call->state != QLatin1String("active")) terminateJoin(call->callId);
    else if (joiningFromInvite_ && !listed) terminateJoin(call->callId);
    else joiningFromInvite_ = listed;
  }
  applyCall(*call);
}

// Emits no signals, so the caller must refresh what shows this state. The counters go up instead
// of back to zero, so that earlier answers cannot match again.
void GroupCalls::reset() {
  ++resetGeneration_;
  ++joinGeneration_;
  joiningCallId_.clear();
  keepaliveTimer_.stop();
  knownCalls_.clear();
  suppressedGroups_.clear();
  loadSequence_.clear();
  ringing_.reset();
  ringingInviterId_.clear();
  current_.reset();
  pushes_.clear();
}

}  // namespace pellumo::desktop
