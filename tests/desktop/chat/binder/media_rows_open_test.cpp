// Opening message rows: pictures, videos, voice and files, with fake viewers and a file opener
// that never launches anything.
#include <QFileInfo>

#include "desktop/chat/composer/voice_player.h"
#include "desktop/chat/dialogs/merged_dialog.h"
#include "tests/desktop/chat/binder/media_rows_support.h"

namespace pellumo::desktop::test {
namespace {

// Each play is kept as one "key|path" string, so a single comparison checks both which message
// played and which file was chosen. Stops are only counted, since a test needs to know that voice
// was silenced, not how.
class RecordingVoicePlayer : public VoicePlayer {
 public:
  using VoicePlayer::VoicePlayer;
  void play(const QString& key, const QString& path) override { plays.append(key + QLatin1Char('|') + path); }
  void stop() override { ++stops; }
  QStringList plays;
  int stops = 0;
};

class MediaOpenTest : public MediaRowsTest {
 public:
  // The base fixture must finish first, because it provides the binder and the panel. A fatal
  // assertion there only leaves its own function, so the check keeps bindPanel() from running on a
  // half-built fixture.
  void SetUp() override {
    MediaRowsTest::SetUp();
    if (HasFatalFailure()) return;
    bindPanel();
  }
  void open(const QString& key) { binder->openMessage(panel.get(), key); }

  // A merged record from user 200, stored at `seq`; its rows are added by the caller.
  static v1::Message mergedRecord(quint64 seq, const std::string& clientId, const std::string& title) {
    // The send time is left to storeRecord(), and an empty title leaves the merged part untouched
    // until addFileRow() creates it.
    v1::Message record;
    record.set_conv_id(kChat.toStdString());
    record.set_seq(seq);
    record.set_sender_id("200");
    record.set_client_msg_id(clientId);
    record.set_type(v1::MSG_MERGED);
    if (!title.empty()) record.mutable_merged()->set_title(title);
    return record;
  }
  static void addFileRow(v1::Message& record, v1::MsgType type, const std::string& fileId, const std::string& name) {
    // The inner sender 300 differs from the record's own sender 200, and the declared size is 10
    // whatever the file really holds.
    v1::Message* inner = record.mutable_merged()->add_messages();
    inner->set_type(type);
    inner->set_sender_id("300");
    inner->set_send_time_ms(1700000000000);
    inner->mutable_media()->set_file_id(fileId);
    inner->mutable_media()->set_name(name);
    inner->mutable_media()->set_size(10);
  }
  void storeRecord(v1::Message record) {
    // The time follows the same rule as media(): seq 1 gives 1700000001000 and seq 2 gives
    // 1700000002000, so records and media rows sort by seq in time as well. The record is taken by
    // value, so the caller's copy keeps no time.
    record.set_send_time_ms(1700000000000 + qint64(record.seq()) * 1000);
    storeMessage(record);
  }
};

// Four messages each meet one rule of the viewer's list: m1 is local, m2 is recalled, m3 has no
// local file and m4 is a local GIF. The list becomes [m1, m4], so opening m4 must select index 1.
TEST_F(MediaOpenTest, APictureOpensTheViewerOverTheChatsLocalPictures) {
  const QString first = localFile(QStringLiteral("p1"), QStringLiteral("one.png"), png(4, 4));
  // This picture is on the device too, so its absence from the viewer can only come from the
  // recall below.
  localFile(QStringLiteral("p2"), QStringLiteral("two.png"), png(4, 4));
  const QString third = localFile(QStringLiteral("p3"), QStringLiteral("three.png"), png(4, 4));
  media(1, v1::MSG_IMAGE, QStringLiteral("p1"), QStringLiteral("one.png"), 10);
  media(2, v1::MSG_IMAGE, QStringLiteral("p2"), QStringLiteral("two.png"), 10);
  // One byte over the limit keeps the automatic download from fetching this picture, so it stays
  // without a local file.
  media(3, v1::MSG_IMAGE, QStringLiteral("p-away"), QStringLiteral("away.png"), kAutoDownloadLimit + 1);
  media(4, v1::MSG_GIF, QStringLiteral("p3"), QStringLiteral("three.png"), 10);
  ASSERT_TRUE(store().recall(kChat.toStdString(), 2, "200"));

  open(QStringLiteral("m4"));
  ASSERT_EQ(viewers.size(), 1);
  FakeImageViewer* viewer = viewers.first();
  ASSERT_EQ(viewer->images.size(), 2);  // the recalled one and the one not here are left out
  EXPECT_EQ(viewer->images.at(0).path, first);
  EXPECT_EQ(viewer->images.at(1).path, third);
  EXPECT_EQ(viewer->images.at(1).key, QStringLiteral("m4"));
  EXPECT_EQ(viewer->images.at(1).fileId, QStringLiteral("p3"));
  EXPECT_EQ(viewer->index, 1);
  EXPECT_TRUE(viewer->extractEnabled);
  // The parent is the top-level window rather than the panel, so the viewer belongs to whichever
  // window holds the chat.
  EXPECT_EQ(viewer->parentWidget(), panel->window());
  EXPECT_EQ(binder->imageViewer(), viewer);
  EXPECT_EQ(binder->imageViewerPanel(), panel.get());
  EXPECT_EQ(binder->imageViewerConvId(), kChat);
  EXPECT_TRUE(launched.isEmpty());

  // Opening another picture reuses the one viewer.
  open(QStringLiteral("m1"));
  EXPECT_EQ(viewers.size(), 1);
  // m1 comes first in [m1, m4], hence index 0. The second count in shows proves that the existing
  // viewer was handed a new list rather than left alone.
  EXPECT_EQ(viewer->index, 0);
  EXPECT_EQ(viewer->shows, 2);
}

TEST_F(MediaOpenTest, APictureNotHereDownloadsOnClickAndOpensOnceItArrived) {
  // Code 500 stands for an ordinary failure here. The peer would otherwise answer 6003 for an id
  // it does not serve, which the binder treats as final.
  downloadCodes.insert(QStringLiteral("p-big"), 500);
  media(1, v1::MSG_IMAGE, QStringLiteral("p-big"), QStringLiteral("big.png"), kAutoDownloadLimit + 1);
  // The count is taken after the message is stored, so the later comparison measures the effect of
  // the click alone.
  const quint64 reloads = binder->reloadCount();
  EXPECT_FALSE(downloading(QStringLiteral("p-big")));  // over the cap: it waited for the click

  open(QStringLiteral("m1"));
  EXPECT_TRUE(downloading(QStringLiteral("p-big")));
  EXPECT_GT(binder->reloadCount(), reloads);  // the row shows the progress
  EXPECT_TRUE(viewers.isEmpty());
  // The failure has to be in before the next click. Otherwise that click would meet a download
  // still running and prove nothing about retrying.
  ASSERT_TRUE(waitFailed(QStringLiteral("p-big")));

  // An ordinary failure is forgotten and the download tried again.
  open(QStringLiteral("m1"));
  EXPECT_TRUE(downloading(QStringLiteral("p-big")));
  ASSERT_TRUE(waitFailed(QStringLiteral("p-big")));

  // Writing the file and recording it in the store puts the chat in the state a finished download
  // leaves, without the peer having to serve it.
  localFile(QStringLiteral("p-big"), QStringLiteral("big.png"), png(4, 4));
  open(QStringLiteral("m1"));
  ASSERT_EQ(viewers.size(), 1);
  EXPECT_EQ(viewers.first()->images.size(), 1);
}

// Contrast with the 500 case above: after 6003 a click must neither clear the failed mark nor send
// another request.
TEST_F(MediaOpenTest, FilesRefusedForGoodAreNotAskedForAgain) {
  downloadCodes.insert(QStringLiteral("f-gone"), 6003);
  serverSizes.insert(QStringLiteral("f-gone"), 10);
  media(1, v1::MSG_FILE, QStringLiteral("f-gone"), QStringLiteral("a.zip"), 10);
  (void)row(QStringLiteral("m1"));
  // Building the row above is what starts this download: the file is 10 bytes, under the limit,
  // and automatic downloads are on. No click has happened yet.
  ASSERT_TRUE(waitFailed(QStringLiteral("f-gone")));
  // Size lookups and downloads share this path, so the count covers both kinds of request.
  const qsizetype requests = peer.requestsTo("/v1/files/f-gone").size();
  open(QStringLiteral("m1"));
  // The wait keeps the event loop running, giving a wrongly started request time to reach the peer
  // before the count is compared.
  QTest::qWait(50);
  EXPECT_FALSE(downloading(QStringLiteral("f-gone")));
  EXPECT_TRUE(downloader->hasFailed(QStringLiteral("f-gone")));
  EXPECT_EQ(peer.requestsTo("/v1/files/f-gone").size(), requests);
}

// The three files differ in what makes them runnable: the PDF is not, notes.txt is a script with
// an execute bit under a harmless name, and app.desktop is a launcher entry.
TEST_F(MediaOpenTest, FilesOpenThroughTheOpenerWhichRefusesWhatWouldRun) {
  const QString pdf = localFile(QStringLiteral("f-pdf"), QStringLiteral("paper.pdf"),
                                "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n");
  const QString script = localFile(QStringLiteral("f-sh"), QStringLiteral("notes.txt"), "#!/bin/sh\necho hi\n");
  // The execute bit is added to the existing permissions, so the file stays readable and writable
  // for the fixture.
  QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
  const QString launcher = localFile(QStringLiteral("f-desk"), QStringLiteral("app.desktop"),
                                     "[Desktop Entry]\nType=Application\nExec=sh -c true\nName=x\n");
  media(1, v1::MSG_FILE, QStringLiteral("f-pdf"), QStringLiteral("paper.pdf"), 10);
  media(2, v1::MSG_FILE, QStringLiteral("f-sh"), QStringLiteral("notes.txt"), 10);
  media(3, v1::MSG_FILE, QStringLiteral("f-desk"), QStringLiteral("app.desktop"), 10);

  open(QStringLiteral("m1"));
  ASSERT_EQ(launched.size(), 1);
  EXPECT_EQ(launched.last(), QUrl::fromLocalFile(pdf));

  // A runnable file is never handed over: its folder is offered instead.
  open(QStringLiteral("m2"));
  ASSERT_EQ(asked, QStringList{QStringLiteral("notes.txt")});
  // The confirm hook answered with showFolder, still true, so the second launch is the folder that
  // holds the script.
  ASSERT_EQ(launched.size(), 2);
  EXPECT_EQ(launched.last(), QUrl::fromLocalFile(QFileInfo(script).absolutePath()));

  // With the offer declined, the question is still asked, which takes asked to 2, but launched
  // stays at 2 because not even the folder opens.
  showFolder = false;
  open(QStringLiteral("m3"));
  EXPECT_EQ(asked.size(), 2);
  EXPECT_EQ(launched.size(), 2);
  for (const QUrl& url : launched) {
    EXPECT_NE(url, QUrl::fromLocalFile(script));
    EXPECT_NE(url, QUrl::fromLocalFile(launcher));
  }
}

TEST_F(MediaOpenTest, TheDocumentOpenerTakesFilesItShowsAndDeclinesTheRest) {
  FakeDocOpener docs;
  // The binder holds a bare pointer to this local object, so it is detached at the end of the
  // test, before TearDown() runs.
  binder->setDocOpener(&docs);
  const QString pdf = localFile(QStringLiteral("f-pdf"), QStringLiteral("paper.pdf"), "%PDF-1.4\n");
  media(1, v1::MSG_FILE, QStringLiteral("f-pdf"), QStringLiteral("paper.pdf"), 10);
  // Being over the limit, this file has no download of its own when it is clicked.
  media(2, v1::MSG_FILE, QStringLiteral("f-far"), QStringLiteral("far.pdf"), kAutoDownloadLimit + 1);

  open(QStringLiteral("m1"));
  ASSERT_EQ(docs.requests.size(), 1);
  const DocRequest taken = docs.requests.first();
  EXPECT_EQ(taken.fileId, QStringLiteral("f-pdf"));
  EXPECT_EQ(taken.fileName, QStringLiteral("paper.pdf"));
  EXPECT_EQ(taken.localPath, pdf);
  EXPECT_EQ(taken.convId, kChat);
  EXPECT_EQ(taken.key, QStringLiteral("m1"));
  EXPECT_TRUE(launched.isEmpty());

  open(QStringLiteral("m2"));
  // An empty path tells the document opener that the file is not on the device. The binder starts
  // no download in that case, as the next check shows.
  EXPECT_TRUE(docs.requests.last().localPath.isEmpty());  // the opener downloads it itself
  EXPECT_FALSE(downloading(QStringLiteral("f-far")));

  // A refusal by the document opener is not the end: the same click falls through to the file
  // opener, which launches the PDF.
  docs.accept = false;
  open(QStringLiteral("m1"));
  ASSERT_EQ(launched.size(), 1);
  EXPECT_EQ(launched.first(), QUrl::fromLocalFile(pdf));
  binder->setDocOpener(nullptr);
}

// Both messages are plain files with a .png name, so only their bytes differ. The real picture
// goes to the viewer as a list of one, and the text goes to the file opener.
TEST_F(MediaOpenTest, AFileNamedLikeAPictureOpensInTheViewerOnlyWhenItIsOne) {
  const QString real = localFile(QStringLiteral("f-png"), QStringLiteral("shot.png"), png(6, 6));
  const QString fake = localFile(QStringLiteral("f-txt"), QStringLiteral("fake.png"), "plain words, no picture");
  media(1, v1::MSG_FILE, QStringLiteral("f-png"), QStringLiteral("shot.png"), 10);
  media(2, v1::MSG_FILE, QStringLiteral("f-txt"), QStringLiteral("fake.png"), 10);

  open(QStringLiteral("m1"));
  ASSERT_EQ(viewers.size(), 1);
  ASSERT_EQ(viewers.first()->images.size(), 1);
  EXPECT_EQ(viewers.first()->images.first().path, real);
  EXPECT_EQ(viewers.first()->images.first().fileId, QStringLiteral("f-png"));

  open(QStringLiteral("m2"));
  ASSERT_EQ(launched.size(), 1);
  EXPECT_EQ(launched.first(), QUrl::fromLocalFile(fake));
}

TEST_F(MediaOpenTest, WithoutViewersPicturesAndVideosGoThroughTheFileOpener) {
  // Clearing the factories leaves the binder unable to build either window, which forces the
  // fallback path.
  binder->imageViewerFactory = nullptr;
  binder->videoWindowFactory = nullptr;
  const QString picture = localFile(QStringLiteral("p1"), QStringLiteral("one.png"), png(4, 4));
  // The zero bytes are enough as a video because no test here decodes them.
  const QString video = localFile(QStringLiteral("v1"), QStringLiteral("clip.mp4"), QByteArray(64, '\0'));
  media(1, v1::MSG_IMAGE, QStringLiteral("p1"), QStringLiteral("one.png"), 10);
  media(2, v1::MSG_VIDEO, QStringLiteral("v1"), QStringLiteral("clip.mp4"), 64);
  open(QStringLiteral("m1"));
  open(QStringLiteral("m2"));
  EXPECT_EQ(launched, (QList<QUrl>{QUrl::fromLocalFile(picture), QUrl::fromLocalFile(video)}));

  // Without a file opener nothing leaves the program.
  binder->setFileOpener(nullptr);
  open(QStringLiteral("m1"));
  EXPECT_EQ(launched.size(), 2);
}

TEST_F(MediaOpenTest, AVideoFromAnotherWindowReplacesTheVideoWindow) {
  RecordingVoicePlayer player;
  binder->setVoicePlayer(&player);
  const QString path = localFile(QStringLiteral("v1"), QStringLiteral("clip.mp4"), QByteArray(64, '\0'));
  media(1, v1::MSG_VIDEO, QStringLiteral("v1"), QStringLiteral("clip.mp4"), 64);
  open(QStringLiteral("m1"));
  ASSERT_EQ(videoWindows.size(), 1);
  // A guarded pointer turns null when the window is destroyed, which lets the end of the test
  // observe the deletion without touching freed memory.
  QPointer<FakeVideoWindow> first = videoWindows.first();
  EXPECT_EQ(first->path, path);
  EXPECT_EQ(first->title, QStringLiteral("clip.mp4"));
  EXPECT_EQ(first->parentWidget(), panel->window());
  // This attribute ties closing to deletion. The replacement further down relies on it, since the
  // old window must vanish once it is closed.
  EXPECT_TRUE(first->testAttribute(Qt::WA_DeleteOnClose));
  // Opening a video silences a playing voice message. The check asks for at least one stop, as
  // further calls would do no harm.
  EXPECT_GE(player.stops, 1);

  // The same window plays the next video in place.
  open(QStringLiteral("m1"));
  EXPECT_EQ(videoWindows.size(), 1);

  // A panel without a parent is its own top-level window, so a video opened from it needs a
  // different parent and the first window cannot be reused.
  ChatPanel detached(i18n, nullptr, false);
  installChatPanelParts(i18n, &detached);
  detached.show();
  binder->show(kChat, &detached);
  binder->openMessage(&detached, QStringLiteral("m1"));
  ASSERT_EQ(videoWindows.size(), 2);
  EXPECT_EQ(videoWindows.last()->parentWidget(), detached.window());
  EXPECT_EQ(binder->videoWindow(), videoWindows.last().data());
  // Deletion on close is deferred to the event loop, which does not run between these lines.
  // Sending the deferred deletes by hand makes it happen now, before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());  // closed, and gone with it
  // The window is a child of the local panel, so it is removed while its parent still exists. The
  // guarded pointer in videoWindows becomes null, and TearDown() then deletes nothing for it.
  delete videoWindows.last().data();
  binder->setVoicePlayer(nullptr);
}

// Two files exist for voice-1, the original .amr and a cached rendition. The expected path shows
// that the rendition wins, and the played mark flips from false to true on opening.
TEST_F(MediaOpenTest, AVoiceMessageWithAPlayableRenditionPlaysItAndIsMarkedPlayed) {
  // This has to come before cachedRendition(), which asks the derived-file cache for its path.
  useDerivedFiles();
  RecordingVoicePlayer player;
  binder->setVoicePlayer(&player);
  localFile(QStringLiteral("voice-1"), QStringLiteral("a.amr"), "#!AMR\n");
  const QString playable = cachedRendition(QStringLiteral("voice-1"), DerivedKind::Play, "m4a bytes");
  const StoredMessage voice =
      media(1, v1::MSG_VOICE, QStringLiteral("voice-1"), QStringLiteral("a.amr"), 6, QStringLiteral("200"), 0, 0, 2000);
  EXPECT_FALSE(row(QStringLiteral("m1")).voicePlayed);
  open(QStringLiteral("m1"));
  EXPECT_EQ(player.plays, QStringList{QStringLiteral("m1|") + playable});
  EXPECT_TRUE(row(QStringLiteral("m1")).voicePlayed);

  // Without a rendition the file on this device plays.
  const QString local = localFile(QStringLiteral("voice-2"), QStringLiteral("b.m4a"), "m4a");
  media(2, v1::MSG_VOICE, QStringLiteral("voice-2"), QStringLiteral("b.m4a"), 3, QStringLiteral("200"), 0, 0, 1000);
  open(QStringLiteral("m2"));
  EXPECT_EQ(player.plays.last(), QStringLiteral("m2|") + local);
  EXPECT_TRUE(row(QStringLiteral("m2")).voicePlayed);
  binder->setVoicePlayer(nullptr);
}

TEST_F(MediaOpenTest, CardsOpenTheirOwnWay) {
  struct Links : LinkOpener {
    void openInBrowser(const QUrl& url, UrlLauncher::Done done) override {
      opened->append(url);
      done(true);
    }
    QList<QUrl>* opened = nullptr;
  };
  QList<QUrl> opened;
  // The opener is moved into the binder's links, so it reports through a pointer to a list that
  // the test itself keeps and can read.
  auto links = std::make_unique<Links>();
  links->opened = &opened;
  binder->messageLinks().setOpener(std::move(links));

  v1::Message link;
  link.set_type(v1::MSG_LINK);
  link.mutable_link()->set_url("https://example.org/page");
  v1::Message note;
  note.set_type(v1::MSG_NOTE);
  note.mutable_note()->set_share_id("share-7");
  // The message is taken by value, so the one note template can be stored twice with its own seq
  // and key. The keys are "k1", "k2" and "k3".
  const auto put = [&](quint64 seq, v1::Message message) {
    message.set_conv_id(kChat.toStdString());
    message.set_seq(seq);
    message.set_sender_id("200");
    message.set_client_msg_id("k" + std::to_string(seq));
    // The stored row repeats fields that are also inside the serialized body. Both are filled from
    // the same message so that they agree.
    StoredMessage row;
    row.convId = message.conv_id();
    row.seq = seq;
    row.clientMsgId = message.client_msg_id();
    row.senderId = "200";
    row.type = message.type();
    row.sendTimeMs = 1700000000000 + qint64(seq);
    row.body = message.SerializeAsString();
    // A fatal assertion needs a function returning void, which this lambda is. It ends the lambda
    // only, not the test.
    ASSERT_TRUE(store().upsert(row));
  };
  put(1, link);
  put(2, note);
  put(3, note);
  ASSERT_TRUE(store().recall(kChat.toStdString(), 3, "200"));
  QStringList shares;
  // A note is not opened by the binder itself; it sends a signal with the share id, and the test
  // collects those ids.
  QObject::connect(binder.get(), &ChatBinder::noteShareOpenRequested,
                   [&](ChatPanel*, const QString& id) { shares.append(id); });

  open(QStringLiteral("k1"));
  EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/page"))});
  open(QStringLiteral("k2"));
  open(QStringLiteral("k3"));  // recalled: nothing
  // An unknown key is ignored like the recalled note, so only k2 adds a share and only k1 a link.
  open(QStringLiteral("nope"));
  EXPECT_EQ(shares, QStringList{QStringLiteral("share-7")});
  EXPECT_EQ(opened.size(), 1);
  EXPECT_TRUE(launched.isEmpty());
}

// Returns a fixed 320x180 frame for whatever path it is given and remembers the path, so tests can
// check both the request and the resulting layout.
class FakePosters : public VideoPosterService {
 public:
  QImage thumbnail(const QString& path) override {
    asked.append(path);
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
  }
  QStringList asked;
};

// Progress and completion are fed in by hand here, so the test can complete the files in an order
// of its choosing. The viewer must follow the one pending id and ignore news about others.
TEST_F(MediaOpenTest, MergedRecordRowsFollowOneDownloadAndOpenItsFileWhenItArrives) {
  // The peer holds its answers to these ids back for 3000 ms, which keeps real results from
  // arriving between the hand-made calls.
  slowIds = {QStringLiteral("mp-1"), QStringLiteral("mf-2")};
  v1::Message record = mergedRecord(1, "k1", "Chat with Ann");
  addFileRow(record, v1::MSG_IMAGE, "mp-1", "a.png");
  addFileRow(record, v1::MSG_FILE, "mf-2", "b.pdf");
  storeRecord(record);

  open(QStringLiteral("k1"));
  QPointer<MergedDialog> viewer = binder->mergedDialog();
  ASSERT_TRUE(viewer);
  const QString downloading0 =
      i18n.tr(QStringLiteral("file.downloading"), {{QStringLiteral("percent"), QStringLiteral("0")}});

  viewer->openRow(0);
  EXPECT_EQ(viewer->status(), downloading0);
  EXPECT_EQ(binder->pendingMergedFileId(), QStringLiteral("mp-1"));
  EXPECT_TRUE(downloading(QStringLiteral("mp-1")));
  binder->showMergedDownloadProgress(QStringLiteral("mp-1"), 40);
  EXPECT_EQ(viewer->status(),
            i18n.tr(QStringLiteral("file.downloading"), {{QStringLiteral("percent"), QStringLiteral("40")}}));
  // Progress for an id that is not pending must leave the status at 40, not move it to 70.
  binder->showMergedDownloadProgress(QStringLiteral("elsewhere"), 70);
  EXPECT_TRUE(viewer->status().contains(QStringLiteral("40")));

  // Another row: the viewer follows the new file only.
  viewer->openRow(1);
  EXPECT_EQ(binder->pendingMergedFileId(), QStringLiteral("mf-2"));
  EXPECT_EQ(viewer->status(), downloading0);
  // Row 0 is no longer pending, so its late completion opens nothing. The picture is recorded
  // under mp-x, not mp-1, so row 0 still counts as not downloaded when it is opened again below.
  binder->finishMergedDownload(QStringLiteral("mp-1"),
                               localFile(QStringLiteral("mp-x"), QStringLiteral("x.png"), png(2, 2)), 0);
  EXPECT_TRUE(viewers.isEmpty());
  // Recorded under another id for the same reason: the PDF opens because its path is passed to the
  // completion call, not because the store knows mf-2.
  const QString pdf = localFile(QStringLiteral("mf-9"), QStringLiteral("b.pdf"), "%PDF-1.4\n");
  binder->finishMergedDownload(QStringLiteral("mf-2"), pdf, 0);
  EXPECT_TRUE(viewer->status().isEmpty());
  EXPECT_EQ(launched, QList<QUrl>{QUrl::fromLocalFile(pdf)});
  EXPECT_TRUE(binder->pendingMergedFileId().isEmpty());

  // A failure the server gives for good shows its own text.
  viewer->openRow(0);
  EXPECT_EQ(binder->pendingMergedFileId(), QStringLiteral("mp-1"));
  // A failure is reported as an empty path with a code, and 6003 selects the text "error.6003".
  binder->finishMergedDownload(QStringLiteral("mp-1"), QString(), 6003);
  EXPECT_EQ(viewer->status(), i18n.tr(QStringLiteral("error.6003")));

  // Once the file is here it opens at once, in the picture viewer.
  const QString picture = localFile(QStringLiteral("mp-1"), QStringLiteral("a.png"), png(3, 3));
  viewer->openRow(0);
  EXPECT_TRUE(viewer->status().isEmpty());
  ASSERT_EQ(viewers.size(), 1);
  ASSERT_EQ(viewers.first()->images.size(), 1);
  // The "merged:" prefix marks a picture taken from inside a record, which has no message key of
  // its own in the chat.
  EXPECT_EQ(viewers.first()->images.first().key, QStringLiteral("merged:mp-1"));
  EXPECT_EQ(viewers.first()->images.first().fileId, QStringLiteral("mp-1"));
  EXPECT_EQ(viewers.first()->images.first().path, picture);
  // A picture opened from the record's dialog is tied to no panel and no conversation, unlike one
  // opened from a chat row.
  EXPECT_EQ(binder->imageViewerPanel(), nullptr);
  EXPECT_TRUE(binder->imageViewerConvId().isEmpty());
  viewer->close();
}

TEST_F(MediaOpenTest, APictureOlderThanTheNewestPageStillOpensInTheViewer) {
  const QString old = localFile(QStringLiteral("p-old"), QStringLiteral("old.png"), png(4, 4));
  media(1, v1::MSG_IMAGE, QStringLiteral("p-old"), QStringLiteral("old.png"), 10);
  // The range is stored after m1 and buries it under newer messages, so a viewer list built from
  // the newest page alone would not contain it.
  storeRange(kChat, 2, 1002);
  open(QStringLiteral("m1"));
  ASSERT_EQ(viewers.size(), 1);
  ASSERT_FALSE(viewers.first()->images.isEmpty());
  // The shown picture is read through the viewer's index, because its place in the list is not
  // what this test fixes.
  const ViewerImage shown = viewers.first()->images.at(viewers.first()->index);
  EXPECT_EQ(shown.key, QStringLiteral("m1"));
  EXPECT_EQ(shown.path, old);
}

// The stored message has width and height 0, so the shape must come from the poster: 320x180
// scaled by 0.75 gives 240x135, still 16:9.
TEST_F(MediaOpenTest, LocalVideosShowTheirPosterFrame) {
  FakePosters posters;
  binder->setThumbnailer(&posters);
  const QString path = localFile(QStringLiteral("v1"), QStringLiteral("clip.mp4"), QByteArray(64, '\0'));
  media(1, v1::MSG_VIDEO, QStringLiteral("v1"), QStringLiteral("clip.mp4"), 64, QStringLiteral("200"), 0, 0, 5000);
  const MessageItem item = row(QStringLiteral("m1"));
  // Exactly one request, with the local path, so building the row does not ask for the same frame
  // twice.
  EXPECT_EQ(posters.asked, QStringList{path});
  EXPECT_EQ(item.localPath, path);
  EXPECT_EQ(item.thumbnail.size(), QSize(320, 180));
  EXPECT_EQ(item.displaySize, QSize(240, 135));
  EXPECT_EQ(item.durationText, QString::fromStdString(formatDuration(5000)));
  binder->setThumbnailer(nullptr);
}

TEST_F(MediaOpenTest, TheViewersOpenExternallyGoesThroughTheFileOpener) {
  const QString picture = localFile(QStringLiteral("p1"), QStringLiteral("one.png"), png(4, 4));
  const QString script = localFile(QStringLiteral("p2"), QStringLiteral("two.png"), "#!/bin/sh\necho hi\n");
  // The name says picture, but the content and the execute bit make it runnable. It is passed
  // straight to the signal and belongs to no message.
  QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
  media(1, v1::MSG_IMAGE, QStringLiteral("p1"), QStringLiteral("one.png"), 10);
  open(QStringLiteral("m1"));
  ASSERT_EQ(viewers.size(), 1);
  emit viewers.first()->openExternally(picture);
  EXPECT_EQ(launched, QList<QUrl>{QUrl::fromLocalFile(picture)});
  // Declining the folder leaves a plain refusal: the name is asked about, launched stays at 1, and
  // the panel shows the refusal text.
  showFolder = false;
  emit viewers.first()->openExternally(script);
  EXPECT_EQ(asked, QStringList{QStringLiteral("two.png")});
  EXPECT_EQ(launched.size(), 1);
  // The refusal is told in the chat the viewer stands over.
  EXPECT_EQ(panel->toastText(), opener->outcomeText(FileOpener::Outcome::Refused));
}

TEST_F(MediaOpenTest, AMergedRecordsFileOpensAsSoonAsItsDownloadArrives) {
  // Served bytes make the peer answer with a real address and checksum, so this test runs the
  // whole download instead of calling the completion by hand.
  served.insert(QStringLiteral("doc-7"), "%PDF-1.4\n%%EOF\n");
  v1::Message record = mergedRecord(1, "k1", "Records");
  addFileRow(record, v1::MSG_FILE, "doc-7", "minutes.pdf");
  storeRecord(record);

  open(QStringLiteral("k1"));
  QPointer<MergedDialog> viewer = binder->mergedDialog();
  ASSERT_TRUE(viewer);
  viewer->openRow(0);
  EXPECT_TRUE(viewer->status().contains(QStringLiteral("0")));
  // Waiting for the launch covers the whole chain of download, completion and opening, since the
  // launch is its visible last step.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !launched.isEmpty(); }));
  ASSERT_EQ(launched.size(), 1);
  const QString path = launched.first().toLocalFile();
  // The opened path must lie under the host's files folder, and the bytes read back below must
  // equal what the peer served.
  EXPECT_TRUE(QFileInfo(path).absoluteFilePath().startsWith(QFileInfo(host->filesDir()).absoluteFilePath()));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), served.value(QStringLiteral("doc-7")));
  EXPECT_TRUE(viewer->status().isEmpty());
  EXPECT_TRUE(binder->pendingMergedFileId().isEmpty());
  viewer->close();
}

TEST_F(MediaOpenTest, NothingClaimsADownloadThatDidNotStart) {
  // A downloader without a folder to write into starts nothing.
  MediaDownloader stuck(QUrl(peer.httpUrl()), "token-1", QString());
  // The local downloader replaces the fixture's one and is detached on the last line, before it
  // goes out of scope.
  binder->setDownloader(&stuck);
  // Ten bytes would normally start an automatic download, so the empty text shows that the binder
  // looks at whether a download really began.
  media(1, v1::MSG_IMAGE, QStringLiteral("p-1"), QStringLiteral("a.png"), 10);
  EXPECT_TRUE(row(QStringLiteral("m1")).downloadText.isEmpty());
  open(QStringLiteral("m1"));
  EXPECT_TRUE(row(QStringLiteral("m1")).downloadText.isEmpty());

  v1::Message record = mergedRecord(2, "k2", std::string());
  addFileRow(record, v1::MSG_FILE, "doc-1", "a.pdf");
  storeRecord(record);
  open(QStringLiteral("k2"));
  QPointer<MergedDialog> viewer = binder->mergedDialog();
  ASSERT_TRUE(viewer);
  viewer->openRow(0);
  EXPECT_EQ(viewer->status(), i18n.tr(QStringLiteral("file.download_failed")));
  // The pending id stays empty too. A viewer left waiting for a download that never began would
  // show progress without end.
  EXPECT_TRUE(binder->pendingMergedFileId().isEmpty());
  viewer->close();
  binder->setDownloader(nullptr);
}

}  // namespace
}  // namespace pellumo::desktop::test
