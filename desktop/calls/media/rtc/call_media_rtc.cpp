/*
 * Carries one call's media: captured audio and video are encoded and sent over an RtcPeer,
 * received packets are decoded and played or emitted. What the engine's callbacks need lives in a
 * shared Impl that they hold weakly, and their results return through postToOwner, which queues
 * them to the object's thread. start() prepares a peer; createOffer() with applyAnswer(), or
 * acceptOffer(), then negotiates it, while early remote candidates wait for the remote
 * description. A restart replaces Impl and peer as a whole, and stop() detaches the Impl before it
 * closes anything.
 */
#include "desktop/calls/media/rtc/call_media_rtc.h"

#include <QMetaObject>
#include <QRandomGenerator>

#include <opus/opus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "desktop/calls/media/audio_frames.h"
#include "desktop/calls/media/call_audio_io.h"
#include "desktop/calls/media/call_video_source.h"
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
constexpr int kMaxDecodedSamples = 5760;  // the longest Opus frame at 48 kHz
constexpr auto kKeyframeRequestSpacing = std::chrono::milliseconds(500);
// The peer counts a few seconds without packets, muted or not, as an interruption.
constexpr int kKeepaliveMs = 250;

// bounded() excludes its limit, so the result runs from 1 to 2147483646 and is never zero.
uint32_t randomSsrc() { return 1 + QRandomGenerator::global()->bounded(2147483646u); }

qint64 steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
}

}  // namespace

// The state of one peer connection. `mutex` guards owner and `decoderMutex` the Opus decoder. A
// callback that has locked its weak pointer can be the last holder, so the destructor may run on
// the engine's thread.
struct CallMediaRtc::Impl : std::enable_shared_from_this<CallMediaRtc::Impl> {
  std::mutex mutex;
  CallMediaRtc* owner = nullptr;
  std::shared_ptr<RtcPeer> peer;
  // Valid from createPeer() until ensurePeer() collects the result. The callbacks wait beside it,
  // as there is no peer to give them to yet.
  std::shared_future<std::shared_ptr<RtcPeer>> pendingPeer;
  RtcPeer::Callbacks pendingCallbacks;
  std::shared_ptr<RtcTrack> audioTrack;
  OpusEncoder* opusEncoder = nullptr;
  OpusDecoder* opusDecoder = nullptr;
  std::mutex decoderMutex;
  uint32_t audioSsrc = 0;
  SteadyClock::time_point startTime = SteadyClock::now();
  std::shared_ptr<RtcTrack> videoTrack;
  uint32_t videoSsrc = 0;
  std::unique_ptr<Vp8Encoder> videoEncoder;
  std::unique_ptr<Vp8Receiver> videoReceiver;
  SteadyClock::time_point lastKeyframeRequest{};
  RtpWriter audioWriter;
  RtpWriter videoWriter;
  // Steady milliseconds of the connection or of the last packet from the peer; -1 before both.
  std::atomic<qint64> lastHeardMs{-1};

  ~Impl() {
    if (opusEncoder != nullptr) opus_encoder_destroy(opusEncoder);
    if (opusDecoder != nullptr) opus_decoder_destroy(opusDecoder);
    videoReceiver.reset();
    videoEncoder.reset();
    audioTrack.reset();
    videoTrack.reset();
    if (peer) peer->close();
  }

  [[nodiscard]] double secondsSinceStart() const {
    return std::chrono::duration<double>(SteadyClock::now() - startTime).count();
  }
};

void CallMediaRtc::postToOwner(const std::weak_ptr<Impl>& weak, std::function<void(CallMediaRtc*)> function) {
  auto impl = weak.lock();
  if (!impl) return;
  // Held across the post, so that the owner cannot go away between the check and invokeMethod():
  // its destructor calls stop(), which needs this mutex to clear the pointer.
  std::lock_guard lock(impl->mutex);
  CallMediaRtc* owner = impl->owner;
  if (owner == nullptr) return;
  QMetaObject::invokeMethod(
      owner,
      [owner, weak, function = std::move(function)] {
        auto current = weak.lock();
        // Checked again on the owner's thread, since time has passed: after resetPeer() impl_ is a
        // different one, after stop() owner is null. Either way the late result belongs to a
        // closed peer and is dropped.
        if (!current || owner->impl_ != current || current->owner != owner) return;
        function(owner);
      },
      Qt::QueuedConnection);
}

// Takes ownership of the given audio and video objects by becoming their parent. Without a video
// source, one is created when the camera is first needed.
CallMediaRtc::CallMediaRtc(QObject* parent, CallAudioIo* audio, CallVideoSource* video) : CallMedia(parent) {
  installImpl();
  if (audio != nullptr) {
    audio->setParent(this);
    audio_ = audio;
  } else {
    audio_ = new CallAudioIo(this);
  }
  connect(audio_, &CallAudioIo::frameCaptured, this, &CallMediaRtc::sendAudioFrame);
  connect(audio_, &CallAudioIo::microphoneChanged, this, &CallMedia::microphoneChanged);
  keepaliveTimer_.setInterval(kKeepaliveMs);
  connect(&keepaliveTimer_, &QTimer::timeout, this, &CallMediaRtc::sendKeepalive);
  if (video != nullptr) {
    video->setParent(this);
    videoSource_ = video;
    connect(video, &CallVideoSource::frameCaptured, this, &CallMediaRtc::sendVideoFrame);
  }
}

CallMediaRtc::~CallMediaRtc() { stop(); }

void CallMediaRtc::installImpl() {
  impl_ = std::make_shared<Impl>();
  impl_->owner = this;
}

uint32_t CallMediaRtc::audioSsrc() const { return impl_->audioSsrc; }

uint32_t CallMediaRtc::videoSsrc() const { return impl_->videoSsrc; }

void CallMediaRtc::start(const QList<IceServer>& iceServers, bool video) {
  videoWanted_ = video;
  // Kept because each resetPeer() runs createPeer() again and needs the same servers.
  iceServers_ = iceServers;
  createPeer();
  // A microphone that does not start is reported but does not end the call, which can still
  // receive.
  if (!audio_ || !audio_->start()) emit microphoneChanged(false);
}

// Expects a fresh Impl, because the codec pointers are overwritten without being destroyed. That
// is why resetPeer() installs a new one first.
void CallMediaRtc::createPeer() {
  Impl& impl = *impl_;
  int error = 0;
  impl.opusEncoder = opus_encoder_create(kCallAudioSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
  if (error != OPUS_OK) impl.opusEncoder = nullptr;
  if (impl.opusEncoder != nullptr) opus_encoder_ctl(impl.opusEncoder, OPUS_SET_BITRATE(32000));
  impl.opusDecoder = opus_decoder_create(kCallAudioSampleRate, 1, &error);
  if (error != OPUS_OK) impl.opusDecoder = nullptr;
  impl.audioSsrc = randomSsrc();
  impl.videoSsrc = randomSsrc();

  // Weak, because Impl owns the peer and the peer its callbacks: a strong pointer here would close
  // a circle and keep all of them alive.
  const std::weak_ptr<Impl> weak = impl_;
  RtcPeer::Callbacks callbacks;
  callbacks.localDescription = [weak](const std::string& type, const std::string& sdp) {
    // Converted before posting, as the engine's strings are references that need not outlast this
    // callback.
    const QString typeText = QString::fromUtf8(type);
    const QString sdpText = QString::fromUtf8(sdp);
    postToOwner(weak, [typeText, sdpText](CallMediaRtc* self) { emit self->localDescription(typeText, sdpText); });
  };
  callbacks.localCandidate = [weak](const std::string& candidate, const std::string& mid) {
    const QString candidateText = QString::fromUtf8(candidate);
    const QString midText = QString::fromUtf8(mid);
    postToOwner(weak, [candidateText, midText](CallMediaRtc* self) {
      emit self->localCandidate(candidateText, midText, 0);
    });
  };
  callbacks.stateChange = [weak](RtcPeer::State state) {
    switch (state) {
      case RtcPeer::State::Connected:
        // Counts as hearing the peer, so silentForMs() measures from the connection even when no
        // packet ever arrives.
        if (auto impl = weak.lock()) impl->lastHeardMs.store(steadyMs());
        postToOwner(weak, [](CallMediaRtc* self) { emit self->connected(); });
        break;
      case RtcPeer::State::Disconnected:
        postToOwner(weak, [](CallMediaRtc* self) { emit self->disconnected(); });
        break;
      case RtcPeer::State::Failed:
        postToOwner(weak, [](CallMediaRtc* self) { emit self->failed(); });
        break;
      default:
        break;
    }
  };
  // A refused description is what the engine's exception is elsewhere: the call fails.
  callbacks.error = [weak](const std::string&) {
    postToOwner(weak, [](CallMediaRtc* self) { emit self->failed(); });
  };
  const RtcConfig config = rtcConfigFromIceServers(iceServers_);
  // Uses the spare from the previous round if there is one and starts the next at once, so that a
  // restart finds its peer already under way. stop() drops the spare, since the next start() may
  // bring other servers.
  impl.pendingPeer = sparePeer_.valid() ? std::exchange(sparePeer_, {}) : RtcPeer::createLater(config);
  impl.pendingCallbacks = std::move(callbacks);
  sparePeer_ = RtcPeer::createLater(config);
}

bool CallMediaRtc::hasPeer() const { return impl_->peer || impl_->pendingPeer.valid(); }

// Turns the pending peer into the real one, blocking in get() until its maker is done. The
// callbacks go in here, before a description is set, so the first local description is not missed.
// The future is emptied in the process: after a failed attempt hasPeer() is false and later calls
// return quietly.
bool CallMediaRtc::ensurePeer() {
  Impl& impl = *impl_;
  if (impl.peer) return true;
  if (!impl.pendingPeer.valid()) return false;
  impl.peer = std::exchange(impl.pendingPeer, {}).get();
  if (!impl.peer) return false;
  impl.peer->setCallbacks(std::exchange(impl.pendingCallbacks, {}));
  return true;
}

void CallMediaRtc::resetPeer() {
  // Holds the old Impl to the end of this function, as installImpl() lets go of it.
  const std::shared_ptr<Impl> old = impl_;
  {
    // Detached before the peer is closed, so the state changes that closing brings are not
    // reported as those of the new connection.
    std::lock_guard lock(old->mutex);
    old->owner = nullptr;
  }
  if (old->audioTrack) old->audioTrack->onMessage(nullptr);
  if (old->videoTrack) old->videoTrack->onMessage(nullptr);
  if (old->peer) old->peer->close();
  old->pendingPeer = {};
  installImpl();
  remoteDescriptionSet_ = false;
  haveLocalOffer_ = false;
  pendingCandidates_.clear();
  createPeer();
}

void CallMediaRtc::createOffer() {
  Impl& impl = *impl_;
  // An audio track means this Impl has been negotiated before; a second offer has to come through
  // restartIce(), which starts from a fresh one.
  if (!hasPeer() || impl.audioTrack) return;
  if (!ensurePeer()) {
    emit failed();
    return;
  }
  const bool tracksMade = setupTrack("0", kOpusPayloadType) && (!videoWanted_ || setupVideo("1", kVp8PayloadType));
  if (!tracksMade) {
    emit failed();
    return;
  }
  haveLocalOffer_ = true;
  impl.peer->setLocalDescription(RtcPeer::DescriptionType::Offer);
}

void CallMediaRtc::acceptOffer(const QString& sdp) {
  if (!hasPeer()) return;
  // Tracks exist already when the other side restarts or both sides offer at once. They belong to
  // the old negotiation, so the offer is answered by a new peer.
  if (impl_->audioTrack) resetPeer();
  if (!ensurePeer()) {
    emit failed();
    return;
  }
  const std::string offer = sdp.toStdString();
  // Payload types are the offering side's choice, so the number found in its text is used and not
  // the constant createOffer() proposes. Without Opus there is no call.
  const SdpCodec audio = findSdpCodec(offer, "audio", "opus");
  if (audio.payloadType < 0) {
    emit failed();
    return;
  }
  if (!setupTrack(audio.mid, audio.payloadType)) {
    emit failed();
    return;
  }
  if (videoWanted_) {
    const SdpCodec video = findSdpCodec(offer, "video", "VP8");
    // An offer without VP8 is accepted and the call continues with audio alone; only a video track
    // that cannot be made is a failure.
    if (video.payloadType >= 0 && !setupVideo(video.mid, video.payloadType)) {
      emit failed();
      return;
    }
  }
  if (!impl_->peer->setRemoteDescription(offer, RtcPeer::DescriptionType::Offer)) {
    emit failed();
    return;
  }
  remoteDescriptionSet_ = true;
  impl_->peer->setLocalDescription(RtcPeer::DescriptionType::Answer);
  flushPendingCandidates();
}

void CallMediaRtc::applyAnswer(const QString& sdp) {
  // Answers count only while an offer of ours is open. The flag is cleared on success, so a
  // repeated answer is ignored.
  if (!haveLocalOffer_ || !ensurePeer()) return;
  if (!impl_->peer->setRemoteDescription(sdp.toStdString(), RtcPeer::DescriptionType::Answer)) {
    emit failed();
    return;
  }
  haveLocalOffer_ = false;
  remoteDescriptionSet_ = true;
  flushPendingCandidates();
}

// Without an audio track nothing has been negotiated, so there is nothing to restart. Otherwise
// the old peer is discarded and the result is a complete new offer, sent out through
// localDescription.
void CallMediaRtc::restartIce() {
  if (!impl_->audioTrack || !ensurePeer()) return;
  resetPeer();
  createOffer();
}

void CallMediaRtc::addRemoteCandidate(const QString& candidate, const QString& mid, int mLineIndex) {
  Q_UNUSED(mLineIndex);
  if (!hasPeer() || candidate.isEmpty()) return;
  // Candidates can overtake the description they belong to, so they are kept in order of arrival
  // until it has been applied.
  if (!remoteDescriptionSet_) {
    pendingCandidates_.append({candidate, mid});
    return;
  }
  if (!ensurePeer()) return;
  impl_->peer->addRemoteCandidate(candidate.toStdString(), mid.toStdString());
}

void CallMediaRtc::flushPendingCandidates() {
  // The list is emptied before the walk. Callers must have set remoteDescriptionSet_, or
  // addRemoteCandidate() would put each entry straight back.
  const auto pending = std::exchange(pendingCandidates_, {});
  for (const auto& [candidate, mid] : pending) addRemoteCandidate(candidate, mid, 0);
}

void CallMediaRtc::setMicEnabled(bool enabled) { micEnabled_ = enabled; }

void CallMediaRtc::setCameraEnabled(bool enabled) {
  cameraEnabled_ = enabled;
  updateCameraCapture();
}

bool CallMediaRtc::videoReady() const { return videoTrackReady_; }

// Packets on either track count, undecodable ones included, because the handlers store the time
// before they look at the content.
qint64 CallMediaRtc::silentForMs() const {
  const qint64 heard = impl_->lastHeardMs.load();
  return heard < 0 ? -1 : std::max<qint64>(0, steadyMs() - heard);
}

// Brings the camera in line with two conditions, a ready track and the user's switch, and is
// called whenever either changes. If nothing has to change it does nothing. After a failed start
// cameraRunning_ stays false, so the next call tries again.
void CallMediaRtc::updateCameraCapture() {
  if (videoTrackReady_ && cameraEnabled_) {
    if (cameraRunning_) return;
    if (!videoSource_) {
      videoSource_ = new CallVideoSource(this);
      connect(videoSource_, &CallVideoSource::frameCaptured, this, &CallMediaRtc::sendVideoFrame);
    }
    cameraRunning_ = videoSource_->start();
    if (!cameraRunning_) emit cameraUnavailable();
    return;
  }
  if (!cameraRunning_) return;
  if (videoSource_) videoSource_->stop();
  cameraRunning_ = false;
}

void CallMediaRtc::stop() {
  {
    // Comes first, so that callbacks still running on the engine's thread can post nothing more
    // while the rest is taken down.
    std::lock_guard lock(impl_->mutex);
    impl_->owner = nullptr;
  }
  if (audio_) audio_->stop();
  if (impl_->audioTrack) {
    impl_->audioTrack->onMessage(nullptr);
    impl_->audioTrack.reset();
  }
  if (impl_->videoTrack) {
    impl_->videoTrack->onMessage(nullptr);
    impl_->videoTrack->onKeyframeRequest(nullptr);
    impl_->videoTrack.reset();
  }
  // Must be false before updateCameraCapture(), which stops the camera for that reason even if the
  // user left it enabled.
  videoTrackReady_ = false;
  keepaliveTimer_.stop();
  updateCameraCapture();
  if (impl_->peer) {
    impl_->peer->close();
    impl_->peer.reset();
  }
  // A peer still being made closes itself when its maker lets go of it.
  impl_->pendingPeer = {};
  impl_->pendingCallbacks = {};
  sparePeer_ = {};
  remoteDescriptionSet_ = false;
  haveLocalOffer_ = false;
  pendingCandidates_.clear();
}

// Needs impl.peer, so ensurePeer() has to succeed first. The writer gets the SSRC and payload type
// given to the track, since its packets must match what the track announced.
bool CallMediaRtc::setupTrack(const std::string& mid, int payloadType) {
  Q_UNUSED(mid);  // the engine takes the mid from the negotiation
  Impl& impl = *impl_;
  RtcTrackInit init;
  init.kind = "audio";
  init.codec = "OPUS";
  init.payloadType = payloadType;
  init.clockRate = kCallAudioSampleRate;
  init.ssrc = impl.audioSsrc;
  init.cname = "pellumo";
  init.streamId = "pellumo-stream";
  init.trackId = "pellumo-audio";
  impl.audioTrack = impl.peer->addTrack(init);
  if (!impl.audioTrack) return false;
  impl.audioWriter = RtpWriter::random(impl.audioSsrc, payloadType, kCallAudioSampleRate);
  const std::weak_ptr<Impl> weak = impl_;
  impl.audioTrack->onMessage([weak](const QByteArray& packet) {
    auto impl = weak.lock();
    if (!impl) return;
    impl->lastHeardMs.store(steadyMs());
    if (impl->opusDecoder == nullptr) return;
    const QByteArray payload = rtpPayload(packet);
    if (payload.isEmpty()) return;
    // Sized for the longest frame at two bytes a sample, 11520 bytes, then cut to what was
    // decoded: 960 samples leave 1920 bytes.
    QByteArray pcm(kMaxDecodedSamples * 2, Qt::Uninitialized);
    int samples = 0;
    {
      std::lock_guard lock(impl->decoderMutex);
      samples = opus_decode(impl->opusDecoder, reinterpret_cast<const unsigned char*>(payload.constData()),
                            opus_int32(payload.size()), reinterpret_cast<opus_int16*>(pcm.data()),
                            kMaxDecodedSamples, 0);
    }
    // Opus reports errors as negative numbers; such a packet is dropped and the call goes on.
    if (samples <= 0) return;
    pcm.truncate(samples * 2);
    postToOwner(weak, [pcm](CallMediaRtc* self) {
      if (self->audio_) self->audio_->play(pcm);
    });
  });
  audioSentAtLastTick_ = 0;
  keepaliveTimer_.start();
  return true;
}

bool CallMediaRtc::setupVideo(const std::string& mid, int payloadType) {
  Q_UNUSED(mid);
  Impl& impl = *impl_;
  RtcTrackInit init;
  init.kind = "video";
  init.codec = "VP8";
  init.payloadType = payloadType;
  // Video over RTP uses a 90 kHz clock by convention, and the writer below must be given the same
  // rate.
  init.clockRate = 90000;
  init.ssrc = impl.videoSsrc;
  init.cname = "pellumo";
  init.streamId = "pellumo-stream";
  init.trackId = "pellumo-video";
  impl.videoTrack = impl.peer->addTrack(init);
  if (!impl.videoTrack) return false;
  impl.videoEncoder = std::make_unique<Vp8Encoder>();
  impl.videoReceiver = std::make_unique<Vp8Receiver>(payloadType);
  impl.videoWriter = RtpWriter::random(impl.videoSsrc, payloadType, 90000);
  const std::weak_ptr<Impl> weak = impl_;
  impl.videoTrack->onKeyframeRequest([weak] {
    // Posted rather than set here, because the encoder is used by sendVideoFrame() on the owner's
    // thread and has no lock.
    postToOwner(weak, [](CallMediaRtc* self) {
      if (self->impl_->videoEncoder) self->impl_->videoEncoder->forceKeyFrame = true;
    });
  });
  // The track is held weakly: the GUI thread may release it while a packet is being handled.
  const std::weak_ptr<RtcTrack> track = impl.videoTrack;
  impl.videoTrack->onMessage([weak, track](const QByteArray& packet) {
    auto impl = weak.lock();
    if (!impl) return;
    impl->lastHeardMs.store(steadyMs());
    if (!impl->videoReceiver) return;
    const QImage image = impl->videoReceiver->receive(packet);
    // While a key frame is missing this holds for packet after packet, so requests are spaced:
    // after one at 0 ms, the next can go out only once more than 500 ms have passed.
    if (impl->videoReceiver->waitingForKeyFrame()) {
      const auto now = SteadyClock::now();
      auto videoTrack = track.lock();
      if (videoTrack && now - impl->lastKeyframeRequest > kKeyframeRequestSpacing) {
        impl->lastKeyframeRequest = now;
        videoTrack->requestKeyframe();
      }
    }
    if (image.isNull()) return;
    postToOwner(weak, [image](CallMediaRtc* self) { emit self->remoteVideoFrame(image); });
  });
  videoTrackReady_ = true;
  updateCameraCapture();
  return true;
}

void CallMediaRtc::sendAudioFrame(const QByteArray& pcm) {
  Impl& impl = *impl_;
  // With the microphone off nothing is sent from here, and sendKeepalive() takes over at its own
  // pace.
  if (!impl.audioTrack || !micEnabled_) return;
  sendOpusFrame(impl.opusEncoder, impl.audioWriter, *impl.audioTrack, pcm, impl.secondsSinceStart());
}

void CallMediaRtc::sendKeepalive() {
  Impl& impl = *impl_;
  // Muted too: silence at this low rate is how the peer tells a quiet side from a vanished one.
  if (!impl.audioTrack) return;
  const uint64_t sent = impl.audioTrack->packetsSent();
  // An unchanged count means a whole tick without a packet: 40 then and 40 now sends one silent
  // frame, 52 now sends none.
  if (sent == audioSentAtLastTick_) {
    static const QByteArray silence(kCallAudioFrameBytes, '\0');
    sendOpusFrame(impl.opusEncoder, impl.audioWriter, *impl.audioTrack, silence, impl.secondsSinceStart());
  }
  // Read again so that the silent frame is included. Otherwise the next tick would take it for
  // microphone traffic, and silence would go out only every second tick.
  audioSentAtLastTick_ = impl.audioTrack->packetsSent();
}

void CallMediaRtc::sendVideoFrame(const QImage& image) {
  if (!videoTrackReady_ || !cameraEnabled_ || image.isNull()) return;
  emit localVideoFrame(image);
  Impl& impl = *impl_;
  // videoTrackReady_ stays set across resetPeer(), so the new Impl may not have its video track
  // yet. The local picture is shown regardless.
  if (!impl.videoTrack || !impl.videoEncoder) return;
  sendVp8Frame(*impl.videoEncoder, impl.videoWriter, *impl.videoTrack, image, 800, impl.secondsSinceStart());
}

}  // namespace pellumo::desktop
