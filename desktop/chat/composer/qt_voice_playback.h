// Voice playback through a QMediaPlayer with an audio output, created on first use and kept.
#pragma once

#include "desktop/chat/composer/voice_playback_backend.h"

class QAudioOutput;
class QMediaPlayer;

namespace pellumo::desktop {

class QtVoicePlayback : public VoicePlaybackBackend {
  Q_OBJECT

 public:
  explicit QtVoicePlayback(QObject* parent = nullptr);

  void play(const QUrl& source) override;
  void stop() override;

 private:
  QMediaPlayer* player_ = nullptr;
  QAudioOutput* output_ = nullptr;
};

}  // namespace pellumo::desktop
