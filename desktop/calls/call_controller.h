// The signed-in account's one-to-one calls: starting, ringing, answering and ending them over REST
// and pushes, carrying the WebRTC signalling between the local media and the other client, keeping
// the call alive on the server and recovering or ending an interrupted media connection.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

#include "desktop/calls/call_records.h"
#include "desktop/calls/media/call_media.h"
#include "desktop/calls/media/ice_server.h"

namespace pellumo::desktop {

class ApiClient;
struct ApiResult;

enum class CallState : int { Dialling = 0, Ringing = 1, Connecting = 2, Active = 3, Ended = 4 };

// The call in progress as the call window reads it.
struct CurrentCall {
  QString callId;  // empty while dialling until the start reply arrives
  QString peerId;
  bool video = false;
  bool incoming = false;
  CallState state = CallState::Dialling;
  bool micOn = true;
  bool peerMicOn = true;
  bool cameraOn = true;
  bool peerCameraOn = true;
  bool cameraUnavailable = false;
  // This side has no usable microphone: the peer hears silence, and this side still hears the peer.
  bool microphoneMissing = false;
  bool switchedToVoice = false;
  qint64 connectedAtMs = 0;
  bool interrupted = false;
  QString endNoticeKey;
};

// A push about the own outgoing call that came before its call id was known.
struct EarlyCallPush {
  QString type;
  CallInfo info;
};

class CallController : public QObject {
  Q_OBJECT
 public:
  CallController(ApiClient& api, QString myUserId, CallMediaFactory mediaFactory, QObject* parent = nullptr);
  ~CallController() override;

  [[nodiscard]] const std::optional<CurrentCall>& current() const { return currentCall_; }
  // A call is current and not ended.
  [[nodiscard]] bool isBusy() const;
  // Asked whether the user is busy with a group call; may be empty.
  void setBusyHook(std::function<bool()> hook) { busyHook_ = std::move(hook); }

  void startCall(const QString& peerId, bool video);
  void accept(bool voiceOnly);
  void reject();
  void hangup();
  void switchToVoice();
  void toggleMic();
  void toggleCamera();
  // Asks the server for this account's current call (after the chat connection came back).
  void reconcile();
  void handlePush(const QString& type, const QByteArray& payload);
  // Forgets the call at once (account teardown, the program's end) and tells the server: a ringing
  // call is refused, any other hung up, one still dialling once its start is answered. `answered`
  // runs once the server answered that, or at once when there was nothing to tell it.
  void dropCurrentCall(std::function<void()> answered = {});

  void setClearDelays(int endedMs, int errorMs);
  void setKeepaliveInterval(int ms);
  // How long an interruption may last, and how often the caller restarts ICE meanwhile.
  void setRecoveryIntervals(int watchdogMs, int iceRestartMs);
  // How long media set-up may take before the call fails.
  void setConnectTimeout(int ms);
  // How long a connected call may receive nothing from the peer, muted or not, before it counts as
  // interrupted.
  void setMediaStallTimeout(int ms);

  // The media object of the current call, if any (for tests and the call window).
  [[nodiscard]] CallMedia* media() const { return media_.data(); }

 signals:
  void stateChanged();
  void localVideoFrame(QImage image);
  void remoteVideoFrame(QImage image);

 private:
  void post(const QString& path, const QByteArray& body, std::function<void()> answered = {});
  void postAction(const QString& callId, const QString& action, const QByteArray& body,
                  std::function<void()> answered = {});
  // The hang-up's body: a call hung up before its media connected never took place.
  [[nodiscard]] QByteArray hangupBody() const;
  void keepalive();
  void sendNextSignal();
  void queueSignal(const QString& kind, const QJsonObject& data);
  void sendMediaState();
  void ensureMedia(bool video);
  void stopAll();
  void endCall(const QString& key, int delayMs);
  void downgradeToVoice();
  void enterConnecting();
  void onInvite(const CallInfo& info);
  void onAccepted(const CallInfo& info);
  void onEnded(const CallInfo& info);
  void onHandled(const QString& callId);
  void onMediaChanged(const CallInfo& info);
  void onSignalPush(const QJsonObject& payload);
  void applyRemoteSignal(const CallSignal& signal);
  [[nodiscard]] bool bufferEarlyPush(const QString& type, const CallInfo& info);
  void flushEarlyPushes();
  void flushRemoteSignals();
  void failCall();
  void onMediaConnected();
  void onMediaDisconnected();
  void onMediaFailed();
  void onMediaCameraUnavailable();
  void endInterruption();
  void checkMediaFlow();
  void onStartReply(const QString& sentClientId, const ApiResult& result, const QJsonObject& call, QList<IceServer> ice);
  [[nodiscard]] bool matches(const QString& callId) const;

  ApiClient& api_;
  QString myUserId_;
  CallMediaFactory mediaFactory_;
  std::optional<CurrentCall> currentCall_;
  QPointer<CallMedia> media_;
  QList<IceServer> iceServers_;
  QString clientCallId_;
  // A start dropped before it was answered: what the server makes of it is hung up, and then this
  // runs.
  QString droppedStartId_;
  std::function<void()> droppedStartAnswered_;
  QList<CallSignal> pendingRemoteSignals_;
  QList<EarlyCallPush> earlyPushes_;
  QList<CallSignal> outgoingSignals_;
  bool signalInFlight_ = false;
  quint64 attempt_ = 0;
  QTimer keepaliveTimer_;
  bool keepaliveInFlight_ = false;
  QTimer clearTimer_;
  QTimer watchdogTimer_;
  QTimer iceRestartTimer_;
  QTimer connectTimer_;
  QTimer stallTimer_;
  // Since when the peer's media should have been arriving (the connection, the end of an
  // interruption).
  QElapsedTimer expectingSince_;
  int mediaStallMs_ = 0;
  // The current interruption came from the peer's media stopping, not from the connection.
  bool stalled_ = false;
  std::function<bool()> busyHook_;
  int endedClearMs_ = 1500;
  int errorClearMs_ = 2500;
};

}  // namespace pellumo::desktop
