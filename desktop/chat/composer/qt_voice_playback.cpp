/*
 * Plays one source at a time through a player kept between calls, and reports its end or failure
 * as signals.
 */
#include "desktop/chat/composer/qt_voice_playback.h"

#include <QAudioOutput>
#include <QMediaPlayer>

namespace pellumo::desktop {

QtVoicePlayback::QtVoicePlayback(QObject* parent) : VoicePlaybackBackend(parent) {}

void QtVoicePlayback::play(const QUrl& source) {
  // Connecting only on creation keeps each signal from being delivered several times after
  // repeated plays.
  if (!player_) {
    player_ = new QMediaPlayer(this);
    output_ = new QAudioOutput(this);
    player_->setAudioOutput(output_);
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
      if (status == QMediaPlayer::EndOfMedia) emit endOfMedia();
      if (status == QMediaPlayer::InvalidMedia) emit failed();
    });
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString&) {
      // Invalid media can raise both this and the status above, so listeners must tolerate
      // failed() arriving twice.
      if (error != QMediaPlayer::NoError) emit failed();
    });
  }
  player_->setSource(source);
  player_->play();
}

void QtVoicePlayback::stop() {
  if (player_) player_->stop();
}

}  // namespace pellumo::desktop
