// The media of a one-to-one call as its signalling drives it: the peer connection, capture and
// playback live behind this interface, made per call by a factory the application supplies.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "desktop/calls/media/ice_server.h"

namespace pellumo::desktop {

class CallMedia : public QObject {
  Q_OBJECT
 public:
  explicit CallMedia(QObject* parent = nullptr) : QObject(parent) {}
  ~CallMedia() override = default;

  // Called once, right after construction and setCameraEnabled.
  virtual void start(const QList<IceServer>& iceServers, bool video) = 0;
  virtual void createOffer() = 0;
  virtual void acceptOffer(const QString& sdp) = 0;
  virtual void applyAnswer(const QString& sdp) = 0;
  virtual void restartIce() {}
  virtual void addRemoteCandidate(const QString& candidate, const QString& mid, int mLineIndex) = 0;
  virtual void setMicEnabled(bool enabled) = 0;
  virtual void setCameraEnabled(bool enabled) { Q_UNUSED(enabled); }
  // True while local video can be sent; the owner reports its camera as on only then.
  [[nodiscard]] virtual bool videoReady() const { return false; }
  // How long nothing has arrived from the peer since the connection came up or since its last
  // packet, in milliseconds; -1 while not connected or when the media cannot tell.
  [[nodiscard]] virtual qint64 silentForMs() const { return -1; }
  // The owner disconnects every signal first and deletes the object later.
  virtual void stop() = 0;

 signals:
  void localDescription(QString type, QString sdp);
  void localCandidate(QString candidate, QString mid, int mLineIndex);
  void connected();
  void disconnected();
  void failed();
  void localVideoFrame(QImage image);
  void remoteVideoFrame(QImage image);
  void cameraUnavailable();
  // The microphone went or came back; false also right at start when there is none. The speaker
  // plays either way.
  void microphoneChanged(bool available);
};

using CallMediaFactory = std::function<CallMedia*(QObject* parent)>;

}  // namespace pellumo::desktop
