// A player's frame becomes a picture only at the size it shows, from each pixel layout a decoder
// hands out, in the colours the whole-frame conversion gives.
#include "desktop/ui/video_frame_image.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// Fills every plane of a new frame; `byte(plane, x, y)` gives each byte.
QVideoFrame filledFrame(QVideoFrameFormat::PixelFormat format, QSize size,
                        const std::function<uchar(int plane, int x, int y)>& byte) {
  QVideoFrameFormat surface(size, format);
  surface.setColorRange(QVideoFrameFormat::ColorRange_Video);
  surface.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
  QVideoFrame frame(surface);
  if (!frame.map(QVideoFrame::WriteOnly)) return {};
  for (int plane = 0; plane < frame.planeCount(); ++plane) {
    const int lines = frame.mappedBytes(plane) / frame.bytesPerLine(plane);
    for (int y = 0; y < lines; ++y) {
      uchar* line = frame.bits(plane) + qsizetype(y) * frame.bytesPerLine(plane);
      for (int x = 0; x < frame.bytesPerLine(plane); ++x) line[x] = byte(plane, x, y);
    }
  }
  frame.unmap();
  return frame;
}

bool near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 && std::abs(qBlue(a) - qBlue(b)) <= 6;
}

TEST(VideoFrameImage, EveryLayoutComesOutAtTheSizeShownInItsColours) {
  test::qtApp();
  // An orange of Y 150, U 70, V 200 (video range, BT.601), or its bytes in RGB.
  const QRgb orange = qRgb(0xFF, 0x78, 0x27);
  struct Case {
    const char* name;
    QVideoFrameFormat::PixelFormat format;
    std::function<uchar(int, int, int)> byte;
  };
  const auto planar = [](int plane, int, int) -> uchar { return plane == 0 ? 150 : plane == 1 ? 70 : 200; };
  const auto swapped = [](int plane, int, int) -> uchar { return plane == 0 ? 150 : plane == 1 ? 200 : 70; };
  const Case cases[] = {
      {"I420", QVideoFrameFormat::Format_YUV420P, planar},
      {"YV12", QVideoFrameFormat::Format_YV12, swapped},
      {"I422", QVideoFrameFormat::Format_YUV422P, planar},
      {"NV12", QVideoFrameFormat::Format_NV12, [](int plane, int x, int) -> uchar { return plane == 0 ? 150 : x % 2 ? 200 : 70; }},
      {"NV21", QVideoFrameFormat::Format_NV21, [](int plane, int x, int) -> uchar { return plane == 0 ? 150 : x % 2 ? 70 : 200; }},
      {"YUYV", QVideoFrameFormat::Format_YUYV, [](int, int x, int) -> uchar { return x % 2 == 0 ? 150 : x % 4 == 1 ? 70 : 200; }},
      {"UYVY", QVideoFrameFormat::Format_UYVY, [](int, int x, int) -> uchar { return x % 2 == 1 ? 150 : x % 4 == 0 ? 70 : 200; }},
      {"BGRX", QVideoFrameFormat::Format_BGRX8888, [](int, int x, int) -> uchar { return uchar(std::array<int, 4>{0x27, 0x78, 0xFF, 0xFF}[x % 4]); }},
      {"RGBA", QVideoFrameFormat::Format_RGBA8888, [](int, int x, int) -> uchar { return uchar(std::array<int, 4>{0xFF, 0x78, 0x27, 0xFF}[x % 4]); }},
      {"XRGB", QVideoFrameFormat::Format_XRGB8888, [](int, int x, int) -> uchar { return uchar(std::array<int, 4>{0xFF, 0xFF, 0x78, 0x27}[x % 4]); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QVideoFrame frame = filledFrame(c.format, QSize(800, 600), c.byte);
    ASSERT_TRUE(frame.isValid());
    const QImage fitted = videoFrameImage(frame, QSize(400, 400));
    EXPECT_EQ(fitted.size(), QSize(400, 300));
    EXPECT_TRUE(near(fitted.pixel(200, 150), orange)) << std::hex << fitted.pixel(200, 150);
    // Qt 6.4's own conversion of 4:2:2 planes crashes: there is nothing to compare with.
    if (c.format != QVideoFrameFormat::Format_YUV422P) {
      EXPECT_TRUE(near(fitted.pixel(200, 150), frame.toImage().pixel(400, 300))) << "as the whole conversion";
    }
    const QImage covering = videoFrameImage(frame, QSize(192, 192), Qt::KeepAspectRatioByExpanding);
    EXPECT_EQ(covering.size(), QSize(256, 192));
    // Never enlarged: a frame smaller than the bound comes whole.
    EXPECT_EQ(videoFrameImage(frame, QSize(4000, 4000)).size(), QSize(800, 600));
  }
  EXPECT_TRUE(videoFrameImage(QVideoFrame(), QSize(100, 100)).isNull());
  EXPECT_TRUE(videoFrameImage(filledFrame(QVideoFrameFormat::Format_YUV420P, QSize(64, 48), cases[0].byte), QSize()).isNull());
}

}  // namespace
}  // namespace pellumo::desktop
