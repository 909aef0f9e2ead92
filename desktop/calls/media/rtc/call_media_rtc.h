// The media of a one-to-one call over WebRTC: one peer connection to the other person with an Opus
// audio track and, in a video call, a VP8 video track. Engine callbacks reach this object only through
// a posted function that first checks the peer it came from is still the current one.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <future>
#include <memory>
#include <string>

#include "desktop/calls/media/call_media.h"

namespace pellumo::desktop {

class CallAudioIo;
class CallVideoSource;
class RtcPeer;

class CallMediaRtc : public CallMedia {
  Q_OBJECT
 public:
  struct Impl;

  // Without a live audio object a CallAudioIo on the system's devices is made at once; without a
  // camera source one on the system's camera is made when the camera is first wanted.
  explicit CallMediaRtc(QObject* parent = nullptr, CallAudioIo* audio = nullptr, CallVideoSource* video = nullptr);
  ~CallMediaRtc() override;

  void start(const QList<IceServer>& iceServers, bool video) override;
  void createOffer() override;
  void acceptOffer(const QString& sdp) override;
  void applyAnswer(const QString& sdp) override;
  void restartIce() override;
  void addRemoteCandidate(const QString& candidate, const QString& mid, int mLineIndex) override;
  void setMicEnabled(bool enabled) override;
  void setCameraEnabled(bool enabled) override;
  [[nodiscard]] bool videoReady() const override;
  [[nodiscard]] qint64 silentForMs() const override;
  void stop() override;

  // The SSRCs of the current peer, for tests and diagnostics.
  [[nodiscard]] uint32_t audioSsrc() const;
  [[nodiscard]] uint32_t videoSsrc() const;

 private:
  void installImpl();
  void createPeer();
  // The peer is made on a thread of its own; the first operation that needs it takes it.
  [[nodiscard]] bool ensurePeer();
  [[nodiscard]] bool hasPeer() const;
  void resetPeer();
  void flushPendingCandidates();
  void updateCameraCapture();
  [[nodiscard]] bool setupTrack(const std::string& mid, int payloadType);
  [[nodiscard]] bool setupVideo(const std::string& mid, int payloadType);
  void sendAudioFrame(const QByteArray& pcm);
  // A silent frame when no audio went out since the last tick (the microphone is off, missing or
  // captures nothing), so that the peer keeps hearing from this side.
  void sendKeepalive();
  void sendVideoFrame(const QImage& image);
  // Queues function to run on this object's thread when the Impl it came from is still the current one.
  static void postToOwner(const std::weak_ptr<Impl>& weak, std::function<void(CallMediaRtc*)> function);

  std::shared_ptr<Impl> impl_;
  QPointer<CallAudioIo> audio_;
  QPointer<CallVideoSource> videoSource_;
  QList<IceServer> iceServers_;
  bool micEnabled_ = true;
  bool videoWanted_ = false;
  bool videoTrackReady_ = false;
  bool cameraEnabled_ = true;
  bool cameraRunning_ = false;
  bool remoteDescriptionSet_ = false;
  bool haveLocalOffer_ = false;
  QList<QPair<QString, QString>> pendingCandidates_;
  QTimer keepaliveTimer_;
  uint64_t audioSentAtLastTick_ = 0;
  // The next peer, made ahead so that an ICE restart or a new offer need not wait for it.
  std::shared_future<std::shared_ptr<RtcPeer>> sparePeer_;
};

}  // namespace pellumo::desktop
