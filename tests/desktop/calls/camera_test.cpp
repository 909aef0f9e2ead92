// The camera's rules without a camera: image normalising, frame pacing, stepping through cameras.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "desktop/calls/media/call_video_source.h"
#include "desktop/calls/media/camera_choice.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// Checks the camera rules on made-up images, times and ids, so most of it needs no device. The
// free functions are called directly: one shapes an image, one decides whether a frame is due, one
// picks the next camera id. CallVideoSource is then fed ten frames under a test clock to show
// pacing and shaping working together, and CameraChoice is exercised only where fewer than two
// cameras exist. The parts that use Qt objects call qtApp() first.
TEST(NormaliseCameraImage, FitsEvenSizesInside640By480) {
  struct Case {
    QSize in;
    QSize out;
  };
  // 1920x1080 shrinks by three to 640x360. 641x479 shrinks to 640 wide and about 478.2 high,
  // giving 478. 639x479 already fits, so it only loses its odd column and row. 1x1 rounds down to
  // nothing and must come back null.
  const Case cases[] = {{{1280, 720}, {640, 360}}, {{1920, 1080}, {640, 360}}, {{640, 480}, {640, 480}},
                        {{641, 479}, {640, 478}},  {{639, 479}, {638, 478}},  {{1, 1}, {0, 0}}};
  for (const Case& c : cases) {
    QImage image(c.in, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QImage out = normaliseCameraImage(image);
    if (c.out.isEmpty()) {
      EXPECT_TRUE(out.isNull()) << c.in.width();
      continue;
    }
    EXPECT_EQ(out.size(), c.out) << c.in.width() << "x" << c.in.height();
    EXPECT_EQ(out.format(), QImage::Format_RGB32);
    EXPECT_EQ(out.pixelColor(out.width() / 2, out.height() / 2), QColor(Qt::red));
  }
  EXPECT_TRUE(normaliseCameraImage(QImage()).isNull());
}

TEST(NormaliseCameraImage, CutsOddSizesFromTheTopLeft) {
  QImage image(5, 3, QImage::Format_RGB32);
  image.fill(Qt::blue);
  image.setPixelColor(4, 0, Qt::green);  // the odd column goes
  const QImage out = normaliseCameraImage(image);
  EXPECT_EQ(out.size(), QSize(4, 2));
  // Column 3 is the last one kept. It would be green if the cut had dropped the first column
  // instead.
  EXPECT_EQ(out.pixelColor(3, 0), QColor(Qt::blue));
}

TEST(CameraPacing, PassesFramesMoreThan65MsApart) {
  EXPECT_TRUE(cameraFrameDue(false, 0, 0));
  EXPECT_FALSE(cameraFrameDue(true, 1000, 1065));
  EXPECT_TRUE(cameraFrameDue(true, 1000, 1066));
  EXPECT_FALSE(cameraFrameDue(true, 1000, 990));  // a clock never goes back, but a stall must not pass all
}

TEST(CameraPacing, SourceLetsEverySecondFrameOfA33MsCameraThrough) {
  desktop::test::qtApp();
  CallVideoSource source;
  qint64 now = 5000;
  source.setClock([&now] { return now; });
  QSignalSpy captured(&source, &CallVideoSource::frameCaptured);
  QImage frame(1280, 720, QImage::Format_RGB32);
  frame.fill(Qt::white);
  // Frames come at 0, 33, 66 ms and so on. 33 ms after a passed frame is too soon and 66 is
  // enough, so frames 0, 2, 4, 6 and 8 pass.
  for (int i = 0; i < 10; ++i, now += 33) source.offerImage(frame);
  EXPECT_EQ(captured.count(), 5);
  EXPECT_EQ(captured.first().first().value<QImage>().size(), QSize(640, 360));
}

TEST(CameraChoiceStepping, StepsFromTheDefaultAndWraps) {
  const QList<QByteArray> ids = {"A", "B", "C"};
  QByteArray chosen;
  // Nothing is chosen yet, so the step starts from the default B.
  chosen = nextCameraId(ids, chosen, "B");
  EXPECT_EQ(chosen, "C");
  chosen = nextCameraId(ids, chosen, "B");
  EXPECT_EQ(chosen, "A");
  chosen = nextCameraId(ids, chosen, "B");
  EXPECT_EQ(chosen, "B");
  EXPECT_EQ(nextCameraId(ids, "gone", "also gone"), "A");
  // With a single camera there is nothing to step to, and the result is empty rather than A.
  EXPECT_TRUE(nextCameraId({"A"}, {}, "A").isEmpty());
  EXPECT_TRUE(nextCameraId({}, {}, {}).isEmpty());
}

TEST(CameraChoiceStepping, WithoutTwoCamerasNothingChanges) {
  desktop::test::qtApp();
  CameraChoice* choice = CameraChoice::instance();
  if (choice->cameraCount() >= 2) GTEST_SKIP() << "this machine has cameras";
  QSignalSpy changed(choice, &CameraChoice::changed);
  choice->switchToNext();
  EXPECT_EQ(changed.count(), 0);
  CallVideoSource source;
  EXPECT_FALSE(source.start()) << "no camera here";
}

}  // namespace
}  // namespace pellumo::desktop
