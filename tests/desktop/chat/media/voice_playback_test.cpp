/*
 * Checks how clicks on voice messages become playback, and how played messages are marked. Both
 * ends are faked: one fake records what would be played, the other which playable renditions are
 * requested. A click either plays at once or waits under its row key until the test itself reports
 * the rendition as ready or missing, so these tests need no sound and no waiting. The marks are
 * tested on a message store on disk that is closed and opened again.
 */
#include "desktop/chat/media/voice_playback.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "core/engine/media_view.h"
#include "core/store/message_store.h"
#include "core/store/stored_message.h"
#include "desktop/chat/composer/voice_playback_backend.h"
#include "desktop/chat/composer/voice_player.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// Only records calls and never reports an end, so a started voice keeps playing until a click or
// stop() ends it.
class FakeBackend : public VoicePlaybackBackend {
 public:
  void play(const QUrl& source) override { played << source.toLocalFile(); }
  void stop() override { ++stops; }
  QStringList played;
  int stops = 0;
};

class FakeRenditions {
 public:
  // The functions refer back to this object, so it must outlive whoever holds the source. Changes
  // to alive and missing take effect without setting the source again.
  PlayableAudioSource source() {
    PlayableAudioSource s;
    s.alive = [this] { return alive; };
    s.mayArrive = [this](const QString& id) { return !missing.contains(id); };
    s.fetch = [this](const QString& id) { fetched << id; };
    return s;
  }
  bool alive = true;
  QSet<QString> missing;
  QStringList fetched;
};

// The paths are plain text; the tests do not create these files, since the fake backend opens
// nothing.
MediaView voice(const char* fileId, const char* name, const char* path) {
  MediaView media;
  media.type = 5;
  media.fileId = fileId;
  media.name = name;
  media.localPath = path;
  return media;
}

class VoiceClicks : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    auto owned = std::make_unique<FakeBackend>();
    // Taken before ownership moves to the player, and valid only as long as the player lives.
    backend = owned.get();
    player = std::make_unique<VoicePlayer>(nullptr, std::move(owned));
    playback.setPlayer(player.get());
    playback.setAudioSource(renditions.source());
  }
  FakeBackend* backend = nullptr;
  std::unique_ptr<VoicePlayer> player;
  // Declared before playback, so it is destroyed after the object that holds its functions.
  FakeRenditions renditions;
  VoicePlayback playback;
};

TEST_F(VoiceClicks, SecondClickStopsAndAnotherRowTakesOver) {
  const MediaView a = voice("f1", "a.m4a", "/tmp/a.m4a");
  const MediaView b = voice("f2", "b.m4a", "/tmp/b.m4a");
  playback.play(QStringLiteral("k1"), a, false);
  EXPECT_EQ(player->playingKey(), QStringLiteral("k1"));
  playback.play(QStringLiteral("k1"), a, false);
  EXPECT_TRUE(player->playingKey().isEmpty());
  playback.play(QStringLiteral("k1"), a, false);
  playback.play(QStringLiteral("k2"), b, false);
  EXPECT_EQ(player->playingKey(), QStringLiteral("k2"));
  // The second click on k1 only stopped it, so it adds nothing. The third started the same file
  // again, and k2 took over without a stop in between, which gives a, a, b.
  EXPECT_EQ(backend->played, (QStringList{QStringLiteral("/tmp/a.m4a"), QStringLiteral("/tmp/a.m4a"), QStringLiteral("/tmp/b.m4a")}));
  EXPECT_TRUE(renditions.fetched.isEmpty());
}

TEST_F(VoiceClicks, OtherFormatsWaitForThePlayableRendition) {
  const MediaView amr = voice("f3", "v.amr", "/tmp/v.amr");
  playback.play(QStringLiteral("k3"), amr, false);
  // The rendition is requested by file id, while the wait is kept under the row key.
  EXPECT_EQ(renditions.fetched, QStringList{QStringLiteral("f3")});
  EXPECT_TRUE(player->playingKey().isEmpty());
  EXPECT_EQ(playback.pendingKey(), QStringLiteral("k3"));

  EXPECT_FALSE(playback.renditionReady(QStringLiteral("other"), QStringLiteral("/tmp/x.m4a")));
  EXPECT_TRUE(playback.renditionReady(QStringLiteral("f3"), QStringLiteral("/cache/f3__play.m4a")));
  EXPECT_EQ(player->playingKey(), QStringLiteral("k3"));
  EXPECT_EQ(backend->played, QStringList{QStringLiteral("/cache/f3__play.m4a")});
  EXPECT_TRUE(playback.pendingKey().isEmpty());
  // The wait was used up by the first report, so a repeated one is not taken and starts nothing.
  EXPECT_FALSE(playback.renditionReady(QStringLiteral("f3"), QStringLiteral("/cache/f3__play.m4a")));
}

TEST_F(VoiceClicks, WithoutRenditionTheFileAsSentPlays) {
  const MediaView amr = voice("f4", "v.amr", "/tmp/v4.amr");
  playback.play(QStringLiteral("k4"), amr, false);
  // With no rendition to be had, the waiting click falls back to the file as it was sent.
  EXPECT_TRUE(playback.renditionMissing(QStringLiteral("f4")));
  EXPECT_EQ(backend->played, QStringList{QStringLiteral("/tmp/v4.amr")});

  // Without this stop, the next click on k4 would count as the second one and end playback.
  player->stop();
  renditions.missing.insert(QStringLiteral("f4"));
  renditions.fetched.clear();
  playback.play(QStringLiteral("k4"), amr, false);
  // A rendition known to be missing is not requested again; the original plays straight away.
  EXPECT_TRUE(renditions.fetched.isEmpty());
  EXPECT_EQ(player->playingKey(), QStringLiteral("k4"));
}

TEST_F(VoiceClicks, OwnRecordingsAndAbsentRenditionsPlayDirectly) {
  const MediaView amr = voice("f5", "v.amr", "/tmp/v5.amr");
  // The second argument marks the user's own recording, which plays directly whatever its format.
  // The format check ignores case, as v.WAV shows, and a voice without a file id has nothing to
  // request.
  EXPECT_FALSE(playback.needsPlayableAudio(amr, true));
  EXPECT_TRUE(playback.needsPlayableAudio(amr, false));
  EXPECT_FALSE(playback.needsPlayableAudio(voice("f5", "v.WAV", ""), false));
  EXPECT_FALSE(playback.needsPlayableAudio(voice("", "v.amr", ""), false));
  renditions.alive = false;
  EXPECT_FALSE(playback.needsPlayableAudio(amr, false));
  playback.play(QStringLiteral("k5"), amr, false);
  EXPECT_EQ(player->playingKey(), QStringLiteral("k5"));
}

TEST_F(VoiceClicks, NewClickReplacesTheWaitingOne) {
  playback.play(QStringLiteral("k6"), voice("f6", "a.amr", "/tmp/6"), false);
  playback.play(QStringLiteral("k7"), voice("f7", "b.amr", "/tmp/7"), false);
  // Only the latest click waits, so the late rendition for f6 is ignored.
  EXPECT_FALSE(playback.renditionReady(QStringLiteral("f6"), QStringLiteral("/cache/6.m4a")));
  EXPECT_TRUE(player->playingKey().isEmpty());
  // An empty rendition path is still accepted, and the local file is played in its place.
  EXPECT_TRUE(playback.renditionReady(QStringLiteral("f7"), QString()));
  EXPECT_EQ(backend->played, QStringList{QStringLiteral("/tmp/7")});
}

TEST_F(VoiceClicks, GonePlayerMakesClicksDoNothing) {
  // Playback is not told about this and has to notice that the player is gone. The backend pointer
  // is dead from here on as well, so only playback is checked.
  player.reset();
  playback.play(QStringLiteral("k1"), voice("f1", "a.m4a", "/tmp/a"), false);
  EXPECT_EQ(playback.playingKey(), QString());
}

TEST(VoicePlayedMarks, OnlyOthersAcknowledgedMessagesCarryTheMarkAndItLasts) {
  QTemporaryDir dir;
  const std::string path = QDir(dir.path()).filePath(QStringLiteral("store.db")).toStdString();
  StoredMessage theirs;
  theirs.convId = "s_1_2";
  theirs.seq = 7;
  theirs.senderId = "2";
  StoredMessage mine = theirs;
  mine.senderId = "1";
  StoredMessage unsent = theirs;
  unsent.seq = 0;
  const QString self = QStringLiteral("1");
  {
    // The inner scope closes the store before it is opened again, so the mark found later must
    // come from disk.
    MessageStore store;
    ASSERT_TRUE(store.open(path));
    EXPECT_FALSE(isVoicePlayed(store, theirs, self));
    // Own messages and those with sequence number 0 count as played from the start, so nothing is
    // stored for them and marking returns false.
    EXPECT_TRUE(isVoicePlayed(store, mine, self));
    EXPECT_TRUE(isVoicePlayed(store, unsent, self));
    EXPECT_FALSE(markVoicePlayed(store, mine, self));
    EXPECT_FALSE(markVoicePlayed(store, unsent, self));
    EXPECT_TRUE(markVoicePlayed(store, theirs, self));
    // True is given only when the mark is new, so a repeat gives false.
    EXPECT_FALSE(markVoicePlayed(store, theirs, self));
    // The key joins conversation and sequence number, here s_1_2 and 7.
    EXPECT_EQ(store.meta("voice_played:s_1_2:7"), "1");
  }
  MessageStore reopened;
  ASSERT_TRUE(reopened.open(path));
  EXPECT_TRUE(isVoicePlayed(reopened, theirs, self));
}

}  // namespace
}  // namespace pellumo::desktop
