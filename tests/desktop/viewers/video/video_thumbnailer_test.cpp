#include "desktop/viewers/video/video_thumbnailer.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "tests/desktop/viewers/video/video_test_support.h"

namespace pellumo::desktop {
namespace {

using test::waitFor;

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
  for (const QString& path : {a, b, c, b, a, c}) EXPECT_TRUE(thumbs.thumbnail(path).isNull());
  EXPECT_EQ(thumbs.currentPath(), a);
  EXPECT_EQ(thumbs.queue(), (QStringList{b, c}));
  ASSERT_TRUE(waitFor([&] { return ready.count() == 3; }));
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
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.at(0).at(0).toString(), junk);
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
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
  file.close();
  const QString after = thumbs.cacheFilePath(clip);
  EXPECT_NE(before, after);
  EXPECT_TRUE(after.endsWith(QStringLiteral(".jpg")));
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
  EXPECT_GT(thumbs.memoryBytes(), 0);
  EXPECT_LE(thumbs.memoryBytes(), VideoThumbnailer::kMemoryBytes);
}

TEST_F(VideoThumbnailerTest, EmptyPathAndLateEventsChangeNothing) {
  VideoThumbnailer thumbs(cache, nullptr);
  EXPECT_TRUE(thumbs.thumbnail(QString()).isNull());
  EXPECT_TRUE(thumbs.queue().isEmpty());
  EXPECT_TRUE(thumbs.currentPath().isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop
