// Playing voice messages inside a chat: one at a time through the account's player, a second click
// stops, and other people's recordings in formats the player may not read wait for the server's
// playable rendition. Also the "played" marks kept in the account's store.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "desktop/chat/composer/voice_player.h"

namespace pellumo {
class MessageStore;
struct MediaView;
struct StoredMessage;
}  // namespace pellumo

namespace pellumo::desktop {

class DerivedFiles;

// The server's playable renditions, as far as playback needs them. Unset members mean "absent".
struct PlayableAudioSource {
  std::function<bool()> alive;
  // False when the rendition is known to be unavailable or failed before.
  std::function<bool(const QString& fileId)> mayArrive;
  std::function<void(const QString& fileId)> fetch;
};

// The playable renditions of that service, held weakly.
[[nodiscard]] PlayableAudioSource playableAudioOf(DerivedFiles* files);

class VoicePlayback : public QObject {
  Q_OBJECT
 public:
  explicit VoicePlayback(QObject* parent = nullptr);

  void setPlayer(VoicePlayer* player);
  [[nodiscard]] VoicePlayer* player() const { return player_; }
  // Replaces the rendition source and forgets a waiting request.
  void setAudioSource(PlayableAudioSource source);

  // Another user's recording whose name is not m4a, mp3, aac or wav, while renditions exist.
  [[nodiscard]] bool needsPlayableAudio(const MediaView& media, bool mine) const;
  [[nodiscard]] QString playingKey() const;

  // Stops when that key plays, else plays it (ending any other).
  void toggle(const QString& key, const QString& path);
  // A click on a voice row whose file is local: plays it, stops it, or waits for its rendition.
  void play(const QString& key, const MediaView& media, bool mine);

  // Outcomes of playable renditions (kind 1). Each answers whether a waiting click was served.
  bool renditionReady(const QString& fileId, const QString& path);
  bool renditionMissing(const QString& fileId);

  void clearPending();
  [[nodiscard]] const QString& pendingKey() const { return pendingKey_; }

 private:
  bool takePending(const QString& fileId, const QString& path);

  QPointer<VoicePlayer> player_;
  PlayableAudioSource source_;
  QString pendingKey_;
  QString pendingFileId_;
  QString pendingPath_;
};

// False only for someone else's acknowledged message without a played mark.
[[nodiscard]] bool isVoicePlayed(const MessageStore& store, const StoredMessage& message, const QString& selfId);
// Marks someone else's acknowledged message as played once; answers whether a mark was written.
bool markVoicePlayed(MessageStore& store, const StoredMessage& message, const QString& selfId);

}  // namespace pellumo::desktop
