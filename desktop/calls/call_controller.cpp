/*
 * Runs one voice or video call at a time as a state machine: an outgoing call starts in Dialling,
 * an incoming one in Ringing, and both go through Connecting and Active to Ended, while REST posts
 * tell the server and pushes arrive through handlePush. Media starts once the call is accepted;
 * its descriptions and candidates leave through a queue, and signals that come in before it exists
 * are held. attempt_ rises when a call is begun, ended by endCall or dropped; replies compare it,
 * or the client call id for a start, so an old call's answer cannot change a newer one.
 */
#include "desktop/calls/call_controller.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUuid>

#include <algorithm>
#include <utility>

#include "desktop/calls/call_json.h"
#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"

namespace pellumo::desktop {

using calls::jsonIdList;
using calls::jsonIdString;
using calls::jsonInt64;
namespace {

constexpr int kKeepaliveMs = 15000;
constexpr int kWatchdogMs = 30000;
constexpr int kIceRestartMs = 5000;
// Signals are never resent, so a lost offer or answer would leave both sides connecting forever.
constexpr int kConnectTimeoutMs = 30000;
// The connection itself does not notice a peer that vanished (no consent checks on this platform):
// a few seconds without any media from the peer, which sends silence while muted, count as an
// interruption.
constexpr int kMediaStallMs = 5000;

// Looks five times per timeout, but no more often than every 20 ms and no less than once a second:
// 5000 gives 1000, 500 gives 100, 50 gives 20.
int stallCheckInterval(int stallMs) { return std::clamp(stallMs / 5, 20, 1000); }

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QJsonObject objectOf(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

// What the program keeps of a call's start or acceptance: read where the answer is decoded, off
// the GUI thread when it is long (a list of servers of any length).
struct CallReply {
  QJsonObject call;
  QList<IceServer> ice;
};

CallReply readCallReply(const ApiResult& result) {
  const QJsonObject data = objectOf(result.data);
  return {data.value(QStringLiteral("call")).toObject(), iceServersFromJson(data.value(QStringLiteral("ice")))};
}

}  // namespace

CallController::CallController(ApiClient& api, QString myUserId, CallMediaFactory mediaFactory, QObject* parent)
    : QObject(parent), api_(api), myUserId_(std::move(myUserId)), mediaFactory_(std::move(mediaFactory)) {
  keepaliveTimer_.setInterval(kKeepaliveMs);
  connect(&keepaliveTimer_, &QTimer::timeout, this, &CallController::keepalive);
  clearTimer_.setSingleShot(true);
  connect(&clearTimer_, &QTimer::timeout, this, [this] {
    if (!currentCall_ || currentCall_->state != CallState::Ended) return;
    currentCall_.reset();
    emit stateChanged();
  });
  watchdogTimer_.setSingleShot(true);
  watchdogTimer_.setInterval(kWatchdogMs);
  connect(&watchdogTimer_, &QTimer::timeout, this, [this] {
    if (currentCall_ && currentCall_->interrupted) failCall();
  });
  iceRestartTimer_.setInterval(kIceRestartMs);
  connect(&iceRestartTimer_, &QTimer::timeout, this, [this] {
    if (media_ && currentCall_ && currentCall_->interrupted) media_->restartIce();
  });
  connectTimer_.setSingleShot(true);
  connectTimer_.setInterval(kConnectTimeoutMs);
  connect(&connectTimer_, &QTimer::timeout, this, [this] {
    if (currentCall_ && currentCall_->state == CallState::Connecting) failCall();
  });
  mediaStallMs_ = kMediaStallMs;
  stallTimer_.setInterval(stallCheckInterval(kMediaStallMs));
  connect(&stallTimer_, &QTimer::timeout, this, &CallController::checkMediaFlow);
}

CallController::~CallController() { stopAll(); }

// An ended call still held for its closing notice does not count, so a new one can replace it.
bool CallController::isBusy() const { return currentCall_ && currentCall_->state != CallState::Ended; }

// A dialling call has no id until its start is answered; refusing an empty id keeps a push without
// one from matching it.
bool CallController::matches(const QString& callId) const {
  return currentCall_ && !callId.isEmpty() && currentCall_->callId == callId;
}

void CallController::setClearDelays(int endedMs, int errorMs) {
  endedClearMs_ = endedMs;
  errorClearMs_ = errorMs;
}

void CallController::setKeepaliveInterval(int ms) { keepaliveTimer_.setInterval(ms); }

void CallController::setRecoveryIntervals(int watchdogMs, int iceRestartMs) {
  watchdogTimer_.setInterval(watchdogMs);
  iceRestartTimer_.setInterval(iceRestartMs);
}

void CallController::setConnectTimeout(int ms) { connectTimer_.setInterval(ms); }

void CallController::setMediaStallTimeout(int ms) {
  mediaStallMs_ = ms;
  stallTimer_.setInterval(stallCheckInterval(ms));
}

// ---- requests ----

void CallController::post(const QString& path, const QByteArray& body, std::function<void()> answered) {
  api_.request("POST", path, body, [answered = std::move(answered)](const ApiResult&) {
    if (answered) answered();
  });
}

void CallController::postAction(const QString& callId, const QString& action, const QByteArray& body,
                                std::function<void()> answered) {
  post(callActionPath(callId, action), body, std::move(answered));
}

// Reads the current state, so it has to be called before endCall turns Connecting into Ended and
// the failed mark is lost.
QByteArray CallController::hangupBody() const {
  return currentCall_ && currentCall_->state == CallState::Connecting ? QByteArray(R"({"failed":true})")
                                                                       : QByteArray("{}");
}

// ---- ending ----

void CallController::stopAll() {
  // Leaves currentCall_, clearTimer_ and attempt_ to the callers; what is reset here belongs to
  // one call and must not leak into the next.
  keepaliveTimer_.stop();
  keepaliveInFlight_ = false;
  watchdogTimer_.stop();
  iceRestartTimer_.stop();
  connectTimer_.stop();
  stallTimer_.stop();
  stalled_ = false;
  outgoingSignals_.clear();
  pendingRemoteSignals_.clear();
  earlyPushes_.clear();
  signalInFlight_ = false;
  if (CallMedia* media = media_.data()) {
    // Forgotten and disconnected before stop(), so signals it emits while stopping do not come
    // back into the controller. The deletion is deferred because this can run inside one of the
    // media's own signals, as when onMediaFailed leads to failCall.
    media_.clear();
    disconnect(media, nullptr, this, nullptr);
    media->stop();
    media->deleteLater();
  }
}

// The ended call stays in currentCall_ with its notice key until clearTimer_ fires after delayMs.
// Raising attempt_ is what makes the accept, signal and keepalive replies still on their way be
// ignored.
void CallController::endCall(const QString& key, int delayMs) {
  if (!currentCall_) return;
  stopAll();
  ++attempt_;
  currentCall_->state = CallState::Ended;
  currentCall_->endNoticeKey = key;
  emit stateChanged();
  clearTimer_.start(delayMs);
}

void CallController::failCall() {
  if (!isBusy()) return;
  if (!currentCall_->callId.isEmpty()) postAction(currentCall_->callId, QStringLiteral("hangup"), R"({"failed":true})");
  endCall(QStringLiteral("call.end_failed"), endedClearMs_);
}

// Works on the local state and media alone; telling the server or the peer is left to the caller,
// because the change may itself have come from them.
void CallController::downgradeToVoice() {
  if (!currentCall_) return;
  currentCall_->video = false;
  currentCall_->switchedToVoice = true;
  currentCall_->cameraOn = false;
  currentCall_->peerCameraOn = false;
  if (media_) media_->setCameraEnabled(false);
}

// Both sides come through here, so connectTimer_ limits the time from acceptance to the first
// media connection: 30 s by default, then failCall.
void CallController::enterConnecting() {
  currentCall_->state = CallState::Connecting;
  connectTimer_.start();
}

// ---- starting and answering ----

void CallController::startCall(const QString& peerId, bool video) {
  if (isBusy() || peerId.isEmpty()) return;
  clearTimer_.stop();
  ++attempt_;
  earlyPushes_.clear();
  // The client's own id stands for the call until the reply brings the server's; onStartReply uses
  // it to tell this start from a later one.
  clientCallId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
  CurrentCall call;
  call.peerId = peerId;
  call.video = video;
  call.incoming = false;
  call.state = CallState::Dialling;
  currentCall_ = call;
  emit stateChanged();

  QJsonObject body;
  body.insert(QStringLiteral("peer_id"), peerId);
  body.insert(QStringLiteral("media"), video ? QStringLiteral("video") : QStringLiteral("voice"));
  body.insert(QStringLiteral("client_call_id"), clientCallId_);
  QPointer<CallController> self(this);
  const QString sentClientId = clientCallId_;
  api_.requestRead<CallReply>("POST", QStringLiteral("/v1/calls"), compact(body), clientIdWrite(), readCallReply,
                              [self, sentClientId](const ApiResult& result, CallReply reply) {
                                if (self) self->onStartReply(sentClientId, result, reply.call, std::move(reply.ice));
                              });
}

// Handles the reply even when the call is no longer wanted, because the server may have created it
// all the same. Start A, drop it, then start B: A's reply is not `mine`, its call is hung up, and
// B is left alone.
void CallController::onStartReply(const QString& sentClientId, const ApiResult& result, const QJsonObject& call,
                                  QList<IceServer> ice) {
  const bool mine = sentClientId == clientCallId_;
  std::function<void()> dropped;
  // dropCurrentCall may have left a callback waiting for this start; it is taken out here and run
  // on a failure at once, otherwise when the hang-up is answered.
  if (sentClientId == droppedStartId_) {
    droppedStartId_.clear();
    dropped = std::exchange(droppedStartAnswered_, {});
  }
  if (result.networkError || result.code != 0) {
    if (mine) endCall(callErrorKey(result.networkError ? -1 : result.code), errorClearMs_);
    if (dropped) dropped();
    return;
  }
  const std::optional<CallInfo> info = parseCallInfo(call);
  if (!info) {
    if (mine) endCall(QStringLiteral("call.start_failed"), errorClearMs_);
    if (dropped) dropped();
    return;
  }
  if (!mine || !currentCall_ || currentCall_->state != CallState::Dialling) {
    // The call was hung up, dropped or replaced meanwhile: end what the server created.
    postAction(info->callId, QStringLiteral("hangup"), "{}", std::move(dropped));
    return;
  }
  iceServers_ = std::move(ice);
  currentCall_->callId = info->callId;
  emit stateChanged();
  if (info->state == QLatin1String("ended")) {
    onEnded(*info);
    return;
  }
  // Switched to voice while dialling: switchToVoice had no call id to post to then, so the server
  // is told now.
  if (info->video && !currentCall_->video) postAction(info->callId, QStringLiteral("switch-to-voice"), "{}");
  // Comes last, because the buffered pushes are matched against the call id set above.
  flushEarlyPushes();
}

void CallController::accept(bool voiceOnly) {
  if (!currentCall_ || !currentCall_->incoming || currentCall_->state != CallState::Ringing) return;
  QByteArray body = "{}";
  if (voiceOnly && currentCall_->video) {
    // The downgrade comes before the request so that the video flag captured below is already
    // false and the media starts without video.
    downgradeToVoice();
    body = R"({"voice":true})";
  }
  enterConnecting();
  emit stateChanged();
  const quint64 sentAttempt = attempt_;
  const QString callId = currentCall_->callId;
  const bool video = currentCall_->video;
  QPointer<CallController> self(this);
  api_.requestRead<QList<IceServer>>(
      "POST", callActionPath(callId, QStringLiteral("accept")), body, {},
      [](const ApiResult& result) { return readCallReply(result).ice; },
      [self, sentAttempt, callId, video](const ApiResult& result, QList<IceServer> ice) {
        if (!self || self->attempt_ != sentAttempt || !self->matches(callId)) return;
        if (result.networkError || result.code != 0) {
          self->endCall(callErrorKey(result.networkError ? -1 : result.code), self->errorClearMs_);
          return;
        }
        // Media can start only now, as the servers it is given come with this answer; an offer
        // pushed in the meantime was held and is applied by flushRemoteSignals.
        self->iceServers_ = std::move(ice);
        self->ensureMedia(video);
        self->keepaliveTimer_.start();
        self->flushRemoteSignals();
      });
}

void CallController::reject() {
  if (!currentCall_ || currentCall_->state != CallState::Ringing) return;
  postAction(currentCall_->callId, QStringLiteral("reject"), "{}");
  endCall(QStringLiteral("call.record_rejected"), endedClearMs_);
}

void CallController::hangup() {
  if (!isBusy()) return;
  const bool dialling = currentCall_->state == CallState::Dialling;
  // Hung up before the media connected, the call never took place: an ordinary hang-up would have
  // the server record it with the time since dialling as its length.
  if (!currentCall_->callId.isEmpty()) postAction(currentCall_->callId, QStringLiteral("hangup"), hangupBody());
  // While the start is unanswered there is no id to post to; onStartReply finds the call no longer
  // Dialling and hangs it up then.
  endCall(dialling ? QStringLiteral("call.record_canceled") : QStringLiteral("call.end_done"), endedClearMs_);
}

// ---- media ----

void CallController::ensureMedia(bool video) {
  // At most one media object per call. With no factory, or one that returns null, the call stays
  // Connecting until connectTimer_ fails it.
  if (media_ || !mediaFactory_) return;
  CallMedia* media = mediaFactory_(this);
  if (media == nullptr) return;
  media_ = media;
  connect(media, &CallMedia::localDescription, this, [this](const QString& type, const QString& sdp) {
    QJsonObject data;
    data.insert(QStringLiteral("type"), type);
    data.insert(QStringLiteral("sdp"), sdp);
    queueSignal(type, data);
  });
  connect(media, &CallMedia::localCandidate, this, [this](const QString& candidate, const QString& mid, int index) {
    QJsonObject data;
    data.insert(QStringLiteral("candidate"), candidate);
    data.insert(QStringLiteral("sdpMid"), mid);
    data.insert(QStringLiteral("sdpMLineIndex"), index);
    queueSignal(QStringLiteral("candidate"), data);
  });
  connect(media, &CallMedia::connected, this, &CallController::onMediaConnected);
  connect(media, &CallMedia::disconnected, this, &CallController::onMediaDisconnected);
  connect(media, &CallMedia::failed, this, &CallController::onMediaFailed);
  connect(media, &CallMedia::cameraUnavailable, this, &CallController::onMediaCameraUnavailable);
  connect(media, &CallMedia::microphoneChanged, this, [this](bool available) {
    if (!currentCall_ || currentCall_->microphoneMissing == !available) return;
    currentCall_->microphoneMissing = !available;
    emit stateChanged();
  });
  connect(media, &CallMedia::localVideoFrame, this, &CallController::localVideoFrame);
  connect(media, &CallMedia::remoteVideoFrame, this, &CallController::remoteVideoFrame);
  // Set before start(), so the media already knows when the camera was switched off while dialling
  // or by a downgrade to voice.
  media->setCameraEnabled(currentCall_ ? currentCall_->cameraOn : true);
  media->start(iceServers_, video);
}

// Runs for the first connection, which makes the call Active and stamps its start time, and for
// later ones, which end an interruption.
void CallController::onMediaConnected() {
  if (!currentCall_) return;
  if (currentCall_->state == CallState::Connecting) {
    connectTimer_.stop();
    currentCall_->state = CallState::Active;
    currentCall_->connectedAtMs = QDateTime::currentMSecsSinceEpoch();
    // Counts from now, so the peer gets the full stall time to send its first media before
    // checkMediaFlow calls it silent.
    expectingSince_.restart();
    stallTimer_.start();
    emit stateChanged();
    return;
  }
  if (currentCall_->state == CallState::Active && currentCall_->interrupted) endInterruption();
}

void CallController::endInterruption() {
  currentCall_->interrupted = false;
  stalled_ = false;
  watchdogTimer_.stop();
  iceRestartTimer_.stop();
  expectingSince_.restart();
  emit stateChanged();
}

void CallController::checkMediaFlow() {
  // A muted peer still sends silence now and then: nothing at all means it is gone, muted or not.
  if (!media_ || !currentCall_ || currentCall_->state != CallState::Active) return;
  const qint64 silent = media_->silentForMs();
  if (silent < 0) return;
  if (!currentCall_->interrupted) {
    // Both clocks have to reach the limit: with 5000 ms, 6000 ms of silence does nothing when
    // media has been expected for just 3000.
    if (silent < mediaStallMs_ || expectingSince_.elapsed() < mediaStallMs_) return;
    onMediaDisconnected();
    // Set after onMediaDisconnected to mark this interruption as found by the silence check; media
    // flowing again ends such a one, while one reported by the connection waits for
    // onMediaConnected.
    stalled_ = true;
    return;
  }
  if (stalled_ && silent < mediaStallMs_) endInterruption();
}

void CallController::onMediaDisconnected() {
  if (!currentCall_ || currentCall_->state != CallState::Active || currentCall_->interrupted) return;
  currentCall_->interrupted = true;
  watchdogTimer_.start();
  // Just the caller restarts ICE, the side that also makes the first offer in onAccepted. With the
  // defaults it tries at 5, 10, 15, 20 and 25 s, and the watchdog fails the call at 30 s.
  if (!currentCall_->incoming) iceRestartTimer_.start();
  emit stateChanged();
}

void CallController::onMediaFailed() {
  // An active call gets the same chance to recover as after a disconnection; before that there is
  // no connection to return to, and the call fails.
  if (currentCall_ && currentCall_->state == CallState::Active) {
    onMediaDisconnected();
    return;
  }
  failCall();
}

void CallController::onMediaCameraUnavailable() {
  if (!currentCall_) return;
  currentCall_->cameraUnavailable = true;
  currentCall_->cameraOn = false;
  sendMediaState();
  emit stateChanged();
}

// ---- signalling ----

void CallController::queueSignal(const QString& kind, const QJsonObject& data) {
  // Without media or a call id the signal is dropped, not kept for later.
  if (!currentCall_ || currentCall_->callId.isEmpty() || !media_) return;
  outgoingSignals_.append(CallSignal{kind, data});
  sendNextSignal();
}

void CallController::sendNextSignal() {
  // One signal is posted at a time and the next waits for its answer, so they go out in the order
  // queued, such as an offer before its candidates.
  if (signalInFlight_ || outgoingSignals_.isEmpty() || !currentCall_) return;
  const CallSignal signal = outgoingSignals_.takeFirst();
  signalInFlight_ = true;
  QJsonObject body;
  body.insert(QStringLiteral("kind"), signal.kind);
  body.insert(QStringLiteral("data"), signal.data);
  const quint64 sentAttempt = attempt_;
  QPointer<CallController> self(this);
  api_.request("POST", callActionPath(currentCall_->callId, QStringLiteral("signal")), compact(body),
               [self, sentAttempt](const ApiResult&) {
                 // A late answer for an earlier call must not clear the flag while the present
                 // call's signal is under way.
                 if (!self || self->attempt_ != sentAttempt) return;
                 self->signalInFlight_ = false;
                 self->sendNextSignal();
               });
}

void CallController::sendMediaState() {
  if (!currentCall_) return;
  const bool camera = currentCall_->video && currentCall_->cameraOn && media_ && media_->videoReady();
  QJsonObject data;
  data.insert(QStringLiteral("mic"), currentCall_->micOn);
  data.insert(QStringLiteral("camera"), camera);
  queueSignal(QStringLiteral("media"), data);
}

void CallController::onSignalPush(const QJsonObject& payload) {
  const QString callId = jsonIdString(payload.value(QStringLiteral("call_id")));
  if (!matches(callId) || currentCall_->state == CallState::Ended) return;
  const CallSignal signal{payload.value(QStringLiteral("kind")).toString(),
                          payload.value(QStringLiteral("data")).toObject()};
  if (media_) {
    applyRemoteSignal(signal);
    return;
  }
  pendingRemoteSignals_.append(signal);
}

void CallController::flushRemoteSignals() {
  const QList<CallSignal> signalList = std::exchange(pendingRemoteSignals_, {});
  for (const CallSignal& signal : signalList) applyRemoteSignal(signal);
}

void CallController::applyRemoteSignal(const CallSignal& signal) {
  if (!media_) return;
  const QJsonObject& data = signal.data;
  if (signal.kind == QLatin1String("offer")) {
    media_->acceptOffer(data.value(QStringLiteral("sdp")).toString());
  } else if (signal.kind == QLatin1String("answer")) {
    media_->applyAnswer(data.value(QStringLiteral("sdp")).toString());
  } else if (signal.kind == QLatin1String("candidate")) {
    media_->addRemoteCandidate(data.value(QStringLiteral("candidate")).toString(),
                               data.value(QStringLiteral("sdpMid")).toString(),
                               data.value(QStringLiteral("sdpMLineIndex")).toInt(0));
  } else if (signal.kind == QLatin1String("media") && currentCall_) {
    const QJsonValue mic = data.value(QStringLiteral("mic"));
    const QJsonValue camera = data.value(QStringLiteral("camera"));
    // A member that is missing or not a boolean leaves the peer's last known state as it was.
    if (mic.isBool()) currentCall_->peerMicOn = mic.toBool();
    if (camera.isBool()) currentCall_->peerCameraOn = camera.toBool();
    emit stateChanged();
  }
}

// ---- pushes ----

void CallController::handlePush(const QString& type, const QByteArray& payload) {
  if (!type.startsWith(QLatin1String("call_"))) return;
  const QJsonObject json = objectOf(payload);
  if (type == QLatin1String("call_signal")) {
    onSignalPush(json);
    return;
  }
  if (type == QLatin1String("call_handled")) {
    onHandled(jsonIdString(json.value(QStringLiteral("call_id"))));
    return;
  }
  const std::optional<CallInfo> info = parseCallInfo(json);
  if (!info || bufferEarlyPush(type, *info)) return;
  if (type == QLatin1String("call_invite")) onInvite(*info);
  else if (type == QLatin1String("call_accepted")) onAccepted(*info);
  else if (type == QLatin1String("call_ended")) onEnded(*info);
  else if (type == QLatin1String("call_media_changed")) onMediaChanged(*info);
}

bool CallController::bufferEarlyPush(const QString& type, const CallInfo& info) {
  if (type != QLatin1String("call_accepted") && type != QLatin1String("call_ended") &&
      type != QLatin1String("call_media_changed"))
    return false;
  // A push can overtake the answer to the start, while the call has no id yet. It is kept if
  // caller and callee fit; flushEarlyPushes later compares the id, so one about an older call to
  // the same peer is discarded.
  if (!currentCall_ || currentCall_->incoming || currentCall_->state != CallState::Dialling ||
      !currentCall_->callId.isEmpty() || clientCallId_.isEmpty())
    return false;
  if (info.callerId != myUserId_ || info.calleeId != currentCall_->peerId) return false;
  earlyPushes_.append(EarlyCallPush{type, info});
  return true;
}

void CallController::flushEarlyPushes() {
  // Emptied before the loop, since a handler may end the call and stopAll clears earlyPushes_.
  const QList<EarlyCallPush> pushes = std::exchange(earlyPushes_, {});
  for (const EarlyCallPush& push : pushes) {
    if (!currentCall_) return;
    if (push.info.callId != currentCall_->callId) continue;
    if (push.type == QLatin1String("call_accepted")) onAccepted(push.info);
    else if (push.type == QLatin1String("call_ended")) onEnded(push.info);
    else if (push.type == QLatin1String("call_media_changed")) onMediaChanged(push.info);
  }
}

void CallController::onInvite(const CallInfo& info) {
  if (info.calleeId != myUserId_ || info.state != QLatin1String("ringing")) return;
  // A repeated invite for the call at hand must not be rejected as busy or start it afresh.
  if (matches(info.callId)) return;
  if (isBusy() || (busyHook_ && busyHook_())) {
    postAction(info.callId, QStringLiteral("reject"), R"({"busy":true})");
    return;
  }
  clearTimer_.stop();
  stopAll();
  ++attempt_;
  CurrentCall call;
  call.callId = info.callId;
  call.peerId = info.callerId;
  call.video = info.video;
  call.incoming = true;
  call.state = CallState::Ringing;
  currentCall_ = call;
  emit stateChanged();
}

void CallController::onAccepted(const CallInfo& info) {
  if (!matches(info.callId) || currentCall_->incoming || currentCall_->state != CallState::Dialling) return;
  if (currentCall_->video && !info.video) downgradeToVoice();
  enterConnecting();
  emit stateChanged();
  ensureMedia(currentCall_->video);
  // The caller makes the offer and the answering side waits for it; signals held so far are
  // applied once the media exists.
  if (media_) media_->createOffer();
  keepaliveTimer_.start();
  flushRemoteSignals();
}

void CallController::onEnded(const CallInfo& info) {
  if (!matches(info.callId) || currentCall_->state == CallState::Ended) return;
  endCall(endReasonKey(info.endReason, !currentCall_->incoming), endedClearMs_);
}

void CallController::onHandled(const QString& callId) {
  if (!matches(callId) || currentCall_->state != CallState::Ringing) return;
  // The ringing stops without an Ended state or notice; the call just disappears.
  stopAll();
  currentCall_.reset();
  emit stateChanged();
}

void CallController::onMediaChanged(const CallInfo& info) {
  if (!matches(info.callId) || currentCall_->state == CallState::Ended) return;
  // Video can be taken away here but not added: a push with video for a voice call changes nothing
  // in it.
  if (!info.video && currentCall_->video) downgradeToVoice();
  emit stateChanged();
}

// ---- keepalive and reconnection ----

void CallController::keepalive() {
  if (keepaliveInFlight_ || !currentCall_ || currentCall_->callId.isEmpty()) return;
  keepaliveInFlight_ = true;
  const quint64 sentAttempt = attempt_;
  QPointer<CallController> self(this);
  api_.request("POST", callActionPath(currentCall_->callId, QStringLiteral("keepalive")), "{}",
               [self, sentAttempt](const ApiResult& result) {
                 if (!self || self->attempt_ != sentAttempt) return;
                 self->keepaliveInFlight_ = false;
                 // Code 7003 ends the call at once; other failures are passed over and the next
                 // tick tries again.
                 if (!result.networkError && result.code == 7003) {
                   self->endCall(QStringLiteral("call.end_done"), self->endedClearMs_);
                   return;
                 }
                 if (result.networkError || result.code != 0) return;
                 // The answer carries the call itself, so an end is noticed even when its push was
                 // lost.
                 const std::optional<CallInfo> info =
                     parseCallInfo(objectOf(result.data).value(QStringLiteral("call")).toObject());
                 if (info && info->state == QLatin1String("ended")) self->onEnded(*info);
               });
}

void CallController::reconcile() {
  QPointer<CallController> self(this);
  api_.request("GET", QStringLiteral("/v1/calls/current"), {}, [self](const ApiResult& result) {
    if (!self || result.networkError || result.code != 0) return;
    const std::optional<CallInfo> info =
        parseCallInfo(objectOf(result.data).value(QStringLiteral("call")).toObject());
    // The server's current call is compared with the one here: the same one needs nothing, one
    // ringing for this user is taken as an invite, and one unknown here is hung up unless another
    // call is going on.
    if (!info || self->matches(info->callId)) return;
    if (info->state == QLatin1String("ringing") && info->calleeId == self->myUserId_) {
      self->onInvite(*info);
      return;
    }
    if (!self->isBusy()) self->postAction(info->callId, QStringLiteral("hangup"), R"({"failed":true})");
  });
}

// Removes the call without an Ended state or notice. `answered` is handed to one of three places:
// the post's answer, the reply to a start still pending, or the end of this method when neither
// applies; taking it with std::exchange leaves it empty, so the last line does not run it again.
void CallController::dropCurrentCall(std::function<void()> answered) {
  const bool hadCall = currentCall_.has_value();
  if (isBusy() && !currentCall_->callId.isEmpty()) {
    const bool ringing = currentCall_->state == CallState::Ringing;
    postAction(currentCall_->callId, ringing ? QStringLiteral("reject") : QStringLiteral("hangup"),
               ringing ? QByteArray("{}") : hangupBody(), std::exchange(answered, {}));
  } else if (isBusy() && !clientCallId_.isEmpty()) {
    // Still dialling: the start's answer names the call to hang up.
    if (droppedStartAnswered_) std::exchange(droppedStartAnswered_, {})();
    droppedStartId_ = clientCallId_;
    droppedStartAnswered_ = std::exchange(answered, {});
  }
  // With the id cleared, onStartReply no longer takes the pending start's reply for the present
  // call and hangs up what it created.
  clientCallId_.clear();
  stopAll();
  clearTimer_.stop();
  ++attempt_;
  if (hadCall) {
    currentCall_.reset();
    emit stateChanged();
  }
  if (answered) answered();
}

// ---- local controls ----

void CallController::toggleMic() {
  if (!isBusy()) return;
  currentCall_->micOn = !currentCall_->micOn;
  if (media_) media_->setMicEnabled(currentCall_->micOn);
  sendMediaState();
  emit stateChanged();
}

void CallController::toggleCamera() {
  if (!isBusy() || !currentCall_->video) return;
  currentCall_->cameraOn = !currentCall_->cameraOn;
  // A new try by the user withdraws the earlier camera failure; onMediaCameraUnavailable sets it
  // again if needed.
  currentCall_->cameraUnavailable = false;
  if (media_) media_->setCameraEnabled(currentCall_->cameraOn);
  sendMediaState();
  emit stateChanged();
}

void CallController::switchToVoice() {
  if (!currentCall_ || !currentCall_->video) return;
  if (currentCall_->state == CallState::Ringing) {
    accept(true);
    return;
  }
  if (currentCall_->state == CallState::Ended) return;
  downgradeToVoice();
  sendMediaState();
  emit stateChanged();
  // A call still dialling may have no id; onStartReply posts the switch once it is known.
  if (!currentCall_->callId.isEmpty()) postAction(currentCall_->callId, QStringLiteral("switch-to-voice"), "{}");
}

}  // namespace pellumo::desktop
