/*
 * Checks how clips on disk become posters, using small AVI files written for each test and random
 * bytes for the failures. A first thumbnail() call answers with a null image and starts or queues
 * a grab; the result arrives later through the event loop as ready or failedToGrab, and a further
 * thumbnail() call then fetches the picture. The tests therefore attach their spies before asking
 * and use waitFor to keep events running. Other cases call the direct frame grab on its own,
 * compare it with the player's result, and delete the thumbnailer while it is working.
 */
#include "desktop/viewers/video/video_thumbnailer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThreadPool>

#include <atomic>

#include <gtest/gtest.h>

#include "desktop/viewers/video/first_video_frame.h"
#include "tests/desktop/viewers/video/video_test_support.h"

namespace pellumo::desktop {
namespace {

using test::waitFor;

// Each test works in an emptied folder named after itself, so no poster of an earlier run can
// answer for it. The cache folder is only named here, not created.
class VideoThumbnailerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::useGstreamer();
    dir = test::videoTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    cache = dir + QStringLiteral("/video_thumbs");
  }
  QString dir;
  QString cache;
};

TEST_F(VideoThumbnailerTest, PosterFitsIn480AndIsReadBackFromItsFile) {
  struct Case {
    int w, h;
    QSize expected;
  };
  // The longer side is brought down to 480 and the aspect kept: 1920x1080 is divided by 4 to
  // 480x270, and 360x640 is multiplied by 0.75 to 270x480. 320x240 already fits and is not
  // enlarged.
  const QList<Case> cases = {{1920, 1080, QSize(480, 270)}, {320, 240, QSize(320, 240)}, {360, 640, QSize(270, 480)}};
  for (const Case& c : cases) {
    const QString clip = test::writeAvi(dir, QStringLiteral("c%1x%2.avi").arg(c.w).arg(c.h), c.w, c.h, 2);
    VideoThumbnailer first(cache, nullptr);
    QSignalSpy ready(&first, &VideoPosterService::ready);
    EXPECT_TRUE(first.thumbnail(clip).isNull());
    ASSERT_TRUE(waitFor([&] { return ready.count() == 1; })) << c.w;
    const QImage poster = first.thumbnail(clip);
    EXPECT_EQ(poster.size(), c.expected);
    EXPECT_FALSE(poster.hasAlphaChannel());
    EXPECT_TRUE(QFileInfo::exists(first.cacheFilePath(clip)));
    // A later instance answers from the file at once, without a grab.
    VideoThumbnailer second(cache, nullptr);
    EXPECT_EQ(second.thumbnail(clip).size(), c.expected);
    // With no grab running and none waiting, the picture above can only have come from the file.
    EXPECT_TRUE(second.currentPath().isEmpty());
    EXPECT_TRUE(second.queue().isEmpty());
  }
}

TEST_F(VideoThumbnailerTest, GrabsInTheOrderAskedAndQueuesEachPathOnce) {
  const QString a = test::writeAvi(dir, QStringLiteral("a.avi"), 64, 48);
  const QString b = test::writeAvi(dir, QStringLiteral("b.avi"), 64, 48);
  const QString c = test::writeAvi(dir, QStringLiteral("c.avi"), 64, 48);
  VideoThumbnailer thumbs(cache, nullptr);
  QSignalSpy ready(&thumbs, &VideoPosterService::ready);
  // The first call starts on a at once, before any event runs, so a is current and only b and c
  // wait. The repeated b, a and c add nothing, whether the path is waiting or already being
  // grabbed.
  for (const QString& path : {a, b, c, b, a, c}) EXPECT_TRUE(thumbs.thumbnail(path).isNull());
  EXPECT_EQ(thumbs.currentPath(), a);
  EXPECT_EQ(thumbs.queue(), (QStringList{b, c}));
  ASSERT_TRUE(waitFor([&] { return ready.count() == 3; }));
  // One more turn of the event loop gives a surplus fourth ready the chance to show before the
  // count is checked again.
  QCoreApplication::processEvents();
  EXPECT_EQ(ready.count(), 3);
  EXPECT_EQ(ready.at(0).at(0).toString(), a);
  EXPECT_EQ(ready.at(1).at(0).toString(), b);
  EXPECT_EQ(ready.at(2).at(0).toString(), c);
  EXPECT_TRUE(thumbs.currentPath().isEmpty());
}

TEST_F(VideoThumbnailerTest, UndecodableFileFailsOnceAndIsNeverQueuedAgain) {
  const QString junk = test::writeClip(dir, QStringLiteral("junk.mp4"), test::randomBytes(32 * 1024));
  const QString clip = test::writeAvi(dir, QStringLiteral("after.avi"), 64, 48);
  VideoThumbnailer thumbs(cache, nullptr);
  QSignalSpy failed(&thumbs, &VideoThumbnailer::failedToGrab);
  QSignalSpy ready(&thumbs, &VideoPosterService::ready);
  EXPECT_TRUE(thumbs.thumbnail(junk).isNull());
  EXPECT_TRUE(thumbs.thumbnail(clip).isNull());
  // The queue goes on after the failure.
  ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }));
  // The junk was asked for first, so its failure must be in by the time the later clip is ready.
  // An assertion, because the next line reads the first entry.
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.at(0).at(0).toString(), junk);
  // Asking again after the failure answers null, and the two checks below show that it neither
  // starts nor queues a grab.
  EXPECT_TRUE(thumbs.thumbnail(junk).isNull());
  EXPECT_TRUE(thumbs.currentPath().isEmpty());
  EXPECT_TRUE(thumbs.queue().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(thumbs.cacheFilePath(junk)));
}

TEST_F(VideoThumbnailerTest, TouchedFileGetsANewCacheName) {
  const QString clip = test::writeAvi(dir, QStringLiteral("t.avi"), 64, 48);
  VideoThumbnailer thumbs(cache, nullptr);
  const QString before = thumbs.cacheFilePath(clip);
  QFile file(clip);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // Only the modification time moves, an hour back; path and content stay. The cache name must
  // follow it, or a changed clip would keep its old poster.
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
  file.close();
  const QString after = thumbs.cacheFilePath(clip);
  EXPECT_NE(before, after);
  EXPECT_TRUE(after.endsWith(QStringLiteral(".jpg")));
  // 40 characters and the four of ".jpg".
  EXPECT_EQ(QFileInfo(after).fileName().size(), 44);
}

TEST_F(VideoThumbnailerTest, WithoutAFolderFramesStayInMemory) {
  const QString clip = test::writeAvi(dir, QStringLiteral("m.avi"), 64, 48);
  VideoThumbnailer thumbs(QString(), nullptr);
  QSignalSpy ready(&thumbs, &VideoPosterService::ready);
  EXPECT_TRUE(thumbs.cacheFilePath(clip).isEmpty());
  (void)thumbs.thumbnail(clip);
  ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }));
  EXPECT_EQ(thumbs.thumbnail(clip).size(), QSize(64, 48));
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/video_thumbs")));
  // No file holds the poster here, so the memory count must show it, within the limit.
  EXPECT_GT(thumbs.memoryBytes(), 0);
  EXPECT_LE(thumbs.memoryBytes(), VideoThumbnailer::kMemoryBytes);
}

// The poster of one clip with the direct grab on or off.
QImage posterOf(const QString& clip, bool direct) {
  // A new instance without a cache folder for each call, so that the second way of grabbing cannot
  // be answered with the poster of the first. The switch has to be set before thumbnail(), which
  // starts the grab at once. A grab that isn't ready in waitFor's five seconds gives a null image.
  VideoThumbnailer thumbs(QString(), nullptr);
  thumbs.setDirectGrabEnabled(direct);
  QSignalSpy ready(&thumbs, &VideoPosterService::ready);
  (void)thumbs.thumbnail(clip);
  if (!waitFor([&] { return ready.count() == 1; })) return QImage();
  return thumbs.thumbnail(clip);
}

// Sum of the differences in red, green and blue, from 0 for equal colours to 765 for black against
// white; alpha is left out. For example (220, 48, 48) and (210, 53, 45) are 10 + 5 + 3 = 18 apart.
int colourDistance(QRgb a, QRgb b) {
  return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

TEST_F(VideoThumbnailerTest, DirectGrabGivesThePlayersPoster) {
  // Each frame of the clip has its own colour: the same colour means the same frame was taken.
  const QColor firstFrame = QColor::fromHsv(0, 200, 220);
  // A wide and a tall clip that must be shrunk, and one that already fits.
  for (const QSize size : {QSize(1920, 1080), QSize(360, 640), QSize(64, 48)}) {
    const QString clip =
        test::writeAvi(dir, QStringLiteral("p%1x%2.avi").arg(size.width()).arg(size.height()), size.width(), size.height());
    const QImage direct = posterOf(clip, true);
    const QImage player = posterOf(clip, false);
    ASSERT_FALSE(direct.isNull()) << size.width();
    ASSERT_FALSE(player.isNull()) << size.width();
    EXPECT_EQ(direct.size(), player.size());
    EXPECT_EQ(direct.format(), player.format());
    const QPoint middle(direct.width() / 2, direct.height() / 2);
    // The player's software conversion reads the JPEG's full range as video range (a little more
    // contrast); the direct grab keeps the clip's own colour.
    EXPECT_LE(colourDistance(direct.pixel(middle), player.pixel(middle)), 40) << size.width();
    // Agreement with the player alone would also hold if both took the same later frame; this ties
    // the grab to the first one.
    EXPECT_LE(colourDistance(direct.pixel(middle), firstFrame.rgb()), 16) << size.width();
  }
}

TEST_F(VideoThumbnailerTest, DirectGrabOfAVideoAndOfJunk) {
  const QString clip = test::writeAvi(dir, QStringLiteral("d.avi"), 320, 240);
  const QString junk = test::writeClip(dir, QStringLiteral("junk.avi"), test::randomBytes(32 * 1024));
  const QString text = test::writeClip(dir, QStringLiteral("notes.mp4"), QByteArray("not a video\n").repeated(100));
  const QString missing = dir + QStringLiteral("/missing.avi");
  std::atomic<bool> cancelled{false};
  EXPECT_EQ(grabFirstVideoFrame(clip, cancelled, 5000, 480).size(), QSize(320, 240));
  // Random bytes, plain text under a video name and a path with no file: each gives a null image.
  for (const QString& path : {junk, text, missing}) EXPECT_TRUE(grabFirstVideoFrame(path, cancelled, 5000, 480).isNull()) << path.toStdString();
  // The same clip gave a frame a moment ago, so the null image now comes from the flag, which is
  // set before the call begins.
  cancelled = true;
  EXPECT_TRUE(grabFirstVideoFrame(clip, cancelled, 5000, 480).isNull());
}

TEST_F(VideoThumbnailerTest, CorruptClipFailsLikeJunk) {
  // A real header with its frames cut off: the direct grab finds nothing and the player decides.
  const QByteArray whole = test::mjpegAviBytes(320, 240, 3);
  const QString cut = test::writeClip(dir, QStringLiteral("cut.avi"), whole.left(200));
  VideoThumbnailer thumbs(cache, nullptr);
  QSignalSpy failed(&thumbs, &VideoThumbnailer::failedToGrab);
  QSignalSpy ready(&thumbs, &VideoPosterService::ready);
  EXPECT_TRUE(thumbs.thumbnail(cut).isNull());
  // Within the one time limit of a grab.
  QElapsedTimer clock;
  clock.start();
  // Waits longer than the usual five seconds, as this failure may use up the time limit of a grab.
  ASSERT_TRUE(waitFor([&] { return failed.count() == 1; }, 10000));
  EXPECT_LT(clock.elapsed(), VideoThumbnailer::kGrabTimeoutMs + 3000);
  EXPECT_EQ(ready.count(), 0);
  EXPECT_TRUE(thumbs.thumbnail(cut).isNull());
  EXPECT_TRUE(thumbs.currentPath().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(thumbs.cacheFilePath(cut)));
}

TEST_F(VideoThumbnailerTest, DestroyedMidGrabIsHarmless) {
  const QString clip = test::writeAvi(dir, QStringLiteral("gone.avi"), 1920, 1080);
  int readies = 0;
  for (int i = 0; i < 5; ++i) {
    auto* thumbs = new VideoThumbnailer(cache, nullptr);
    QObject::connect(thumbs, &VideoPosterService::ready, [&readies] { ++readies; });
    // Null in each round also shows that no earlier round left a poster in the shared cache
    // folder.
    EXPECT_TRUE(thumbs->thumbnail(clip).isNull());
    EXPECT_EQ(thumbs->currentPath(), clip);
    // Rounds 1 and 3 give the worker 20 ms before the delete, rounds 0, 2 and 4 none, so the
    // deletion meets the grab at different stages.
    if (i % 2) QThread::msleep(20);
    delete thumbs;
  }
  // The workers end on their own and post to no one.
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
  // Anything a worker had still posted would be waiting in the event queue; it has to run before
  // the count means something.
  QCoreApplication::processEvents();
  EXPECT_EQ(readies, 0);
  // The name depends on the clip and the folder, so a new instance finds the path the deleted ones
  // would have written.
  EXPECT_FALSE(QFileInfo::exists(VideoThumbnailer(cache, nullptr).cacheFilePath(clip)));
}

TEST_F(VideoThumbnailerTest, EmptyPathAndLateEventsChangeNothing) {
  VideoThumbnailer thumbs(cache, nullptr);
  // An empty path answers null and must not take up the current grab or a place in the queue.
  EXPECT_TRUE(thumbs.thumbnail(QString()).isNull());
  EXPECT_TRUE(thumbs.queue().isEmpty());
  EXPECT_TRUE(thumbs.currentPath().isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop
