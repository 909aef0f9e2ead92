// The media of a group call as the group session drives it: joining the media room, publishing
// the microphone and camera, and what the room reports back.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "desktop/calls/media/livekit_types.h"

namespace pellumo::desktop {

class GroupCallMedia : public QObject {
  Q_OBJECT
 public:
  explicit GroupCallMedia(QObject* parent = nullptr) : QObject(parent) {}
  ~GroupCallMedia() override = default;

  // Called once, after setMicEnabled and setCameraEnabled.
  virtual void join(const QString& url, const QString& token) = 0;
  virtual void setMicEnabled(bool enabled) = 0;
  virtual void setCameraEnabled(bool enabled) { Q_UNUSED(enabled); }
  virtual void leave() = 0;
  [[nodiscard]] virtual QList<livekit::Participant> participants() const = 0;

 signals:
  void connected();
  void failed(QString reason);
  void participantsChanged();
  void speakingChanged(QStringList userIds);
  void videoFrame(QString userId, QImage image);
  void cameraUnavailable();
  // The microphone went or came back; false also once joined when there is none. The speaker
  // plays either way.
  void microphoneChanged(bool available);
};

using GroupCallMediaFactory = std::function<GroupCallMedia*(QObject* parent)>;

}  // namespace pellumo::desktop
