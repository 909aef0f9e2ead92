// The media of a group call through a LiveKit media server: a signalling socket of its own, a
// publisher connection for the microphone and camera and a subscriber connection for everyone else,
// whose voices are mixed into one speaker frame every 20 ms.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

#include "desktop/calls/media/group_call_media.h"
#include "desktop/calls/media/rtc/audio_mix.h"

class QWebSocket;

namespace pellumo::desktop {

class CallAudioIo;
class CallVideoSource;
class RtcTrack;

class LiveKitMedia : public GroupCallMedia {
  Q_OBJECT
 public:
  struct Impl;

  // The largest signal message taken from the media server: far above any real one (a join answer
  // lists every participant). A larger one ends the socket before it is held whole.
  static constexpr quint64 kMaxSignalBytes = quint64(4) * 1024 * 1024;

  // Without a live audio object one on the system's devices is made at once; without a camera source
  // one on the system's camera is made when the camera first starts.
  explicit LiveKitMedia(QObject* parent = nullptr, CallAudioIo* audio = nullptr, CallVideoSource* video = nullptr);
  ~LiveKitMedia() override;

  void join(const QString& url, const QString& token) override;
  void setMicEnabled(bool enabled) override;
  void setCameraEnabled(bool enabled) override;
  void leave() override;
  [[nodiscard]] QList<livekit::Participant> participants() const override;

  // How long a call may take from join to connected, and the least silence on the socket that ends it.
  void setTimeLimits(int connectMs, int minSilenceMs);
  [[nodiscard]] int pingIntervalMs() const { return pingTimer_.interval(); }
  // Remote voices with a queue in the mix.
  [[nodiscard]] qsizetype mixedSources() const { return mix_.sources(); }

 private:
  void onSignalMessage(const QByteArray& message);
  void onJoin(const livekit::Response& response);
  void onPublisherAnswer(const QString& sdp);
  void onSubscriberOffer(const QString& sdp);
  void onTrickle(const QString& candidateInit, livekit::Target target);
  void applyParticipants(const QList<livekit::Participant>& list);
  void onSpeakersChanged(const QList<livekit::SpeakerInfo>& speakers);
  void onSocketDisconnected();
  void sendSignal(const QByteArray& bytes);
  void failWith(const QString& reason);
  void teardown();
  void startPublisherNegotiation();
  void publishAudio(const QString& sid);
  void publishVideo(const QString& sid);
  void updateCameraCapture();
  void sendAudioFrame(const QByteArray& pcm);
  void sendVideoFrame(const QImage& image);
  void queueRemoteAudio(int source, const QByteArray& frame);
  void dropAudioSource(int source);
  void pumpAudio();
  void deliverRemoteVideo(const QString& participantSid, const QImage& image);
  void onConnectLimit();
  void onSilenceCheck();
  static void onRemoteTrack(const std::weak_ptr<Impl>& weak, const std::shared_ptr<RtcTrack>& track);
  static void postToOwner(const std::weak_ptr<Impl>& weak, std::function<void(LiveKitMedia*)> function);

  std::shared_ptr<Impl> impl_;
  QPointer<CallAudioIo> audio_;
  QWebSocket* socket_ = nullptr;
  QTimer pingTimer_;
  QTimer audioPumpTimer_;
  QTimer connectTimer_;
  QTimer silenceTimer_;
  AudioMix mix_;
  QString localSid_;
  QString localIdentity_;
  QString audioCid_;
  QString audioSid_;
  QPointer<CallVideoSource> video_;
  QString videoCid_;
  QString videoSid_;
  bool cameraWanted_ = false;
  bool cameraRunning_ = false;
  QHash<QString, livekit::Participant> participants_;
  QStringList speaking_;
  bool micEnabled_ = true;
  bool joined_ = false;
  bool leaving_ = false;
  bool failed_ = false;
  bool connectedEmitted_ = false;
  int connectLimitMs_ = 30000;
  int minSilenceMs_ = 15000;
  qint64 lastMessageMs_ = 0;
};

}  // namespace pellumo::desktop
