/*
 * Decides whether a click on a voice row starts the player, stops it or waits for a playable
 * rendition. play() stores one waiting click in the pending fields and asks for a fetch;
 * renditionReady and renditionMissing then go through takePending, which hands the rendition or
 * the original file to toggle(). The played marks are separate and live in the message store.
 */
#include "desktop/chat/media/voice_playback.h"

#include "core/engine/media_view.h"
#include "core/store/message_store.h"
#include "desktop/chat/composer/voice_player.h"
#include "desktop/chat/items/message_keys.h"
#include "desktop/host/derived_files.h"

namespace pellumo::desktop {

PlayableAudioSource playableAudioOf(DerivedFiles* files) {
  // With every member unset, needsPlayableAudio answers false and recordings play from their own
  // files.
  if (files == nullptr) return {};
  QPointer<DerivedFiles> weak(files);
  PlayableAudioSource source;
  source.alive = [weak] { return !weak.isNull(); };
  source.mayArrive = [weak](const QString& fileId) {
    return weak && !weak->isUnavailable(fileId, DerivedKind::Play) && !weak->hasFailed(fileId, DerivedKind::Play);
  };
  source.fetch = [weak](const QString& fileId) {
    if (weak) weak->fetch(fileId, DerivedKind::Play);
  };
  return source;
}

VoicePlayback::VoicePlayback(QObject* parent) : QObject(parent) {}

void VoicePlayback::setPlayer(VoicePlayer* player) { player_ = player; }

void VoicePlayback::setAudioSource(PlayableAudioSource source) {
  source_ = std::move(source);
  // The waiting click was asked of the previous source, so an answer from the new one must not
  // start it.
  clearPending();
}

bool VoicePlayback::needsPlayableAudio(const MediaView& media, bool mine) const {
  if (!source_.alive || !source_.alive() || mine || media.fileId.empty()) return false;
  return !isAudioFileName(QString::fromStdString(media.name));
}

QString VoicePlayback::playingKey() const { return player_ ? player_->playingKey() : QString(); }

void VoicePlayback::toggle(const QString& key, const QString& path) {
  if (!player_) return;
  // An empty key is never treated as playing; it would otherwise match a player whose playing key
  // is empty, and stop it instead of playing.
  if (!key.isEmpty() && player_->playingKey() == key) {
    player_->stop();
    return;
  }
  player_->play(key, path);
}

void VoicePlayback::play(const QString& key, const MediaView& media, bool mine) {
  const QString path = QString::fromStdString(media.localPath);
  const QString fileId = QString::fromStdString(media.fileId);
  // Worked out first so that a second click on a playing row stops it rather than fetching a
  // rendition and waiting.
  const bool stopping = player_ && !key.isEmpty() && player_->playingKey() == key;
  if (!stopping && needsPlayableAudio(media, mine) && source_.mayArrive && source_.mayArrive(fileId) && source_.fetch) {
    // Set before fetch(), so that an answer arriving during that call finds them. A newer click
    // overwrites an older waiting one, whose rendition then starts nothing.
    pendingKey_ = key;
    pendingFileId_ = fileId;
    pendingPath_ = path;
    source_.fetch(fileId);
    return;
  }
  // A click served now cancels the waiting one, whose rendition would otherwise interrupt this
  // playback later.
  clearPending();
  toggle(key, path);
}

bool VoicePlayback::renditionReady(const QString& fileId, const QString& path) { return takePending(fileId, path); }

bool VoicePlayback::renditionMissing(const QString& fileId) { return takePending(fileId, QString()); }

void VoicePlayback::clearPending() {
  pendingKey_.clear();
  pendingFileId_.clear();
  pendingPath_.clear();
}

// Serves the waiting click only for its own file id. An empty path means no rendition came, so the
// recording's original file is tried instead.
bool VoicePlayback::takePending(const QString& fileId, const QString& path) {
  if (pendingKey_.isEmpty() || fileId != pendingFileId_) return false;
  const QString key = pendingKey_;
  const QString file = path.isEmpty() ? pendingPath_ : path;
  // Cleared before toggle(), after the values are copied, so a repeated outcome for this file
  // finds nothing waiting and answers false.
  clearPending();
  toggle(key, file);
  return true;
}

bool isVoicePlayed(const MessageStore& store, const StoredMessage& message, const QString& selfId) {
  // Own messages and those with sequence number 0 count as played without a store lookup, and
  // markVoicePlayed writes nothing for them.
  if (message.seq == 0 || message.senderId == selfId.toStdString()) return true;
  return !store.meta(voicePlayedKey(message)).empty();
}

bool markVoicePlayed(MessageStore& store, const StoredMessage& message, const QString& selfId) {
  if (message.seq == 0 || message.senderId == selfId.toStdString()) return false;
  const std::string key = voicePlayedKey(message);
  // An existing mark is left alone: a first successful call answers true and a second false. A
  // failed write also answers false.
  if (!store.meta(key).empty()) return false;
  return store.setMeta(key, "1");
}

}  // namespace pellumo::desktop
