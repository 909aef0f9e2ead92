/*
 * Takes one group call from idle through ringing or joining to running, then ended and back to
 * idle. The ways in set Joining before they ask the service, and its answer, matched by an attempt
 * number, starts the media or ends the call. Reports of the service and of the media act on the
 * same state; finish() alone leads to Ended, and a timer leads from there to Idle. Listeners get
 * changed() and read the accessors again.
 */
#include "desktop/calls/group_call_session.h"

#include <QDateTime>

namespace pellumo::desktop {
namespace {

constexpr int kEndedMs = 2000;

bool isVideoMedia(const QString& media) { return media == QLatin1String("video"); }

}  // namespace

GroupCallSession::GroupCallSession(GroupCalls* calls, GroupCallMediaFactory mediaFactory, QObject* parent)
    : QObject(parent), calls_(calls), mediaFactory_(std::move(mediaFactory)) {
  endTimer_.setSingleShot(true);
  endTimer_.setInterval(kEndedMs);
  connect(&endTimer_, &QTimer::timeout, this, &GroupCallSession::onEndTimer);
  if (calls == nullptr) return;
  // Matters only while the join is under way; the end of a running call arrives through
  // onCurrentChanged().
  connect(calls, &GroupCalls::joinTerminated, this, [this] {
    if (state_ == Joining) finish(QStringLiteral("call.end_done"));
  });
  connect(calls, &GroupCalls::ringingChanged, this, &GroupCallSession::onRingingChanged);
  connect(calls, &GroupCalls::currentChanged, this, &GroupCallSession::onCurrentChanged);
}

GroupCallSession::~GroupCallSession() = default;

bool GroupCallSession::busy() const { return busyHook_ && busyHook_(); }

// ---- starting and joining ----

bool GroupCallSession::start(const QString& groupId, bool video, const QList<QString>& inviteeIds) {
  if (busy()) {
    emit notice(QStringLiteral("call.busy_self"), 0);
    return false;
  }
  if (state_ == Joining || state_ == InCall || !calls_) return false;
  // Refused before the new call's fields are set: if the refusal reports ringingChanged at once,
  // resetToIdle() clears groupId_, video_ and the state, which the lines below then fill.
  if (state_ == Ringing) calls_->reject();
  groupId_ = groupId;
  video_ = video;
  state_ = Joining;
  emit changed();
  calls_->create(groupId, video, inviteeIds, enteredHandler());
  return true;
}

bool GroupCallSession::acceptRinging() {
  if (state_ != Ringing || !calls_ || !calls_->ringing()) return false;
  if (busy()) {
    emit notice(QStringLiteral("call.busy_self"), 0);
    return false;
  }
  // A copy, because changed() runs listeners before the id is used for the join.
  const GroupCallInfo ringing = *calls_->ringing();
  groupId_ = ringing.groupId;
  video_ = isVideoMedia(ringing.media);
  state_ = Joining;
  emit changed();
  calls_->join(ringing.callId, enteredHandler());
  return true;
}

bool GroupCallSession::joinGroup(const QString& groupId) {
  if (!calls_) return false;
  const std::optional<GroupCallInfo> call = calls_->callForGroup(groupId);
  if (!call) return false;
  if (state_ == Joining || state_ == InCall) return false;
  if (busy()) {
    emit notice(QStringLiteral("call.busy_self"), 0);
    return false;
  }
  // The call that rings may be the very one to join, and then it must not be refused.
  if (state_ == Ringing && calls_->ringing() && calls_->ringing()->callId != call->callId) calls_->reject();
  groupId_ = groupId;
  video_ = isVideoMedia(call->media);
  state_ = Joining;
  emit changed();
  calls_->join(call->callId, enteredHandler());
  return true;
}

// Ties the answer to the attempt that asked. If a start takes number 1 and a hangup moves attempt_
// to 2 through finish(), the answer still carries 1 and is handled as abandoned instead of
// starting media.
GroupCalls::EnteredCallback GroupCallSession::enteredHandler() {
  const quint64 generation = ++attempt_;
  QPointer<GroupCallSession> self(this);
  return [self, generation](int code, const GroupCallInfo&, const LiveKitAccess& access, const QList<QString>&) {
    if (!self) return;
    if (self->attempt_ == generation) {
      self->onEntered(code, access);
      return;
    }
    // Let in to a call this session no longer wants.
    std::function<void()> abandoned = std::exchange(self->abandonedJoinAnswered_, {});
    // Code 0 means the server counts the user as in the call, so it has to be told of the leaving,
    // and the waiting callback goes with that request. After a refusal there is nothing to leave
    // and the callback runs at once.
    if (code == 0 && self->calls_) {
      self->calls_->leave(std::move(abandoned));
    } else if (abandoned) {
      abandoned();
    }
  };
}

void GroupCallSession::onEntered(int code, const LiveKitAccess& access) {
  if (state_ != Joining) return;
  if (code == 0) {
    startMedia(access);
    return;
  }
  // -1 becomes a text of the client's own; other codes go out as they are, with an empty key.
  if (code == -1) {
    emit notice(QStringLiteral("call.network_error"), 0);
  } else {
    emit notice(QString(), code);
  }
  finish(QStringLiteral("call.start_failed"));
}

void GroupCallSession::startMedia(const LiveKitAccess& access) {
  GroupCallMedia* media = mediaFactory_ ? mediaFactory_(this) : nullptr;
  if (media == nullptr) {
    // The server has already let the user in. The state is still Joining here, so a currentChanged
    // caused by leaving is ignored and finish() sets the failure text.
    if (calls_) calls_->leave();
    finish(QStringLiteral("call.end_failed"));
    return;
  }
  media_ = media;
  connect(media, &GroupCallMedia::connected, this, [this] {
    mediaConnected_ = true;
    connectedAtMs_ = QDateTime::currentMSecsSinceEpoch();
    emit changed();
  });
  connect(media, &GroupCallMedia::failed, this, [this](const QString&) {
    // Ending first takes the state out of InCall, so a currentChanged caused by leave() cannot
    // replace the failure text with the normal one.
    finish(QStringLiteral("call.end_failed"));
    if (calls_) calls_->leave();
  });
  connect(media, &GroupCallMedia::participantsChanged, this, &GroupCallSession::onParticipantsChanged);
  connect(media, &GroupCallMedia::speakingChanged, this, [this](const QStringList& userIds) {
    speakingUsers_ = userIds;
    emit changed();
  });
  connect(media, &GroupCallMedia::videoFrame, this, [this](const QString& userId, const QImage& image) {
    frames_.insert(userId, image);
    emit videoFrame(userId);
  });
  connect(media, &GroupCallMedia::cameraUnavailable, this, [this] {
    cameraOn_ = false;
    emit changed();
  });
  connect(media, &GroupCallMedia::microphoneChanged, this, [this](bool available) {
    if (microphoneMissing_ == !available) return;
    microphoneMissing_ = !available;
    emit changed();
  });
  // Set before the join, so that a mute chosen while joining holds from the start. cameraOn_ is
  // true by default, hence the check of video_ for voice calls.
  media->setMicEnabled(!micMuted_);
  media->setCameraEnabled(video_ && cameraOn_);
  media->join(access.url, access.token);
  state_ = InCall;
  emit changed();
}

// ---- ending ----

void GroupCallSession::finish(const QString& key) {
  // Makes the answer of a join still under way stale. groupId_, video_ and the mute and camera
  // choices stay until resetToIdle().
  ++attempt_;
  if (GroupCallMedia* media = media_.data()) {
    // Let go and disconnected before leave(), so that nothing the media reports on its way out
    // gets back in here. Deletion waits for the event loop because finish() may be running inside
    // the media's own failed signal.
    media_.clear();
    disconnect(media, nullptr, this, nullptr);
    media->leave();
    media->deleteLater();
  }
  mediaConnected_ = false;
  microphoneMissing_ = false;
  connectedAtMs_ = 0;
  speakingUsers_.clear();
  audioMuted_.clear();
  videoMuted_.clear();
  frames_.clear();
  endKey_ = key;
  state_ = Ended;
  emit changed();
  endTimer_.start();
}

void GroupCallSession::resetToIdle() {
  state_ = Idle;
  groupId_.clear();
  video_ = false;
  cameraOn_ = true;
  micMuted_ = false;
  emit changed();
}

void GroupCallSession::onEndTimer() {
  // A new call may be started while the end text still shows; the old timeout must not reset it.
  if (state_ != Ended) return;
  resetToIdle();
  // A call that began to ring during Ended was passed over, so it is looked for again now.
  onRingingChanged();
}

void GroupCallSession::rejectRinging() {
  if (state_ == Ringing && calls_) calls_->reject();
}

void GroupCallSession::hangup(std::function<void()> answered) {
  if (state_ == Ringing && calls_) {
    calls_->reject(std::move(answered));
    return;
  }
  if ((state_ != Joining && state_ != InCall) || !calls_) {
    if (answered) answered();
    return;
  }
  // Read before finish(), which changes the state.
  const bool joining = state_ == Joining;
  finish(QStringLiteral("call.end_done"));
  if (!joining) {
    calls_->leave(std::move(answered));
    return;
  }
  calls_->leave();
  // The join's answer is still out: what it lets the user into is left then.
  if (abandonedJoinAnswered_) std::exchange(abandonedJoinAnswered_, {})();
  abandonedJoinAnswered_ = std::move(answered);
}

void GroupCallSession::invite(const QList<QString>& userIds, GroupCalls::InviteCallback completion) {
  if (state_ != InCall || userIds.isEmpty() || !calls_) return;
  calls_->invite(userIds, std::move(completion));
}

// ---- the service's reports ----

void GroupCallSession::onRingingChanged() {
  if (!calls_) return;
  if (state_ == Idle) {
    if (!calls_->ringing()) return;
    if (busy()) {
      calls_->reject();
      return;
    }
    video_ = isVideoMedia(calls_->ringing()->media);
    state_ = Ringing;
    emit changed();
    return;
  }
  // A ringing that stops goes straight to Idle, without an end text.
  if (state_ == Ringing && !calls_->ringing()) resetToIdle();
}

void GroupCallSession::onCurrentChanged() {
  if (state_ != InCall || !calls_) return;
  if (calls_->current()) {
    emit changed();
    return;
  }
  finish(QStringLiteral("call.end_done"));
}

void GroupCallSession::onParticipantsChanged() {
  // Built anew each time, so that people who left keep no entry.
  audioMuted_.clear();
  videoMuted_.clear();
  if (media_) {
    for (const livekit::Participant& participant : media_->participants()) {
      audioMuted_.insert(participant.identity, participant.audioMuted());
      videoMuted_.insert(participant.identity, participant.videoMuted());
    }
  }
  emit changed();
}

// ---- local controls ----

void GroupCallSession::setMicMuted(bool muted) {
  if (muted == micMuted_) return;
  micMuted_ = muted;
  if (media_) media_->setMicEnabled(!muted);
  emit changed();
}

void GroupCallSession::setCameraEnabled(bool on) {
  if (on == cameraOn_ || !video_) return;
  cameraOn_ = on;
  if (media_) media_->setCameraEnabled(on);
  // Without this the last picture from before would come back when the camera is turned on again.
  if (!on && calls_) frames_.remove(calls_->myUserId());
  emit changed();
}

// ---- accessors ----

QString GroupCallSession::groupId() const {
  if (calls_) {
    // groupId_ is not set while a call rings, so the service's own record comes first.
    if (state_ == Ringing && calls_->ringing()) return calls_->ringing()->groupId;
    if (calls_->current()) return calls_->current()->groupId;
  }
  return groupId_;
}

std::optional<GroupCallInfo> GroupCallSession::currentCall() const {
  if (!calls_) return std::nullopt;
  if (state_ == Ringing) return calls_->ringing();
  if (state_ == Joining || state_ == InCall) return calls_->current();
  return std::nullopt;
}

QString GroupCallSession::ringingInviterId() const { return calls_ ? calls_->ringingInviterId() : QString(); }

bool GroupCallSession::isCameraOff(const QString& userId) const {
  if (calls_ && userId == calls_->myUserId()) return !cameraOn_;
  // Someone the media has not reported yet counts as having the camera off.
  return videoMuted_.value(userId, true);
}

}  // namespace pellumo::desktop
