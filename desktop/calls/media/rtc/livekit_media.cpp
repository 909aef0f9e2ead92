/*
 * Joins a group call on a LiveKit server: a WebSocket carries the signalling, one peer connection
 * sends this side's microphone and camera, and a second receives everyone else. The join response
 * creates both peers and announces the local tracks; a track is added and offered once the server
 * confirms it by its cid. Peer callbacks may run on other threads, so they reach the object
 * through postToOwner, which drops them when the shared Impl has no owner. Received audio is
 * decoded in the callback, queued by source and mixed on a 20 ms timer, while received pictures
 * are matched to a participant before being emitted. Failure, leaving and destruction all end in
 * teardown, after which join can start afresh.
 */
#include "desktop/calls/media/rtc/livekit_media.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QUrl>
#include <QUuid>
#include <QWebSocket>

#include <opus/opus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "desktop/calls/media/audio_frames.h"
#include "desktop/calls/media/call_audio_io.h"
#include "desktop/calls/media/call_video_source.h"
#include "desktop/calls/media/livekit_signal.h"
#include "desktop/calls/media/rtc/media_send.h"
#include "desktop/calls/media/rtc/rtc_config.h"
#include "desktop/calls/media/rtc/rtc_peer.h"
#include "desktop/calls/media/rtc/rtc_track.h"
#include "desktop/calls/media/rtc/rtp_writer.h"
#include "desktop/calls/media/rtp_payload.h"
#include "desktop/calls/media/vp8_encoder.h"
#include "desktop/calls/media/vp8_receiver.h"

namespace pellumo::desktop {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kOpusPayloadType = 111;
constexpr int kVp8PayloadType = 96;
// At 48 kHz this is 120 ms, the longest audio one Opus packet can hold, so a decode buffer of this
// size fits any valid packet.
constexpr int kMaxDecodedSamples = 5760;
constexpr int kDefaultPingMs = 10000;
constexpr auto kKeyframeRequestSpacing = std::chrono::milliseconds(500);

// bounded() yields 0 to 2147483645, so the result runs from 1 to 2147483646: never zero, and
// within 31 bits.
uint32_t randomSsrc() { return 1 + QRandomGenerator::global()->bounded(2147483646u); }

QString newCid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Milliseconds since the first call, from a timer that changes to the wall clock do not move. The
// silence check compares two of these readings.
qint64 steadyMs() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}

// The participant an msid line of a media section names ("a=msid:PA_x|TR_y TR_y"); the last counts.
QString participantOfSection(const std::string& section) {
  // Stays empty when the section has no msid line; the video path then ignores the track.
  QString sid;
  for (const QString& line : QString::fromStdString(section).split(QStringLiteral("\r\n"))) {
    // mid(7) cuts off "a=msid:", so "a=msid:PA_x|TR_y TR_y" is passed on as "PA_x|TR_y TR_y".
    if (line.startsWith(QLatin1String("a=msid:"))) sid = participantSidFromMsid(line.mid(7));
  }
  return sid;
}

// Decoding state of one received audio track. The track's message callback shares ownership of it,
// so the decoder lives as long as that callback. Copying is forbidden because two copies would
// destroy the same decoder.
struct RemoteAudio {
  OpusDecoder* decoder = nullptr;
  // Compared with a 7-bit payload type, so a negative value matches no packet and RED unpacking is
  // skipped.
  int redPayloadType = -1;
  // Key of this track's queue in the mixer.
  int sourceId = 0;

  RemoteAudio() = default;
  RemoteAudio(const RemoteAudio&) = delete;
  RemoteAudio& operator=(const RemoteAudio&) = delete;
  ~RemoteAudio() {
    if (decoder != nullptr) opus_decoder_destroy(decoder);
  }
};

}  // namespace

// State shared with the peer and track callbacks, which hold it weakly and so do not keep it
// alive. The mutex guards owner and remoteTracks; the negotiation state, encoders and writers are
// used from the owner's methods without it.
struct LiveKitMedia::Impl {
  std::mutex mutex;
  // Null before join and after teardown, which makes postToOwner discard whatever the callbacks
  // still report.
  LiveKitMedia* owner = nullptr;
  std::shared_ptr<RtcPeer> publisher;
  std::shared_ptr<RtcPeer> subscriber;
  std::shared_ptr<RtcTrack> audioTrack;
  std::shared_ptr<RtcTrack> videoTrack;
  uint32_t videoSsrc = 0;
  std::unique_ptr<Vp8Encoder> encoder;
  std::vector<std::shared_ptr<RtcTrack>> remoteTracks;
  // Atomic because onRemoteTrack takes a number without holding the mutex.
  std::atomic<int> nextSourceId{1};
  OpusEncoder* opusEncoder = nullptr;
  uint32_t audioSsrc = 0;
  // Common time origin for outgoing audio and video, so both streams are stamped from the same
  // clock.
  SteadyClock::time_point startTime = SteadyClock::now();
  // Until a peer has its remote description, candidates for it wait in the matching pending list
  // below.
  bool publisherRemoteSet = false;
  bool subscriberRemoteSet = false;
  // True from the request for an offer until its answer arrives; a further request in that time
  // sets only the pending flag.
  bool publisherNegotiating = false;
  bool publisherRenegotiationPending = false;
  QList<QPair<QString, QString>> pendingPublisherCandidates;
  QList<QPair<QString, QString>> pendingSubscriberCandidates;
  RtpWriter audioWriter;
  RtpWriter videoWriter;

  // teardown sets the pointer to null after destroying the encoder, so it is not freed twice here.
  ~Impl() {
    if (opusEncoder != nullptr) opus_encoder_destroy(opusEncoder);
  }

  [[nodiscard]] double secondsSinceStart() const {
    return std::chrono::duration<double>(SteadyClock::now() - startTime).count();
  }
};

// Hands function to the owner's thread. The mutex is held across the check and the post, so
// teardown cannot clear the owner in between. The call is queued even from the owner's own thread,
// so function does not run under the lock, and Qt discards it if the owner is destroyed first. It
// can still run after a teardown, so the functions posted have to check the state they rely on.
void LiveKitMedia::postToOwner(const std::weak_ptr<Impl>& weak, std::function<void(LiveKitMedia*)> function) {
  auto impl = weak.lock();
  if (!impl) return;
  std::lock_guard lock(impl->mutex);
  LiveKitMedia* owner = impl->owner;
  if (owner == nullptr) return;
  QMetaObject::invokeMethod(owner, [owner, function = std::move(function)] { function(owner); },
                            Qt::QueuedConnection);
}

LiveKitMedia::LiveKitMedia(QObject* parent, CallAudioIo* audio, CallVideoSource* video)
    : GroupCallMedia(parent), impl_(std::make_shared<Impl>()) {
  // An object passed in is reparented and so is destroyed together with this one.
  if (audio != nullptr) {
    audio->setParent(this);
    audio_ = audio;
  } else {
    audio_ = new CallAudioIo(this);
  }
  connect(audio_, &CallAudioIo::frameCaptured, this, &LiveKitMedia::sendAudioFrame);
  connect(audio_, &CallAudioIo::microphoneChanged, this, &GroupCallMedia::microphoneChanged);
  // Without a source nothing is created here; updateCameraCapture makes one when the camera is
  // first needed.
  if (video != nullptr) {
    video->setParent(this);
    video_ = video;
    connect(video, &CallVideoSource::frameCaptured, this, &LiveKitMedia::sendVideoFrame);
  }
  pingTimer_.setInterval(kDefaultPingMs);
  connect(&pingTimer_, &QTimer::timeout, this,
          [this] { sendSignal(encodePingRequest(QDateTime::currentMSecsSinceEpoch())); });
  // A coarse timer, Qt's default, may be off by 5 percent, which would let playback drift against
  // the 20 ms frames.
  audioPumpTimer_.setTimerType(Qt::PreciseTimer);
  audioPumpTimer_.setInterval(20);
  connect(&audioPumpTimer_, &QTimer::timeout, this, &LiveKitMedia::pumpAudio);
  connectTimer_.setSingleShot(true);
  connect(&connectTimer_, &QTimer::timeout, this, &LiveKitMedia::onConnectLimit);
  silenceTimer_.setInterval(1000);
  connect(&silenceTimer_, &QTimer::timeout, this, &LiveKitMedia::onSilenceCheck);
}

LiveKitMedia::~LiveKitMedia() {
  // Set before teardown so that nothing it triggers is reported as a failure.
  leaving_ = true;
  teardown();
}

// The connect limit applies from the next join, the silence limit from the next check.
void LiveKitMedia::setTimeLimits(int connectMs, int minSilenceMs) {
  connectLimitMs_ = connectMs;
  minSilenceMs_ = minSilenceMs;
}

QList<livekit::Participant> LiveKitMedia::participants() const { return participants_.values(); }

void LiveKitMedia::join(const QString& url, const QString& token) {
  // A socket exists from join until teardown, so a second join during a call does nothing.
  if (socket_ != nullptr) return;
  {
    std::lock_guard lock(impl_->mutex);
    // Must come before the peers exist, or their callbacks would be dropped for want of an owner.
    impl_->owner = this;
  }
  // An earlier failure or leave left these set, and failWith would stay mute in the new call.
  leaving_ = false;
  failed_ = false;
  socket_ = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
  socket_->setMaxAllowedIncomingMessageSize(kMaxSignalBytes);
  connect(socket_, &QWebSocket::binaryMessageReceived, this, &LiveKitMedia::onSignalMessage);
  connect(socket_, &QWebSocket::disconnected, this, &LiveKitMedia::onSocketDisconnected);
  // Qt's client socket has no handshake limit of its own, and a dead socket says nothing.
  connectTimer_.start(connectLimitMs_);
  socket_->open(QUrl(livekitSignalUrl(url, token), QUrl::TolerantMode));
}

void LiveKitMedia::onSignalMessage(const QByteArray& message) {
  // Any message counts as a sign of life, even one of a kind the switch ignores.
  lastMessageMs_ = steadyMs();
  const livekit::Response response = decodeSignalResponse(message);
  using Kind = livekit::Response::Kind;
  switch (response.kind) {
    case Kind::Join: onJoin(response); break;
    case Kind::Answer: onPublisherAnswer(response.sdp); break;
    case Kind::Offer: onSubscriberOffer(response.sdp); break;
    case Kind::Trickle: onTrickle(response.candidateInit, response.target); break;
    case Kind::Update: applyParticipants(response.participants); break;
    case Kind::TrackPublished:
      // The server returns the cid chosen in the add-track request, which tells the microphone's
      // confirmation from the camera's. The empty check keeps a response without a cid from
      // matching a camera that was never requested.
      if (response.trackCid == audioCid_) {
        publishAudio(response.track.sid);
      } else if (!videoCid_.isEmpty() && response.trackCid == videoCid_) {
        publishVideo(response.track.sid);
      }
      break;
    case Kind::Leave:
      if (!failed_ && !leaving_) failWith(QStringLiteral("server_leave"));
      break;
    case Kind::SpeakersChanged: onSpeakersChanged(response.speakers); break;
    default: break;
  }
}

// Sets up the call once per connection; a repeated join response is ignored. The local tracks are
// just announced here, and publishAudio and publishVideo add them when the confirmations arrive.
void LiveKitMedia::onJoin(const livekit::Response& response) {
  if (joined_) return;
  joined_ = true;
  // Needed before applyParticipants, which uses it to leave this side out of the list.
  localSid_ = response.participant.sid;
  localIdentity_ = response.participant.identity;
  applyParticipants(response.otherParticipants);
  // The server's interval is in seconds: 15 becomes 15000 ms, while 0 or less falls back to 10000
  // ms. The silence limit is derived from this interval too.
  pingTimer_.setInterval(response.pingInterval < 1 ? kDefaultPingMs : response.pingInterval * 1000);
  pingTimer_.start();
  silenceTimer_.start();

  Impl& impl = *impl_;
  int error = 0;
  impl.opusEncoder = opus_encoder_create(kCallAudioSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
  if (error != OPUS_OK) impl.opusEncoder = nullptr;
  if (impl.opusEncoder != nullptr) opus_encoder_ctl(impl.opusEncoder, OPUS_SET_BITRATE(32000));
  // Used both in the track description and in the RTP writer, which have to agree for the receiver
  // to match packets to the track.
  impl.audioSsrc = randomSsrc();
  impl.videoSsrc = randomSsrc();

  const RtcConfig config = rtcConfigFromIceServers(response.iceServers);
  const std::weak_ptr<Impl> weak = impl_;
  // Shared by both peers: the first to connect reports the call as connected, and a failure of
  // either ends it.
  auto stateChange = [weak](RtcPeer::State state) {
    if (state == RtcPeer::State::Connected) {
      postToOwner(weak, [](LiveKitMedia* self) {
        // The second peer connecting must not emit again, and a call posted before teardown may
        // run after it, when joined_ is false.
        if (self->connectedEmitted_ || !self->joined_) return;
        self->connectedEmitted_ = true;
        self->connectTimer_.stop();
        emit self->connected();
      });
    } else if (state == RtcPeer::State::Failed) {
      postToOwner(weak, [](LiveKitMedia* self) { self->failWith(QStringLiteral("ice_failed")); });
    }
  };
  // Builds a candidate callback for one peer; the target tells the server which of the two
  // connections the candidate belongs to.
  auto candidateSender = [weak](livekit::Target target) {
    return [weak, target](const std::string& candidate, const std::string& mid) {
      const QString json = candidateInitJson(QString::fromStdString(candidate), QString::fromStdString(mid), 0);
      postToOwner(weak, [json, target](LiveKitMedia* self) { self->sendSignal(encodeTrickleRequest(json, target)); });
    };
  };

  RtcPeer::Callbacks publisher;
  // setLocalDescription delivers its result here. The type can be ignored because the publisher is
  // only asked for offers and the subscriber only for answers.
  publisher.localDescription = [weak](const std::string&, const std::string& sdp) {
    const QString text = QString::fromStdString(sdp);
    postToOwner(weak, [text](LiveKitMedia* self) { self->sendSignal(encodeOffer(text)); });
  };
  publisher.localCandidate = candidateSender(livekit::Target::Publisher);
  publisher.stateChange = stateChange;
  publisher.error = [weak](const std::string&) {
    postToOwner(weak, [](LiveKitMedia* self) { self->failWith(QStringLiteral("publisher_answer")); });
  };
  RtcPeer::Callbacks subscriber;
  subscriber.localDescription = [weak](const std::string&, const std::string& sdp) {
    const QString text = QString::fromStdString(sdp);
    postToOwner(weak, [text](LiveKitMedia* self) { self->sendSignal(encodeAnswer(text)); });
  };
  subscriber.localCandidate = candidateSender(livekit::Target::Subscriber);
  subscriber.stateChange = stateChange;
  subscriber.track = [weak](const std::shared_ptr<RtcTrack>& track) { onRemoteTrack(weak, track); };
  subscriber.error = [weak](const std::string&) {
    postToOwner(weak, [](LiveKitMedia* self) { self->failWith(QStringLiteral("subscriber_offer")); });
  };
  // Both made at once on threads of their own: each costs tens of milliseconds.
  auto publisherLater = RtcPeer::createLater(config);
  auto subscriberLater = RtcPeer::createLater(config);
  // get() waits for the peer. Both were started beforehand, so the wait is about that of the
  // slower one, not the sum.
  impl.publisher = publisherLater.get();
  impl.subscriber = subscriberLater.get();
  // Installed before any description is set, so that no local description or candidate is missed.
  if (impl.publisher) impl.publisher->setCallbacks(std::move(publisher));
  if (impl.subscriber) impl.subscriber->setCallbacks(std::move(subscriber));
  if (!impl.publisher || !impl.subscriber) {
    if (!failed_ && !leaving_) failWith(QStringLiteral("peer_connection"));
    return;
  }

  // Stored before the request goes out, because the confirmation is recognised by it.
  audioCid_ = newCid();
  sendSignal(encodeAddAudioTrack(audioCid_, QStringLiteral("microphone")));
  // A camera switched on before the join was only remembered; its track is requested now.
  if (cameraWanted_) {
    videoCid_ = newCid();
    sendSignal(encodeAddVideoTrack(videoCid_, QStringLiteral("camera"), 640, 480));
  }
  // A missing microphone does not end the call: it is reported, and the pump still runs so that
  // the others can be heard.
  if (!audio_ || !audio_->start()) emit microphoneChanged(false);
  audioPumpTimer_.start();
}

// Keeps one offer outstanding at a time. If video is added while the audio offer awaits its
// answer, the pending flag is set and onPublisherAnswer sends a second offer covering both.
// Several such requests collapse into one.
void LiveKitMedia::startPublisherNegotiation() {
  Impl& impl = *impl_;
  if (impl.publisherNegotiating) {
    impl.publisherRenegotiationPending = true;
    return;
  }
  impl.publisherNegotiating = true;
  impl.publisher->setLocalDescription(RtcPeer::DescriptionType::Offer);
}

void LiveKitMedia::onPublisherAnswer(const QString& sdp) {
  Impl& impl = *impl_;
  if (!impl.publisher) return;
  if (!impl.publisher->setRemoteDescription(sdp.toStdString(), RtcPeer::DescriptionType::Answer)) {
    if (!failed_ && !leaving_) failWith(QStringLiteral("publisher_answer"));
    return;
  }
  impl.publisherRemoteSet = true;
  // Read before the flags are cleared, or the postponed offer would be lost.
  const bool pending = impl.publisherRenegotiationPending;
  impl.publisherNegotiating = false;
  impl.publisherRenegotiationPending = false;
  if (pending) {
    impl.publisherNegotiating = true;
    impl.publisher->setLocalDescription(RtcPeer::DescriptionType::Offer);
  }
  // These arrived before the answer and could not be applied without a remote description. The
  // exchange empties the list, so none is added twice.
  const auto candidates = std::exchange(impl.pendingPublisherCandidates, {});
  for (const auto& [candidate, mid] : candidates) impl.publisher->addRemoteCandidate(candidate.toStdString(), mid.toStdString());
}

// The server makes the offers on this connection, also when tracks come or go. The offer has to be
// set first, since the answer is made from it; the answer then leaves through the localDescription
// callback.
void LiveKitMedia::onSubscriberOffer(const QString& sdp) {
  Impl& impl = *impl_;
  if (!impl.subscriber) return;
  if (!impl.subscriber->setRemoteDescription(sdp.toStdString(), RtcPeer::DescriptionType::Offer)) {
    if (!failed_ && !leaving_) failWith(QStringLiteral("subscriber_offer"));
    return;
  }
  impl.subscriberRemoteSet = true;
  impl.subscriber->setLocalDescription(RtcPeer::DescriptionType::Answer);
  const auto candidates = std::exchange(impl.pendingSubscriberCandidates, {});
  for (const auto& [candidate, mid] : candidates) impl.subscriber->addRemoteCandidate(candidate.toStdString(), mid.toStdString());
}

void LiveKitMedia::onTrickle(const QString& candidateInit, livekit::Target target) {
  QString candidate;
  QString mid;
  if (!parseCandidateInit(candidateInit, candidate, mid)) return;
  Impl& impl = *impl_;
  const bool publisher = target == livekit::Target::Publisher;
  const auto& peer = publisher ? impl.publisher : impl.subscriber;
  if (!peer) return;
  // A candidate can overtake the description it belongs to, so it is kept until that has been set.
  if (publisher ? impl.publisherRemoteSet : impl.subscriberRemoteSet) {
    peer->addRemoteCandidate(candidate.toStdString(), mid.toStdString());
    return;
  }
  (publisher ? impl.pendingPublisherCandidates : impl.pendingSubscriberCandidates).append({candidate, mid});
}

// Applies a partial update: participants not in the list stay as they are, and an entry with state
// 3 is removed. An inserted entry counts as a change even when its data is the same.
void LiveKitMedia::applyParticipants(const QList<livekit::Participant>& list) {
  bool changed = false;
  for (const livekit::Participant& participant : list) {
    if (participant.sid.isEmpty() || participant.sid == localSid_) continue;
    if (participant.state == 3) {
      // remove() stands first so that it runs even when changed is already true.
      changed = participants_.remove(participant.sid) > 0 || changed;
      continue;
    }
    participants_.insert(participant.sid, participant);
    changed = true;
  }
  if (changed) emit participantsChanged();
}

// Applies changes to the speaker list; a speaker not mentioned keeps the current status.
void LiveKitMedia::onSpeakersChanged(const QList<livekit::SpeakerInfo>& speakers) {
  QStringList next = speaking_;
  for (const livekit::SpeakerInfo& speaker : speakers) {
    QString userId;
    // This side is not in participants_, so its identity comes from the join response.
    if (speaker.sid == localSid_ && !localSid_.isEmpty()) {
      userId = localIdentity_;
    } else if (participants_.contains(speaker.sid)) {
      userId = participants_.value(speaker.sid).identity;
    }
    if (userId.isEmpty()) continue;
    // Removing first prevents duplicates and moves an active speaker to the end: [a, b] with a
    // active again becomes [b, a], which is emitted as a change.
    next.removeAll(userId);
    if (speaker.active) next.append(userId);
  }
  if (next == speaking_) return;
  speaking_ = next;
  emit speakingChanged(speaking_);
}

void LiveKitMedia::onSocketDisconnected() {
  if (leaving_) return;
  if (!failed_) failWith(QStringLiteral("signal_closed"));
}

void LiveKitMedia::onConnectLimit() {
  if (connectedEmitted_ || failed_ || leaving_ || socket_ == nullptr) return;
  // The reason shows how far it got: after the join response the peers did not connect, before it
  // the signalling did not answer.
  failWith(joined_ ? QStringLiteral("ice_failed") : QStringLiteral("signal_closed"));
}

void LiveKitMedia::onSilenceCheck() {
  if (!joined_ || failed_ || leaving_) return;
  // Three missed ping intervals, but not less than the minimum: 10 s pings give 30000 ms, and a
  // minimum of 45000 ms would win over that.
  const qint64 limit = std::max<qint64>(3LL * pingTimer_.interval(), minSilenceMs_);
  if (steadyMs() - lastMessageMs_ > limit) failWith(QStringLiteral("signal_closed"));
}

// Messages are dropped, not queued, while the socket is not connected.
void LiveKitMedia::sendSignal(const QByteArray& bytes) {
  if (socket_ == nullptr || socket_->state() != QAbstractSocket::ConnectedState) return;
  socket_->sendBinaryMessage(bytes);
}

// Reports the first failure and ignores later ones. The flags are set before teardown so that its
// side effects stay quiet, and the signal comes last, when socket_ is null and a handler may call
// join again.
void LiveKitMedia::failWith(const QString& reason) {
  if (failed_ || leaving_) return;
  failed_ = true;
  leaving_ = true;
  teardown();
  emit failed(reason);
}

void LiveKitMedia::leave() {
  if (socket_ == nullptr) return;
  leaving_ = true;
  // Has to precede teardown, which closes the socket.
  sendSignal(encodeLeaveRequest());
  teardown();
}

// Returns to the state before join and can be run repeatedly, since what it releases is checked or
// already empty.
void LiveKitMedia::teardown() {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.mutex);
    // Done first, so that callbacks still running on other threads can post nothing while the rest
    // is taken apart.
    impl.owner = nullptr;
  }
  pingTimer_.stop();
  audioPumpTimer_.stop();
  connectTimer_.stop();
  silenceTimer_.stop();
  mix_.reset();
  if (audio_) audio_->stop();
  // The tracks are moved out under the lock but their callbacks are cleared outside it, because a
  // running callback may be waiting for the same mutex in postToOwner.
  std::vector<std::shared_ptr<RtcTrack>> remote;
  {
    std::lock_guard lock(impl.mutex);
    remote.swap(impl.remoteTracks);
  }
  for (const auto& track : remote) {
    track->onMessage(nullptr);
    track->onClosed(nullptr);
  }
  if (impl.videoTrack) impl.videoTrack->onKeyframeRequest(nullptr);
  impl.audioTrack.reset();
  impl.videoTrack.reset();
  impl.encoder.reset();
  if (video_ && cameraRunning_) video_->stop();
  cameraRunning_ = false;
  impl.publisherNegotiating = false;
  impl.publisherRenegotiationPending = false;
  if (impl.publisher) impl.publisher->close();
  impl.publisher.reset();
  if (impl.subscriber) impl.subscriber->close();
  impl.subscriber.reset();
  if (impl.opusEncoder != nullptr) opus_encoder_destroy(impl.opusEncoder);
  impl.opusEncoder = nullptr;
  impl.publisherRemoteSet = false;
  impl.subscriberRemoteSet = false;
  impl.pendingPublisherCandidates.clear();
  impl.pendingSubscriberCandidates.clear();
  if (socket_ != nullptr) {
    // Disconnected before closing so that the close is not taken for a lost connection.
    // deleteLater is needed because teardown can run inside one of the socket's own signals, as
    // when a message leads to failWith.
    socket_->disconnect(this);
    socket_->close(QWebSocketProtocol::CloseCodeNormal, QString());
    socket_->deleteLater();
    socket_ = nullptr;
  }
  participants_.clear();
  speaking_.clear();
  localSid_.clear();
  audioSid_.clear();
  videoCid_.clear();
  videoSid_.clear();
  joined_ = false;
  connectedEmitted_ = false;
  remote.clear();
}

// Muting does not stop the capture; sendAudioFrame discards the frames. Before the track has a sid
// the choice is only stored, and publishAudio sends the mute.
void LiveKitMedia::setMicEnabled(bool enabled) {
  if (enabled == micEnabled_) return;
  micEnabled_ = enabled;
  if (!audioSid_.isEmpty()) sendSignal(encodeMuteRequest(audioSid_, !enabled));
}

// The first switch-on after joining requests a track; later switches mute and unmute that same
// track. Capture starts here only if the track is already published.
void LiveKitMedia::setCameraEnabled(bool enabled) {
  if (enabled == cameraWanted_) return;
  cameraWanted_ = enabled;
  if (enabled && joined_ && videoCid_.isEmpty()) {
    videoCid_ = newCid();
    sendSignal(encodeAddVideoTrack(videoCid_, QStringLiteral("camera"), 640, 480));
  }
  if (!videoSid_.isEmpty()) sendSignal(encodeMuteRequest(videoSid_, !enabled));
  updateCameraCapture();
}

void LiveKitMedia::publishAudio(const QString& sid) {
  Impl& impl = *impl_;
  // A repeated confirmation must not add a second track.
  if (!impl.publisher || impl.audioTrack) return;
  audioSid_ = sid;
  RtcTrackInit init;
  init.kind = "audio";
  init.codec = "OPUS";
  init.payloadType = kOpusPayloadType;
  init.clockRate = kCallAudioSampleRate;
  init.ssrc = impl.audioSsrc;
  init.cname = "pellumo";
  // The stream carries this side's sid and the track the announced cid, which ties the offered
  // section to the add-track request.
  init.streamId = localSid_.toStdString();
  init.trackId = audioCid_.toStdString();
  init.sendOnly = true;
  impl.audioTrack = impl.publisher->addTrack(init);
  if (!impl.audioTrack) {
    if (!failed_ && !leaving_) failWith(QStringLiteral("publish"));
    return;
  }
  impl.audioWriter = RtpWriter::random(impl.audioSsrc, kOpusPayloadType, kCallAudioSampleRate);
  startPublisherNegotiation();
  // The microphone may have been switched off before there was a sid to mute.
  if (!micEnabled_) sendSignal(encodeMuteRequest(audioSid_, true));
}

void LiveKitMedia::publishVideo(const QString& sid) {
  Impl& impl = *impl_;
  if (!impl.publisher || impl.videoTrack) return;
  videoSid_ = sid;
  RtcTrackInit init;
  init.kind = "video";
  init.codec = "VP8";
  init.payloadType = kVp8PayloadType;
  init.clockRate = 90000;
  init.ssrc = impl.videoSsrc;
  init.cname = "pellumo";
  init.streamId = localSid_.toStdString();
  init.trackId = videoCid_.toStdString();
  init.sendOnly = true;
  impl.videoTrack = impl.publisher->addTrack(init);
  if (!impl.videoTrack) {
    if (!failed_ && !leaving_) failWith(QStringLiteral("publish_video"));
    return;
  }
  impl.encoder = std::make_unique<Vp8Encoder>();
  impl.videoWriter = RtpWriter::random(impl.videoSsrc, kVp8PayloadType, 90000);
  const std::weak_ptr<Impl> weak = impl_;
  // The request is posted so that the flag changes on the thread that encodes; the encoder may be
  // gone by the time it runs.
  impl.videoTrack->onKeyframeRequest([weak] {
    postToOwner(weak, [](LiveKitMedia* self) {
      if (self->impl_->encoder) self->impl_->encoder->forceKeyFrame = true;
    });
  });
  startPublisherNegotiation();
  // The room would otherwise report a camera that is off as on.
  if (!cameraWanted_) sendSignal(encodeMuteRequest(videoSid_, true));
  updateCameraCapture();
}

// Brings capture in line with the wish and the track: it runs when the camera is wanted and its
// track exists. Safe to call after either changes, as a running camera is not started twice.
void LiveKitMedia::updateCameraCapture() {
  if (cameraWanted_ && impl_->videoTrack) {
    if (cameraRunning_) return;
    if (!video_) {
      video_ = new CallVideoSource(this);
      connect(video_, &CallVideoSource::frameCaptured, this, &LiveKitMedia::sendVideoFrame);
    }
    // After a failed start the flag stays false, so a later call tries again.
    cameraRunning_ = video_->start();
    if (!cameraRunning_) emit cameraUnavailable();
    return;
  }
  if (!cameraRunning_) return;
  if (video_) video_->stop();
  cameraRunning_ = false;
}

void LiveKitMedia::sendAudioFrame(const QByteArray& pcm) {
  Impl& impl = *impl_;
  if (!impl.audioTrack || !micEnabled_) return;
  sendOpusFrame(impl.opusEncoder, impl.audioWriter, *impl.audioTrack, pcm, impl.secondsSinceStart());
}

void LiveKitMedia::sendVideoFrame(const QImage& image) {
  if (!cameraWanted_ || image.isNull()) return;
  // The local preview goes out before the track is checked, so it does not depend on publishing or
  // encoding.
  emit videoFrame(localIdentity_, image);
  Impl& impl = *impl_;
  if (!impl.videoTrack || !impl.encoder) return;
  sendVp8Frame(*impl.encoder, impl.videoWriter, *impl.videoTrack, image, 500, impl.secondsSinceStart());
}

// Attaches decoding to a received track, possibly on a peer's thread, so it works on the Impl and
// not on the object. Video needs a participant and a VP8 payload type, or it is ignored.
void LiveKitMedia::onRemoteTrack(const std::weak_ptr<Impl>& weak, const std::shared_ptr<RtcTrack>& track) {
  auto impl = weak.lock();
  if (!impl) return;
  const std::string section = track->description();
  if (track->kind() == "video") {
    const QString participantSid = participantOfSection(section);
    const int payloadType = findSdpCodec(section, "video", "VP8").payloadType;
    if (participantSid.isEmpty() || payloadType < 0) return;
    {
      std::lock_guard lock(impl->mutex);
      impl->remoteTracks.push_back(track);
    }
    auto receiver = std::make_shared<Vp8Receiver>(payloadType);
    // Starts at the clock's zero, so the first request is normally not held back; later ones must
    // be more than 500 ms apart.
    auto lastRequest = std::make_shared<SteadyClock::time_point>();
    // A strong pointer inside the track's own callback would form a cycle and keep the track
    // alive.
    const std::weak_ptr<RtcTrack> weakTrack = track;
    track->onMessage([weak, receiver, lastRequest, weakTrack, participantSid](const QByteArray& packet) {
      if (weak.expired()) return;
      const QImage image = receiver->receive(packet);
      // Checked before the empty image is discarded, because a receiver waiting for a key frame
      // may have no picture to return.
      if (receiver->waitingForKeyFrame()) {
        const auto now = SteadyClock::now();
        auto strong = weakTrack.lock();
        if (strong && now - *lastRequest > kKeyframeRequestSpacing) {
          *lastRequest = now;
          strong->requestKeyframe();
        }
      }
      if (image.isNull()) return;
      postToOwner(weak, [participantSid, image](LiveKitMedia* self) { self->deliverRemoteVideo(participantSid, image); });
    });
    return;
  }
  if (track->kind() != "audio") return;
  // A reopened section is reported again: it becomes a source of its own.
  auto remote = std::make_shared<RemoteAudio>();
  int error = 0;
  remote->decoder = opus_decoder_create(kCallAudioSampleRate, 1, &error);
  if (error != OPUS_OK) remote->decoder = nullptr;
  remote->redPayloadType = findSdpCodec(section, "audio", "red").payloadType;
  remote->sourceId = impl->nextSourceId.fetch_add(1);
  {
    std::lock_guard lock(impl->mutex);
    // The same track can be reported more than once but is kept once, so teardown clears its
    // callbacks a single time.
    if (std::find(impl->remoteTracks.begin(), impl->remoteTracks.end(), track) == impl->remoteTracks.end()) {
      impl->remoteTracks.push_back(track);
    }
  }
  // The one who sent it left or stopped: their queue must not play on.
  track->onClosed([weak, closedSource = remote->sourceId] {
    postToOwner(weak, [closedSource](LiveKitMedia* self) { self->dropAudioSource(closedSource); });
  });
  track->onMessage([weak, remote](const QByteArray& packet) {
    if (weak.expired() || remote->decoder == nullptr) return;
    QByteArray payload = rtpPayload(packet);
    if (payload.isEmpty()) return;
    // The low seven bits of the second RTP byte are the payload type and the top bit is the
    // marker: 0xEF gives 111. In a RED packet only the primary block is decoded.
    if ((uint8_t(packet[1]) & 0x7F) == remote->redPayloadType) {
      payload = redPrimaryPayload(payload);
      if (payload.isEmpty()) return;
    }
    // Two bytes per sample: a 20 ms packet at 48 kHz decodes to 960 samples and the buffer is cut
    // to 1920 bytes.
    QByteArray pcm(kMaxDecodedSamples * 2, Qt::Uninitialized);
    const int samples = opus_decode(remote->decoder, reinterpret_cast<const unsigned char*>(payload.constData()),
                                    opus_int32(payload.size()), reinterpret_cast<opus_int16*>(pcm.data()),
                                    kMaxDecodedSamples, 0);
    // Negative values are Opus errors; such a packet is skipped and the decoder stays in use.
    if (samples <= 0) return;
    pcm.truncate(samples * 2);
    const int source = remote->sourceId;
    postToOwner(weak, [source, pcm](LiveKitMedia* self) { self->queueRemoteAudio(source, pcm); });
  });
}

// The sid is resolved when the picture is delivered, so one still queued for a participant who has
// left is dropped.
void LiveKitMedia::deliverRemoteVideo(const QString& participantSid, const QImage& image) {
  const auto it = participants_.constFind(participantSid);
  if (it == participants_.constEnd() || it->identity.isEmpty()) return;
  emit videoFrame(it->identity, image);
}

// Reached through postToOwner, so the mixer is touched on the owner's thread alone and needs no
// lock.
void LiveKitMedia::queueRemoteAudio(int source, const QByteArray& frame) { mix_.queue(source, frame); }

void LiveKitMedia::dropAudioSource(int source) { mix_.drop(source); }

// Takes one mixed frame per timer tick; when the mixer returns nothing, nothing is played.
void LiveKitMedia::pumpAudio() {
  const QByteArray frame = mix_.mix();
  if (!frame.isEmpty() && audio_) audio_->play(frame);
}

}  // namespace pellumo::desktop
