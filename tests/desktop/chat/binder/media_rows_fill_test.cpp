// What media rows show and which files download by themselves.
#include "desktop/chat/items/message_keys.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/text/message_text_label.h"
#include "tests/desktop/chat/binder/media_rows_support.h"
#include "tests/support/gallery.h"

namespace pellumo::desktop::test {
namespace {

// Fills rows for stored media messages and checks what the row shows, which size lookups reach the
// peer and which downloads start. Filling a row is what sets off the automatic work: a lookup of
// the file's size on the server and, if the answer is within kCap, the download. The answers
// arrive through the event loop, so tests set serverSizes and the autoDownload switch before
// calling row(), wait for the downloads they expect, and then allow a little more time for
// unwanted ones. kCap is 20 * 1024 * 1024 bytes, and a file of exactly that size still downloads.
constexpr quint64 kCap = 20971520;

TEST_F(MediaRowsTest, PicturesDownloadUpToTheCapAndLargerOnesWaitForAClick) {
  struct Case {
    const char* fileId;
    quint64 claimed;  // the size the message gives
    qint64 server;    // the size the server knows
    bool downloads;
  };
  // The message's size can only hold a download back; the server's size decides.
  const Case cases[] = {{"pic-small", 1000, 1000, true},
                        {"pic-cap", kCap, qint64(kCap), true},
                        {"pic-over", kCap + 1, qint64(kCap) + 1, false},
                        {"pic-huge", 2147483648ULL, 2147483648LL, false},
                        {"pic-understated", 1000, qint64(kCap) + 1, false}};
  // A download may already have failed by the time it is looked at, so either state counts as
  // proof that it was started.
  const auto started = [&](const char* id) {
    return downloading(QString::fromLatin1(id)) || downloader->hasFailed(QString::fromLatin1(id));
  };
  quint64 seq = 1;
  for (const Case& c : cases) {
    serverSizes.insert(QString::fromLatin1(c.fileId), c.server);
    media(seq, v1::MSG_IMAGE, QString::fromLatin1(c.fileId), QStringLiteral("a.jpg"), c.claimed);
    // The row key is built from the same number the message was stored under; seq moves on only
    // afterwards, ready for the next case.
    const MessageItem item = row(QStringLiteral("m%1").arg(seq++));
    EXPECT_EQ(item.kind, MessageItem::KindImage) << c.fileId;
    EXPECT_TRUE(item.text.isEmpty()) << c.fileId;
    EXPECT_EQ(item.displaySize, QSize(240, 240)) << c.fileId;  // no dimensions known
  }
  ASSERT_TRUE(TestPeer::waitFor([&] { return started("pic-small") && started("pic-cap"); }));
  // The three lookups belong to pic-small, pic-cap and pic-understated.
  ASSERT_TRUE(TestPeer::waitFor([&] { return sizeLookups().size() == 3; }));  // not those the message holds back
  // The waits above end as soon as the expected downloads have started. This pause gives a wrong
  // one the time to appear before every case is compared.
  QTest::qWait(50);
  for (const Case& c : cases) EXPECT_EQ(started(c.fileId), c.downloads) << c.fileId;
  // A second fill does not start a second download.
  EXPECT_FALSE(downloader->download(QStringLiteral("pic-small"), QStringLiteral("a.jpg")));
  // With automatic downloads off, pictures still come.
  autoDownload = false;
  serverSizes.insert(QStringLiteral("gif-1"), 5000);
  media(seq, v1::MSG_GIF, QStringLiteral("gif-1"), QStringLiteral("a.gif"), 5000, QStringLiteral("200"), 800, 400);
  const MessageItem gif = row(QStringLiteral("m%1").arg(seq));
  EXPECT_TRUE(TestPeer::waitFor([&] { return started("gif-1"); }));
  // The width is limited to 240: 800 by 400 is scaled by 0.3, which gives 240 by 120.
  EXPECT_EQ(gif.displaySize, QSize(240, 120));
}

TEST_F(MediaRowsTest, PicturesWithoutASizeAskTheServerOnce) {
  serverSizes.insert(QStringLiteral("pic-a"), 4096);
  serverSizes.insert(QStringLiteral("pic-b"), qint64(kCap) + 1);
  // Size 0 means the message gives no size. For a picture that does not hold anything back; the
  // decision is left to the server's answer.
  media(1, v1::MSG_IMAGE, QStringLiteral("pic-a"), QStringLiteral("a.jpg"), 0);
  media(2, v1::MSG_IMAGE, QStringLiteral("pic-b"), QStringLiteral("b.jpg"), 0);
  (void)row(QStringLiteral("m1"));
  (void)row(QStringLiteral("m2"));
  // Nothing may start during the fill itself, since the size is not known before the event loop
  // has delivered the answer.
  EXPECT_FALSE(downloading(QStringLiteral("pic-a")));
  ASSERT_TRUE(TestPeer::waitFor(
      [&] { return downloader->hasFailed(QStringLiteral("pic-a")) || downloading(QStringLiteral("pic-a")); }));
  EXPECT_FALSE(downloading(QStringLiteral("pic-b")));
  EXPECT_FALSE(downloader->hasFailed(QStringLiteral("pic-b")));
  // The number is kept so that the second fill of m2 below can be shown to add no lookup, even
  // though the answer for that picture was a refusal.
  const int asked = int(sizeLookups().size());
  EXPECT_EQ(asked, 2);
  (void)row(QStringLiteral("m2"));
  QCoreApplication::processEvents();
  EXPECT_EQ(sizeLookups().size(), asked);  // the size is remembered
  EXPECT_FALSE(downloading(QStringLiteral("pic-b")));
}

TEST_F(MediaRowsTest, FilesDownloadWithinTheCapWhileTheSettingAllows) {
  struct Case {
    const char* fileId;
    quint64 size;
    bool setting;
    bool downloads;
  };
  // Files are treated more strictly than pictures: file-zero has no size and is neither looked up
  // nor downloaded, whereas a picture without a size is asked about. file-off is small enough but
  // its setting is off. That leaves file-cap and file-small.
  const Case cases[] = {{"file-cap", kCap, true, true},
                        {"file-over", kCap + 1, true, false},
                        {"file-zero", 0, true, false},
                        {"file-small", 10, true, true},
                        {"file-off", 10, false, false}};
  const auto started = [&](const char* id) {
    return downloading(QString::fromLatin1(id)) || downloader->hasFailed(QString::fromLatin1(id));
  };
  quint64 seq = 1;
  for (const Case& c : cases) {
    // The switch has to be set before this case's row is filled. The last case leaves it off, and
    // the downloads of file-cap and file-small are still expected after the loop.
    autoDownload = c.setting;
    serverSizes.insert(QString::fromLatin1(c.fileId), qint64(c.size));
    media(seq, v1::MSG_FILE, QString::fromLatin1(c.fileId), QStringLiteral("report.pdf"), c.size);
    const MessageItem item = row(QStringLiteral("m%1").arg(seq++));
    EXPECT_EQ(item.kind, MessageItem::KindFile) << c.fileId;
    EXPECT_EQ(item.text, QStringLiteral("report.pdf")) << c.fileId;
    // The detail line comes from the size in the message and is filled in for every case, also for
    // size 0 and for files that do not download.
    EXPECT_EQ(item.detail, QString::fromStdString(formatBytes(c.size))) << c.fileId;
  }
  ASSERT_TRUE(TestPeer::waitFor([&] { return started("file-cap") && started("file-small"); }));
  QTest::qWait(50);
  for (const Case& c : cases) EXPECT_EQ(started(c.fileId), c.downloads) << c.fileId;
  // Only sizes within the cap are checked with the server; without a size or the setting, nothing.
  EXPECT_EQ(sizeLookups().size(), 2);
}

TEST_F(MediaRowsTest, VideosAskTheServerForTheirSizeOnceAndDownloadWithinTheCap) {
  // 5242880 is a quarter of kCap and 41943040 is twice kCap, so only the first video may download.
  serverSizes.insert(QStringLiteral("vid-small"), 5242880);
  serverSizes.insert(QStringLiteral("vid-large"), 41943040);
  media(1, v1::MSG_VIDEO, QStringLiteral("vid-small"), QStringLiteral("clip.mp4"), 3500000, QStringLiteral("200"), 0, 0,
        65000);
  // The message claims 100 bytes while the server knows 41943040. A decision based on the claim
  // would download this video.
  media(2, v1::MSG_VIDEO, QStringLiteral("vid-large"), QStringLiteral("big.mp4"), 100, QStringLiteral("200"));

  const MessageItem small = row(QStringLiteral("m1"));
  EXPECT_EQ(small.kind, MessageItem::KindVideo);
  EXPECT_EQ(small.text, QStringLiteral("clip.mp4"));
  // The visible text does use the size from the message, 3500000, although the download decision
  // ignores it and the server reports another number.
  EXPECT_EQ(small.detail, QString::fromStdString(formatDuration(65000)) + QStringLiteral(" · ") +
                              QString::fromStdString(formatBytes(3500000)));
  // The size in the message is not used: a request, and no download before the answer.
  (void)row(QStringLiteral("m1"));
  EXPECT_FALSE(downloading(QStringLiteral("vid-small")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return sizeLookups().size() == 2; }));
  ASSERT_TRUE(TestPeer::waitFor(
      [&] { return downloading(QStringLiteral("vid-small")) || downloader->hasFailed(QStringLiteral("vid-small")); }));
  // vid-small has started by now; the pause leaves room for vid-large to start wrongly before it
  // is checked.
  QTest::qWait(50);
  EXPECT_FALSE(downloading(QStringLiteral("vid-large")));
  EXPECT_FALSE(downloader->hasFailed(QStringLiteral("vid-large")));
  (void)row(QStringLiteral("m2"));
  QTest::qWait(50);
  // Still two lookups, one for each video: filling m1 twice and m2 again has added none.
  EXPECT_EQ(sizeLookups().size(), 2);
}

TEST_F(MediaRowsTest, VideosStayWithoutDownloadWhenAutoplayOrTheSettingIsOff) {
  serverSizes.insert(QStringLiteral("vid-1"), 1000);
  media(1, v1::MSG_VIDEO, QStringLiteral("vid-1"), QStringLiteral("clip.mp4"), 1000);
  // Each of the two fills has one switch off and the other on, so either switch alone must be
  // enough to stop the video. The setting is off first, then autoplay.
  autoDownload = false;
  (void)row(QStringLiteral("m1"));
  MessageListView::setEmojiAutoplay(false);
  autoDownload = true;
  (void)row(QStringLiteral("m1"));
  // Autoplay is set on the class and not on a view of this test, so it would stay off for later
  // tests if it were not turned on again here.
  MessageListView::setEmojiAutoplay(true);
  QTest::qWait(50);
  // The video is not even looked up: with either switch off, the size would be of no use.
  EXPECT_TRUE(sizeLookups().isEmpty());
  EXPECT_FALSE(downloading(QStringLiteral("vid-1")));
}

TEST_F(MediaRowsTest, FileIdsStayOnePathSegmentInTheSizeRequest) {
  // These ids contain characters with a meaning in a URL: slashes, parent steps, a question mark
  // and a hash. Put into the path unescaped, the first could lead to another resource and the last
  // would lose everything after "x".
  const QStringList ids = {QStringLiteral("../auth/refresh"), QStringLiteral("a/b"), QStringLiteral(".."),
                           QStringLiteral("x?y#z")};
  quint64 seq = 1;
  for (const QString& id : ids) media(seq++, v1::MSG_VIDEO, id, QStringLiteral("v.mp4"), 10);
  for (quint64 s = 1; s < seq; ++s) (void)row(QStringLiteral("m%1").arg(s));
  // ".." cannot name a file at all: the REST client sends nothing for it.
  ASSERT_TRUE(TestPeer::waitFor([&] { return sizeLookups().size() == ids.size() - 1; }));
  QTest::qWait(50);
  QStringList targets;
  for (const PeerRequest& request : sizeLookups()) targets.append(QString::fromLatin1(request.target));
  for (const QString& id : ids) {
    if (id == QStringLiteral("..")) continue;
    // The lookups may arrive in any order, so each escaped id is searched for in the whole list.
    EXPECT_TRUE(targets.contains(QStringLiteral("/v1/files/") + restPathSegment(id))) << id.toStdString();
  }
  // Four ids without ".." leave three requests, so no id was asked for twice.
  EXPECT_EQ(targets.size(), ids.size() - 1);
  // Nothing reached another resource on the way.
  for (const PeerRequest& request : peer.requests()) {
    EXPECT_FALSE(request.path.contains("/auth")) << request.target.toStdString();
    if (request.path.startsWith("/v1/files/")) {
      // A path such as /v1/files/x has three slashes. A fourth would mean that a slash from the id
      // had come through unescaped.
      EXPECT_EQ(request.path.count('/'), 3) << request.target.toStdString();
    }
  }
}

TEST_F(MediaRowsTest, TheDownloadLineTellsProgressAndFailures) {
  // The first two codes have a text of their own and the row shows error.6003 and error.1004. 500
  // stands for the remaining case, in which the row falls back to the general
  // file.download_failed.
  downloadCodes.insert(QStringLiteral("f-gone"), 6003);
  downloadCodes.insert(QStringLiteral("f-denied"), 1004);
  downloadCodes.insert(QStringLiteral("f-broken"), 500);
  media(1, v1::MSG_FILE, QStringLiteral("f-gone"), QStringLiteral("a.zip"), 10);
  media(2, v1::MSG_FILE, QStringLiteral("f-denied"), QStringLiteral("b.zip"), 10);
  media(3, v1::MSG_FILE, QStringLiteral("f-broken"), QStringLiteral("c.zip"), 10);
  media(4, v1::MSG_FILE, QStringLiteral("f-big"), QStringLiteral("d.zip"), kCap + 1);
  media(5, v1::MSG_FILE, QStringLiteral("f-slow"), QStringLiteral("e.zip"), 10);
  // The server must confirm a size within the cap, or the downloads that are meant to fail or to
  // hang would not start. f-big is left out because its claimed size already holds it back.
  for (const char* id : {"f-gone", "f-denied", "f-broken", "f-slow"}) serverSizes.insert(QString::fromLatin1(id), 10);
  // This download is kept from finishing, so that the progress text can be read while it is still
  // running.
  slowIds = {QStringLiteral("f-slow")};
  for (const char* key : {"m1", "m2", "m3", "m5"}) (void)row(QString::fromLatin1(key));
  ASSERT_TRUE(TestPeer::waitFor([&] { return downloading(QStringLiteral("f-slow")); }));
  // The line is built from the download's state at the moment of filling, so the row is filled
  // again after the download has begun. The expected progress is 0 percent.
  EXPECT_EQ(row(QStringLiteral("m5")).downloadText,
            i18n.tr(QStringLiteral("file.downloading"), {{QStringLiteral("percent"), QStringLiteral("0")}}));
  // The texts may only be compared once each failure has been recorded; before that the rows would
  // still show progress or nothing.
  ASSERT_TRUE(waitFailed(QStringLiteral("f-gone")));
  ASSERT_TRUE(waitFailed(QStringLiteral("f-denied")));
  ASSERT_TRUE(waitFailed(QStringLiteral("f-broken")));
  EXPECT_EQ(row(QStringLiteral("m1")).downloadText, i18n.tr(QStringLiteral("error.6003")));
  EXPECT_EQ(row(QStringLiteral("m2")).downloadText, i18n.tr(QStringLiteral("error.1004")));
  EXPECT_EQ(row(QStringLiteral("m3")).downloadText, i18n.tr(QStringLiteral("file.download_failed")));
  // Over the cap nothing started, so nothing claims a download.
  EXPECT_TRUE(row(QStringLiteral("m4")).downloadText.isEmpty());
  // A failure is not retried by the next fill.
  EXPECT_FALSE(downloading(QStringLiteral("f-broken")));
}

TEST_F(MediaRowsTest, FileBubbleShowsTheNameAsItsCharactersReadNeverReversed) {
  // Automatic downloads are switched off because only the displayed name matters here.
  autoDownload = false;
  // U+202E makes the text after it run from right to left, so this name would appear as "exe.jpg"
  // and an executable would look like a picture. With the control character removed it reads
  // "gpj.exe".
  const QString hostile = QStringLiteral("\u202Egpj.exe");
  media(1, v1::MSG_FILE, QStringLiteral("f-rlo"), hostile, 100);
  // The second name hides a zero-width space inside the word and a pair of direction isolates
  // around the end. All three must go, leaving "invoice.pdf".
  media(2, v1::MSG_FILE, QStringLiteral("f-zw"), QStringLiteral("in\u200Bvoice\u2066.pdf\u2069"), 100);
  bindPanel();
  ASSERT_TRUE(TestPeer::waitFor([&] { return panel->messageList()->rowCount() == 2; }));
  QStringList shown;
  for (auto* label : panel->messageList()->findChildren<MessageTextLabel*>(QStringLiteral("msgText")))
    shown.append(label->sourceText());
  // The order in which the labels are found is not what is being tested, so the names are sorted
  // before the comparison.
  shown.sort();
  EXPECT_EQ(shown, (QStringList{QStringLiteral("gpj.exe"), QStringLiteral("invoice.pdf")}));
  saveGalleryPicture(panel.get(), QStringLiteral("file_bubble_bidi_name"), false, QSize(700, 400));
  // The stored message keeps what was sent.
  const std::optional<StoredMessage> stored = store().message(kChat.toStdString(), 1);
  ASSERT_TRUE(stored);
  v1::Message body;
  ASSERT_TRUE(body.ParseFromString(stored->body));
  // Cleaning applies to the display only: the body in the store must still hold the name with its
  // control character.
  EXPECT_EQ(QString::fromStdString(body.media().name()), hostile);
}

TEST_F(MediaRowsTest, RowsOnThisDeviceShowTheirFileAndStartNothing) {
  const QString path = localFile(QStringLiteral("pic-1"), QStringLiteral("here.png"), png(8, 8));
  media(1, v1::MSG_IMAGE, QStringLiteral("pic-1"), QStringLiteral("here.png"), 100);
  const MessageItem item = row(QStringLiteral("m1"));
  // With a copy on the device the row points straight at that file, and so there is neither a
  // progress line nor a download.
  EXPECT_EQ(item.localPath, path);
  EXPECT_TRUE(item.downloadText.isEmpty());
  EXPECT_FALSE(downloading(QStringLiteral("pic-1")));
  // My own sent message keeps the default upload percent.
  media(2, v1::MSG_FILE, QStringLiteral("f-2"), QStringLiteral("x.txt"), kCap + 1, kSelfId);
  EXPECT_EQ(row(QStringLiteral("m2")).uploadPercent, -1);
}

TEST_F(MediaRowsTest, ServerThumbnailsComeDecodedFromTheBoundedCache) {
  useDerivedFiles();
  const QString thumb = cachedRendition(QStringLiteral("pic-t"), DerivedKind::Thumb, png(1000, 500));
  const QString fileThumb = cachedRendition(QStringLiteral("file-t"), DerivedKind::Thumb, png(300, 300));
  // These bytes are not an image. The rendition exists in the cache but cannot be decoded, and the
  // row must then behave as if there were none.
  const QString broken = cachedRendition(QStringLiteral("pic-bad"), DerivedKind::Thumb, "not a picture");
  const QString videoThumb = cachedRendition(QStringLiteral("vid-t"), DerivedKind::Thumb, png(640, 360));
  // The claimed size is over the cap, so the full picture is not fetched and a path in this row
  // can only come from the thumbnail.
  media(1, v1::MSG_IMAGE, QStringLiteral("pic-t"), QStringLiteral("a.jpg"), kCap + 1);
  // This one is sent as a file, yet its name ends in a picture extension, here in capitals. It
  // gets its thumbnail like a picture, unlike notes.txt below.
  media(2, v1::MSG_FILE, QStringLiteral("file-t"), QStringLiteral("PHOTO.JPG"), kCap + 1);
  media(3, v1::MSG_IMAGE, QStringLiteral("pic-bad"), QStringLiteral("b.jpg"), kCap + 1);
  media(4, v1::MSG_VIDEO, QStringLiteral("vid-t"), QStringLiteral("c.mp4"), 10, QStringLiteral("200"), 0, 0, 3000);
  media(5, v1::MSG_FILE, QStringLiteral("file-u"), QStringLiteral("notes.txt"), kCap + 1);

  EXPECT_EQ(row(QStringLiteral("m1")).localPath, thumb);
  EXPECT_EQ(row(QStringLiteral("m2")).localPath, fileThumb);
  // The path stays empty rather than pointing at a file that no view could draw.
  EXPECT_TRUE(row(QStringLiteral("m3")).localPath.isEmpty());
  const MessageItem video = row(QStringLiteral("m4"));
  ASSERT_FALSE(video.thumbnail.isNull());
  // 640 by 360 is scaled by 240 / 640 = 0.375, and 360 * 0.375 is 135. The video row carries the
  // decoded picture itself, whereas the picture rows are checked for a path.
  EXPECT_EQ(video.thumbnail.size(), QSize(240, 135));  // decoded at reduced size
  EXPECT_EQ(video.displaySize, QSize(240, 135));
  EXPECT_EQ(video.durationText, QString::fromStdString(formatDuration(3000)));
  EXPECT_TRUE(row(QStringLiteral("m5")).localPath.isEmpty());

  const ThumbnailCache& cache = binder->thumbnailCache();
  EXPECT_TRUE(cache.contains(thumb));
  EXPECT_TRUE(cache.contains(broken));  // remembered as undecodable
  EXPECT_LE(cache.bytesUsed(), ThumbnailCache::kDefaultBytes);
  // Filling m1 again must find its entry in the cache, so the number of entries may not grow.
  const int count = cache.count();
  (void)row(QStringLiteral("m1"));
  EXPECT_EQ(cache.count(), count);
  // The full pictures over the cap did not download meanwhile.
  EXPECT_FALSE(downloading(QStringLiteral("pic-t")));
}

TEST_F(MediaRowsTest, VoiceRowsShowTheirTranscriptLine) {
  media(1, v1::MSG_VOICE, QStringLiteral("voice-1"), QStringLiteral("a.m4a"), 100, QStringLiteral("200"), 0, 0, 4000);
  media(2, v1::MSG_VOICE, QStringLiteral("voice-2"), QStringLiteral("b.m4a"), 100, QStringLiteral("200"), 0, 0, 4000);
  ASSERT_TRUE(store().setMeta(voiceTextKey(kChat.toStdString(), 1), "see you at eight"));
  // The second message has a stored transcript as well as a hidden mark. The mark must win, and
  // the row shows no text although the words remain in the store.
  ASSERT_TRUE(store().setMeta(voiceTextKey(kChat.toStdString(), 2), "hidden words"));
  ASSERT_TRUE(store().setMeta(voiceTextHiddenKey(kChat.toStdString(), 2), "1"));
  const MessageItem voice = row(QStringLiteral("m1"));
  EXPECT_EQ(voice.kind, MessageItem::KindVoice);
  EXPECT_EQ(voice.transcript, QStringLiteral("see you at eight"));
  EXPECT_FALSE(voice.transcriptHint);
  EXPECT_FALSE(voice.voicePlayed);
  EXPECT_TRUE(row(QStringLiteral("m2")).transcript.isEmpty());
  // Shown in the list under the bubble too.
  bindPanel();
  // Only the presence of the row in the list is checked here; the transcript text itself was
  // checked on the filled item above.
  EXPECT_TRUE(list().hasKey(QStringLiteral("m1")));
}

}  // namespace
}  // namespace pellumo::desktop::test

#include "desktop/host/media_uploader.h"

namespace pellumo::desktop::test {
namespace {

TEST_F(MediaRowsTest, MySendingMediaShowsItsUploadPercentUntilItIsSent) {
  MediaUploader uploader(QUrl(peer.httpUrl()), "token-1");
  binder->setUploader(&uploader);
  // The file has to exist with 64 bytes, the size given in the message, because the uploader is
  // handed this path.
  const QString path = localFile(QStringLiteral("local-up"), QStringLiteral("up.mp4"), QByteArray(64, '\0'));
  v1::Message body;
  body.set_conv_id(kChat.toStdString());
  body.set_conv_type(v1::CONV_SINGLE);
  body.set_sender_id(kSelfId.toStdString());
  body.set_client_msg_id("up-1");
  body.set_send_time_ms(1700000900000);
  body.set_type(v1::MSG_VIDEO);
  // Until the upload is done the media address is a local file, and this is where the row's
  // localPath is expected to come out again.
  body.mutable_media()->set_url("file://" + path.toStdString());
  body.mutable_media()->set_name("up.mp4");
  body.mutable_media()->set_size(64);
  StoredMessage sending;
  sending.convId = body.conv_id();
  sending.clientMsgId = "up-1";
  sending.senderId = body.sender_id();
  sending.type = v1::MSG_VIDEO;
  sending.sendTimeMs = body.send_time_ms();
  // A pending message has no sequence number yet, so it is stored with insertPending and found by
  // its client id "up-1".
  sending.status = kMessagePending;
  sending.body = body.SerializeAsString();
  ASSERT_TRUE(store().insertPending(sending)) << store().lastError();
  // The job uses the same id as the message. This is what links the row to its upload when the
  // percent is looked up.
  uploader.upload(
      UploadJob{kChat, QStringLiteral("up-1"), path, QStringLiteral("up.mp4"), QStringLiteral("video/mp4")});

  const MessageItem item = row(QStringLiteral("up-1"));
  EXPECT_EQ(item.state, MessageItem::StateSending);
  // The row is compared with the uploader's own value because the exact percent depends on how far
  // the upload has come.
  EXPECT_EQ(item.uploadPercent, uploader.uploadPercent(QStringLiteral("up-1")));
  // Without this check the comparison above would also pass if both sides gave -1, the value of a
  // row with no upload.
  EXPECT_GE(item.uploadPercent, 0);
  EXPECT_EQ(item.localPath, path);
  EXPECT_TRUE(item.downloadText.isEmpty());

  // Sent: the field keeps its default.
  media(7, v1::MSG_VIDEO, QStringLiteral("up-file"), QStringLiteral("up.mp4"), 64, kSelfId);
  EXPECT_EQ(row(QStringLiteral("m7")).uploadPercent, -1);
  // The uploader lives only in this test while the binder belongs to the fixture, so the binder
  // must let go of it before it is destroyed.
  binder->setUploader(nullptr);
}

}  // namespace
}  // namespace pellumo::desktop::test

namespace pellumo::desktop::test {
namespace {

TEST_F(MediaRowsTest, LinkPicturesDownloadOnlyWhenTheServerSizeIsWithinTheCap) {
  // A link message gives no size for its picture, so the server's answer alone decides: 2048 is
  // within the cap, kCap + 1 is just over it.
  serverSizes.insert(QStringLiteral("lk-small"), 2048);
  serverSizes.insert(QStringLiteral("lk-big"), qint64(kCap) + 1);
  // Stores a link message whose image field holds a file id. The client id becomes the row key, so
  // sequence 1 is filled as "l1". The ASSERT inside leaves only this lambda when it fails, not the
  // whole test.
  const auto put = [&](quint64 seq, const char* image) {
    v1::Message message;
    message.set_conv_id(kChat.toStdString());
    message.set_seq(seq);
    message.set_sender_id("200");
    message.set_client_msg_id("l" + std::to_string(seq));
    message.set_type(v1::MSG_LINK);
    message.mutable_link()->set_url("https://example.org/" + std::to_string(seq));
    message.mutable_link()->set_image(image);
    StoredMessage row;
    row.convId = message.conv_id();
    row.seq = seq;
    row.clientMsgId = message.client_msg_id();
    row.senderId = "200";
    row.type = v1::MSG_LINK;
    row.sendTimeMs = 1700000000000 + qint64(seq);
    row.body = message.SerializeAsString();
    ASSERT_TRUE(store().upsert(row));
  };
  put(1, "lk-small");
  put(2, "lk-big");
  EXPECT_EQ(row(QStringLiteral("l1")).kind, MessageItem::KindLink);
  (void)row(QStringLiteral("l2"));
  EXPECT_FALSE(downloading(QStringLiteral("lk-small")));  // not before the server told its size
  ASSERT_TRUE(TestPeer::waitFor(
      [&] { return downloading(QStringLiteral("lk-small")) || downloader->hasFailed(QStringLiteral("lk-small")); }));
  // The small picture has started; the pause lets a wrong start of the big one show before it is
  // checked.
  QTest::qWait(50);
  EXPECT_FALSE(downloading(QStringLiteral("lk-big")));
  EXPECT_FALSE(downloader->hasFailed(QStringLiteral("lk-big")));
  // One lookup for each link picture, including the one that was then not downloaded.
  EXPECT_EQ(sizeLookups().size(), 2);
}

}  // namespace
}  // namespace pellumo::desktop::test
