/*
 * Tracks the playing message by its key, where an empty key means silence. play() stops the old
 * message before starting the new one, and ending, stopping and failing all clear the key through
 * makeCurrent(), which tells listeners.
 */
#include "desktop/chat/composer/voice_player.h"

#include <QUrl>

#include "desktop/chat/composer/qt_voice_playback.h"

namespace pellumo::desktop {

VoicePlayer::VoicePlayer(QObject* parent) : VoicePlayer(parent, nullptr) {}

VoicePlayer::VoicePlayer(QObject* parent, std::unique_ptr<VoicePlaybackBackend> backend)
    : QObject(parent), backend_(std::move(backend)) {
  if (!backend_) backend_ = std::make_unique<QtVoicePlayback>();
  connect(backend_.get(), &VoicePlaybackBackend::endOfMedia, this, [this] { makeCurrent(QString()); });
  connect(backend_.get(), &VoicePlaybackBackend::failed, this, &VoicePlayer::onFailed);
}

// The backend outlives this body as a member, so its last signals are cut off first.
VoicePlayer::~VoicePlayer() { backend_->disconnect(this); }

void VoicePlayer::play(const QString& key, const QString& path) {
  stop();
  // Current before the backend starts, so a failure reported at once still names the key.
  makeCurrent(key);
  backend_->play(QUrl::fromLocalFile(path));
}

void VoicePlayer::stop() {
  if (currentKey_.isEmpty()) return;
  backend_->stop();
  makeCurrent(QString());
}

void VoicePlayer::makeCurrent(const QString& key) {
  const QString old = currentKey_;
  // Changed before the signals, so listeners reading currentKey() see the new state.
  currentKey_ = key;
  if (!old.isEmpty() && old != key) emit stateChanged(old);
  if (!key.isEmpty()) emit stateChanged(key);
}

void VoicePlayer::onFailed() {
  // Ignores a second failure report for the same message.
  if (currentKey_.isEmpty()) return;
  const QString key = currentKey_;
  makeCurrent(QString());
  emit failed(key);
}

}  // namespace pellumo::desktop
