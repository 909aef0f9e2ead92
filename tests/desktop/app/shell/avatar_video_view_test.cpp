// Avatar video frames: the centred square, reduced to 192 px; the view over its host.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMediaPlayer>
#include <QTest>

#include "desktop/ui/avatar_video_view.h"
#include "tests/desktop/app/app_test_support.h"
#include "tests/desktop/app/shell/shell_test_support.h"
#include "tests/support/mjpeg_avi.h"
#include "tests/support/peak_memory.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop {
namespace {

// A frame whose centred square is green and whose sides are red, so a wrong crop shows.
QImage generatedFrame(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  const int side = qMin(width, height);
  QPainter painter(&image);
  // For 1280x720 the side is 720 and the offset 280, so columns 280 to 999 are green and 280
  // columns on either side stay red.
  painter.fillRect((width - side) / 2, (height - side) / 2, side, side, Qt::green);
  return image;
}

// side is the expected edge of the result: the shorter edge of the frame, but at most 192.
struct CropCase {
  int width;
  int height;
  int side;
};

class AvatarFrameCrop : public ::testing::TestWithParam<CropCase> {};

// The four corners are the pixels that a shifted crop would turn red first. The thresholds leave
// room for colours blended while scaling.
TEST_P(AvatarFrameCrop, CentredSquareAtMost192) {
  const CropCase& c = GetParam();
  const QImage out = cropAvatarFrame(generatedFrame(c.width, c.height));
  ASSERT_FALSE(out.isNull());
  EXPECT_EQ(out.size(), QSize(c.side, c.side));
  // With side 1 all five points fall on (0, 0), so the smallest case runs the same checks.
  for (const QPoint p : {QPoint(0, 0), QPoint(c.side - 1, 0), QPoint(0, c.side - 1), QPoint(c.side - 1, c.side - 1),
                         QPoint(c.side / 2, c.side / 2)}) {
    const QColor color = out.pixelColor(p);
    EXPECT_GT(color.green(), 200) << p.x() << "," << p.y();
    EXPECT_LT(color.red(), 60) << p.x() << "," << p.y();
  }
}

// 1280x720 is cut to 720 and reduced to 192, while 160x120 and 120x160 keep their 120 because
// small frames are not enlarged. 192 and 193 sit on both sides of the limit.
INSTANTIATE_TEST_SUITE_P(Table, AvatarFrameCrop,
                         ::testing::Values(CropCase{1280, 720, 192}, CropCase{160, 120, 120}, CropCase{120, 160, 120},
                                           CropCase{192, 500, 192}, CropCase{193, 193, 192}, CropCase{1, 1, 1}));

// A plain TEST can share the suite name, because the table's tests are registered as
// Table/AvatarFrameCrop.
TEST(AvatarFrameCrop, NullStaysNull) { EXPECT_TRUE(cropAvatarFrame(QImage()).isNull()); }

// One view goes through its whole life here, and each step starts from the state that the one
// before left.
TEST(AvatarVideoView, CoversItsHostAndShowsFromTheFirstFrame) {
  test::englishTables();
  // With the value 1 the view would drop the video, as ReducedMotionKeepsTheStillAvatar shows, so
  // motion is switched on explicitly.
  test::ScopedEnv motion("PELLUMO_REDUCE_MOTION", "0");
  QLabel host;
  host.resize(80, 80);
  host.show();
  auto* view = new AvatarVideoView(&host, 8);
  EXPECT_EQ(view->objectName(), QStringLiteral("avatarVideo"));
  EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(view->geometry(), QRect(0, 0, 80, 80));
  EXPECT_TRUE(view->isHidden());

  view->acceptFrame(generatedFrame(640, 480));
  EXPECT_TRUE(view->isHidden()) << "frames without a video are ignored";

  // The file need not exist: the path and the player are set without waiting for playback, and the
  // frames are handed in through acceptFrame.
  view->setVideo(QStringLiteral("/nonexistent/avatar.mp4"));
  EXPECT_EQ(view->path(), QStringLiteral("/nonexistent/avatar.mp4"));
  ASSERT_NE(view->player(), nullptr);
  EXPECT_EQ(view->player()->loops(), QMediaPlayer::Infinite);
  EXPECT_TRUE(view->isHidden());
  // A null image does not count as the first frame, so the view must not uncover an empty picture.
  view->acceptFrame(QImage());
  EXPECT_TRUE(view->isHidden());
  view->acceptFrame(generatedFrame(640, 480));
  EXPECT_FALSE(view->isHidden());
  // The 640x480 frame gives a square of 480, which is kept reduced to 192.
  EXPECT_EQ(view->frame().size(), QSize(192, 192));

  // Grabbing the host renders its children too, so green at the centre of the 80x80 host shows
  // that the view paints over it.
  const QImage painted = host.grab().toImage();
  EXPECT_GT(painted.pixelColor(40, 40).green(), 200);

  // Only the host is resized; the view has to follow by itself.
  host.resize(120, 100);
  EXPECT_EQ(view->geometry(), QRect(0, 0, 120, 100));

  // An empty path clears the path and the frame, hides the view and stops playback, but the player
  // object remains.
  view->setVideo(QString());
  EXPECT_TRUE(view->path().isEmpty());
  EXPECT_TRUE(view->frame().isNull());
  EXPECT_TRUE(view->isHidden());
  EXPECT_EQ(view->player()->playbackState(), QMediaPlayer::StoppedState);
}

// Avatar clips a few hundred bytes long whose frames would cost gigabytes decoded leave the still
// avatar showing, within a bound of memory; a clip within the bound plays at the 192 px it shows.
TEST(AvatarVideoView, HostileClipsKeepTheStillAvatarAndOthersPlaySmall) {
  test::englishTables();
  test::ScopedEnv motion("PELLUMO_REDUCE_MOTION", "0");
  // Only a missing choice is filled in, so a backend named in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
  const QString dir = test::testTmpRoot() + QStringLiteral("/avatar-clips");
  QDir().mkpath(dir);
  int n = 0;
  for (const test::HostileClip& c : test::kHostileClips) {
    SCOPED_TRACE(c.name);
    const QString path = dir + QStringLiteral("/clip%1.mp4").arg(n++);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(c.bytes());
    file.close();
    // The baseline and the reset come before the player exists, so the growth measured belongs to
    // this clip and not to an earlier one.
    const qint64 before = test::residentKb();
    if (!test::resetPeakResident()) ADD_FAILURE() << "the peak of resident memory cannot be measured here";
    {
      QLabel host;
      host.resize(80, 80);
      host.show();
      auto* view = new AvatarVideoView(&host, 8);
      view->setVideo(path);
      ASSERT_NE(view->player(), nullptr);
      if (c.refused) {
        // After the error the event loop runs another 200 ms, so that a frame arriving late would
        // still be caught by the checks below.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->player()->error() != QMediaPlayer::NoError; }, 5000));
        QTest::qWait(200);
        EXPECT_TRUE(view->isHidden()) << "the still avatar shows";
        EXPECT_TRUE(view->frame().isNull());
      } else {
        // No acceptFrame call here: the frame has to come from the player itself.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->frame().isNull(); }, 5000));
        EXPECT_EQ(view->frame().size(), QSize(192, 192));
      }
    }
    // The peak may grow by less than 96 * 1024 = 98304 KB over the baseline, for refused and
    // playable clips alike.
    EXPECT_LT(test::peakResidentKb() - before, 96 * 1024);
  }
}

TEST(AvatarVideoView, ReducedMotionKeepsTheStillAvatar) {
  test::englishTables();
  test::ScopedEnv motion("PELLUMO_REDUCE_MOTION", "1");
  QLabel host;
  host.resize(64, 64);
  auto* view = new AvatarVideoView(&host, 6);
  view->setVideo(QStringLiteral("/tmp/some.mp4"));
  EXPECT_TRUE(view->path().isEmpty());
  EXPECT_EQ(view->player(), nullptr);
  view->acceptFrame(generatedFrame(64, 64));
  // isHidden reads the view's own flag, so the check is valid although the host is never shown.
  EXPECT_TRUE(view->isHidden());
}

}  // namespace
}  // namespace pellumo::desktop
