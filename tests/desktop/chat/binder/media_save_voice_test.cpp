// Voice playback through the binder with a fake player backend: play and stop, one at a time, the
// played mark, the server's playable rendition (real derived-files service against the test peer),
// and that a state change touches only the voice rows concerned.
#include <QTest>

#include "core/engine/media_view.h"
#include "desktop/chat/composer/voice_player.h"
#include "desktop/chat/items/item_builder.h"
#include "tests/desktop/chat/binder/media_save_support.h"
#include "tests/desktop/chat/composer/fake_voice_backends.h"

namespace pellumo::desktop::test {
namespace {

// Drives voice clicks through the binder into a VoicePlayer whose backend is a fake that records
// the paths it was told to play. A test stores voice rows with local files, shows the chat, calls
// playVoice and then compares the recorded paths, the playing key and the binder's reload and
// row-update counters. Where a rendition is needed, the click first waits as the pending key while
// the derived file is fetched from the test peer. The player is shared by the binder and the
// fixture, so the binder must go before it.
class ChatBinderVoice : public MediaSaveTest {
 public:
  void SetUp() override {
    MediaSaveTest::SetUp();
    // The backend is owned by the player after the move. The raw pointer taken first stays valid
    // only as long as the player lives.
    auto backend = std::make_unique<FakeVoicePlayback>();
    fake = backend.get();
    player = std::make_unique<VoicePlayer>(nullptr, std::move(backend));
    binder->setVoicePlayer(player.get());
  }

  void TearDown() override {
    // The binder was given a bare pointer to the player, so it is destroyed first. The base
    // fixture is torn down last because the binder was built on its host and api.
    binder.reset();
    player.reset();
    MediaSaveTest::TearDown();
  }

  // Another user's voice message with its file on this device; answers its media view.
  MediaView voice(quint64 seq, const QString& name, const QString& sender = QStringLiteral("200")) {
    // The file id comes from the sequence number, so seq 1 is "v1", the key under which tests
    // register server content in files.
    const QString fileId = QStringLiteral("v%1").arg(seq);
    const StoredMessage row = storedMedia(seq, v1::MSG_VOICE, fileId, name, sender);
    // The local content is "voice 1" for seq 1, different from any served bytes, so a test can
    // tell the local file from a rendition.
    paths.insert(seq, localFile(fileId, "voice " + QByteArray::number(seq)));
    return *binder->itemBuilder().mediaView(row);
  }

  // The row must already be stored, since the result is dereferenced without a check.
  StoredMessage storedRow(quint64 seq) { return *store().message(kChat.toStdString(), seq); }

  // Not owned. It points into the player and is what the tests inspect and steer.
  FakeVoicePlayback* fake = nullptr;
  std::unique_ptr<VoicePlayer> player;
  // Local file path by sequence number, filled by voice().
  QHash<quint64, QString> paths;
};

TEST_F(ChatBinderVoice, ClicksPlayStopAndSwitchOneMessageAtATime) {
  const MediaView first = voice(1, QStringLiteral("a.m4a"));
  const MediaView second = voice(2, QStringLiteral("b.mp3"));
  binder->show(kChat, panel.get());
  // Both counters are sampled after show(), so the work of showing the chat does not count in the
  // differences below.
  const quint64 reloads = binder->reloadCount();
  const quint64 updates = binder->rowUpdates();

  binder->playVoice(QStringLiteral("c1"), first, false);
  EXPECT_EQ(fake->played, QStringList{paths[1]});
  EXPECT_EQ(player->playingKey(), QStringLiteral("c1"));
  EXPECT_EQ(binder->rowUpdates(), updates + 1) << "only the playing row";

  binder->playVoice(QStringLiteral("c1"), first, false);  // the second click stops it
  EXPECT_EQ(fake->stops, 1);
  EXPECT_EQ(player->playingKey(), QString());

  binder->playVoice(QStringLiteral("c1"), first, false);
  // There is no stop in between: the switch itself must turn the first row off and the second on.
  binder->playVoice(QStringLiteral("c2"), second, false);  // the first stops, the second plays
  EXPECT_EQ(fake->played, (QStringList{paths[1], paths[1], paths[2]}));
  EXPECT_EQ(player->playingKey(), QStringLiteral("c2"));
  EXPECT_EQ(binder->reloadCount(), reloads) << "state changes refresh the voice rows, not the list";
  // The five updates are one for the first play, one for the stop, one for the second play, and
  // two for the switch, which changes both c1 and c2.
  EXPECT_EQ(binder->rowUpdates(), updates + 5);

  // A later reload shows the same state as the narrow updates.
  quint64 oldest = 0;
  for (const MessageItem& item : binder->loadItems(kChat, 0, ChatBinder::kFirstPage, &oldest)) {
    EXPECT_EQ(item.voicePlaying, item.key == QStringLiteral("c2")) << item.key.toStdString();
  }

  // The recording reaching its end clears the playing key just as a stop does, with no click
  // involved.
  fake->finish();
  EXPECT_EQ(player->playingKey(), QString());
  binder->toggleVoice(QStringLiteral("c2"), paths[2]);
  EXPECT_EQ(fake->played.last(), paths[2]);
}

TEST_F(ChatBinderVoice, WithoutAPlayerClicksDoNothing) {
  const MediaView first = voice(1, QStringLiteral("a.m4a"));
  // Only the binder loses the player. The fixture still owns it, so the fake stays alive to show
  // that nothing reached it.
  binder->setVoicePlayer(nullptr);
  binder->show(kChat, panel.get());
  binder->playVoice(QStringLiteral("c1"), first, false);
  // toggleVoice takes the path directly, so it needs its own check beside playVoice.
  binder->toggleVoice(QStringLiteral("c1"), paths[1]);
  EXPECT_TRUE(fake->played.isEmpty());
}

TEST_F(ChatBinderVoice, PlayedMarkIsStoredOnceForOthersOnly) {
  voice(1, QStringLiteral("a.m4a"));
  voice(2, QStringLiteral("mine.m4a"), kSelfId);
  binder->show(kChat, panel.get());
  const StoredMessage others = storedRow(1);
  const StoredMessage mine = storedRow(2);
  // The copy keeps the other user's sender and loses only its sequence number, so it tests the seq
  // 0 rule apart from the own-message rule.
  StoredMessage unsent = others;
  unsent.seq = 0;

  // The key joins a fixed prefix, the conversation id and the sequence number, so equal sequence
  // numbers in two conversations do not share a mark.
  EXPECT_EQ(ChatBinder::voicePlayedKey(others), "voice_played:s_100_200:1");
  EXPECT_FALSE(binder->isVoicePlayed(others));
  // Own messages count as played without any stored mark, and so does a row with seq 0.
  EXPECT_TRUE(binder->isVoicePlayed(mine));
  EXPECT_TRUE(binder->isVoicePlayed(unsent));

  binder->markVoicePlayed(mine);
  // The meta value is still empty after marking an own message, so the call wrote nothing for it.
  EXPECT_EQ(store().meta(ChatBinder::voicePlayedKey(mine)), "");
  binder->markVoicePlayed(others);
  EXPECT_EQ(store().meta("voice_played:s_100_200:1"), "1");
  EXPECT_TRUE(binder->isVoicePlayed(others));

  // The mark outlives the binder (a restart reads it from the store).
  binder = std::make_unique<ChatBinder>(host.get(), api.get(), i18n, kSelfId);
  // The new binder has no memory of the earlier call, so a true answer can only come from the
  // store.
  EXPECT_TRUE(binder->isVoicePlayed(others));
}

TEST_F(ChatBinderVoice, PlayingRefreshesTheUnplayedMarkOfThatRow) {
  const MediaView first = voice(1, QStringLiteral("a.m4a"));
  binder->show(kChat, panel.get());
  quint64 oldest = 0;
  // value(0) gives a default item when the list is empty, where indexing would be out of range.
  EXPECT_FALSE(binder->loadItems(kChat, 0, ChatBinder::kFirstPage, &oldest).value(0).voicePlayed);
  const quint64 reloads = binder->reloadCount();

  // The mark is stored before the click, so it is already there when the play refreshes the row.
  binder->markVoicePlayed(storedRow(1));
  binder->playVoice(QStringLiteral("c1"), first, false);

  EXPECT_EQ(binder->reloadCount(), reloads);
  EXPECT_TRUE(binder->loadItems(kChat, 0, ChatBinder::kFirstPage, &oldest).value(0).voicePlayed);
}

// A rendition is needed only when the derived-files service is set, the message is another user's,
// it has a file id, and its name does not end in a format that plays directly. Each expectation
// below breaks one of these conditions.
TEST_F(ChatBinderVoice, PlayableRenditionRule) {
  const MediaView amr = voice(1, QStringLiteral("clip.amr"));
  // The upper-case extension checks that the comparison ignores case.
  const MediaView m4a = voice(2, QStringLiteral("clip.M4A"));
  const MediaView mine = voice(3, QStringLiteral("mine.amr"), kSelfId);
  MediaView noId = amr;
  // Without a file id there is nothing to ask the server for, so the file has to play as it is.
  noId.fileId.clear();

  // This has to run before useDerivedFiles(), which sets up the service for the rest of the test.
  EXPECT_FALSE(binder->needsPlayableAudio(amr, false)) << "no derived-files service";
  useDerivedFiles();
  EXPECT_TRUE(binder->needsPlayableAudio(amr, false));
  EXPECT_FALSE(binder->needsPlayableAudio(m4a, false));
  EXPECT_FALSE(binder->needsPlayableAudio(mine, true));
  EXPECT_FALSE(binder->needsPlayableAudio(noId, false));
  for (const char* name : {"a.mp3", "a.aac", "a.wav", "a.m4a"}) {
    // Starting from the amr view changes the name alone, so a false answer is due to the
    // extension.
    MediaView media = amr;
    media.name = name;
    EXPECT_FALSE(binder->needsPlayableAudio(media, false)) << name;
  }
}

TEST_F(ChatBinderVoice, AnotherUsersVoiceWaitsForThePlayableRendition) {
  // The first entry is the file as sent and the second its playable rendition.
  files.insert(QStringLiteral("v1"), {QByteArray("amr bytes"), QByteArray("m4a bytes")});
  useDerivedFiles();
  const MediaView amr = voice(1, QStringLiteral("clip.amr"));
  binder->show(kChat, panel.get());

  binder->playVoice(QStringLiteral("c1"), amr, false);
  // Right after the click the fetch is still running, so the key is pending and not yet playing.
  EXPECT_EQ(binder->pendingVoiceKey(), QStringLiteral("c1"));
  // The assertion ends the test on a timeout, so first() below is not called on an empty list.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !fake->played.isEmpty(); }, 15000));
  EXPECT_EQ(fake->played.size(), 1);
  // The bytes show that the fetched rendition was played and not the local file, which holds
  // "voice 1".
  EXPECT_EQ(readAll(fake->played.first()), "m4a bytes");
  EXPECT_EQ(binder->pendingVoiceKey(), QString());
  EXPECT_EQ(player->playingKey(), QStringLiteral("c1"));
}

TEST_F(ChatBinderVoice, WithoutARenditionTheFileAsSentPlays) {
  // The empty second entry means the peer has no rendition for this file.
  files.insert(QStringLiteral("v1"), {QByteArray("amr bytes"), {}});
  useDerivedFiles();
  const MediaView amr = voice(1, QStringLiteral("clip.amr"));
  binder->show(kChat, panel.get());

  binder->playVoice(QStringLiteral("c1"), amr, false);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !fake->played.isEmpty(); }, 15000));
  EXPECT_EQ(fake->played, QStringList{paths[1]});

  // Known to be missing now: the next click plays at once.
  binder->playVoice(QStringLiteral("c1"), amr, false);  // stops
  binder->playVoice(QStringLiteral("c1"), amr, false);
  // This is checked straight after the click with no waiting, so a second request to the server
  // would make it fail.
  EXPECT_EQ(fake->played, (QStringList{paths[1], paths[1]}));
}

TEST_F(ChatBinderVoice, ANewClickReplacesTheWaitingOne) {
  files.insert(QStringLiteral("v1"), {QByteArray("one"), QByteArray("one m4a")});
  files.insert(QStringLiteral("v2"), {QByteArray("two"), QByteArray("two m4a")});
  // The delay keeps the first fetch open while the second click arrives. Without it the first
  // voice could already be playing.
  blobDelayMs = 200;
  useDerivedFiles();
  const MediaView first = voice(1, QStringLiteral("one.amr"));
  const MediaView second = voice(2, QStringLiteral("two.amr"));
  const MediaView own = voice(3, QStringLiteral("own.amr"), kSelfId);
  binder->show(kChat, panel.get());

  binder->playVoice(QStringLiteral("c1"), first, false);
  binder->playVoice(QStringLiteral("c2"), second, false);
  EXPECT_EQ(binder->pendingVoiceKey(), QStringLiteral("c2"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !fake->played.isEmpty(); }, 15000));
  // The replaced fetch is not required to stop: its file still lands in the cache, and only the
  // playing must not follow.
  const auto firstArrived = [&] { return !derived->cachedPath(QStringLiteral("v1"), DerivedKind::Play).isEmpty(); };
  ASSERT_TRUE(TestPeer::waitFor(firstArrived, 15000));
  // A late play of the first voice would come through the event loop just after its file arrives,
  // so the loop gets a little time before the count is checked.
  QTest::qWait(50);
  EXPECT_EQ(fake->played.size(), 1) << "the replaced click never plays";
  EXPECT_EQ(readAll(fake->played.first()), "two m4a");

  // The user's own recording plays as it is, with no rendition asked for.
  const int asked = peer.requestsTo("/v1/files/v3").size();
  binder->playVoice(QStringLiteral("c3"), own, true);
  EXPECT_EQ(fake->played.last(), paths[3]);
  EXPECT_EQ(peer.requestsTo("/v1/files/v3").size(), asked);
}

TEST_F(ChatBinderVoice, PlaybackErrorToastsOnThePanelShowingTheRow) {
  const MediaView first = voice(1, QStringLiteral("a.m4a"));
  binder->show(kChat, panel.get());
  // The failure is set after the row is shown, so the error arises inside the playVoice call and
  // the toast can be checked without waiting.
  fake->failAtOnce = true;
  binder->playVoice(QStringLiteral("c1"), first, false);
  EXPECT_EQ(panel->toastText(), tr("chat.voice_play_failed"));
  EXPECT_EQ(player->playingKey(), QString());
}

// The widths fit 80 plus 3 per second with a ceiling of 220: 46 seconds give 80 + 138 = 218, 47
// would give 221 and is held to 220, and an hour stays at 220 too.
TEST_F(ChatBinderVoice, VoiceRowShowsDurationWidthAndPlayingState) {
  struct Case {
    quint32 ms;
    QString text;
    int width;
  };
  const QList<Case> cases = {{0, QStringLiteral("0:00"), 80},
                             {46000, QStringLiteral("0:46"), 218},
                             {47000, QStringLiteral("0:47"), 220},
                             {3600000, QStringLiteral("1:00:00"), 220}};
  const MediaView base = voice(1, QStringLiteral("a.m4a"));
  binder->show(kChat, panel.get());
  // The playing state comes from the player by item key, so c1 must be playing before the rows are
  // filled.
  binder->playVoice(QStringLiteral("c1"), base, false);
  for (const Case& c : cases) {
    MediaView media = base;
    media.durationMs = c.ms;
    MessageItem item;
    item.key = QStringLiteral("c1");
    item.localPath = paths[1];
    // The stale text shows that fillVoice clears the detail and does not merely leave it alone.
    item.detail = QStringLiteral("old");
    binder->fillVoice(item, media);
    EXPECT_EQ(item.kind, MessageItem::KindVoice);
    EXPECT_EQ(item.text, c.text);
    EXPECT_EQ(item.displaySize.width(), c.width);
    EXPECT_TRUE(item.voicePlaying);
    EXPECT_EQ(item.detail, QString());
  }
}

}  // namespace
}  // namespace pellumo::desktop::test
