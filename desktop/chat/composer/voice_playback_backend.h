// The media side of voice playback behind a narrow seam, so the player's state machine can be driven
// by a fake in tests.
#pragma once

#include <QObject>
#include <QUrl>

namespace pellumo::desktop {

class VoicePlaybackBackend : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual void play(const QUrl& source) = 0;
  virtual void stop() = 0;

 signals:
  void endOfMedia();
  void failed();
};

}  // namespace pellumo::desktop
