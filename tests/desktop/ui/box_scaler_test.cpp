#include "desktop/ui/box_scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pellumo::desktop {
namespace {

// A picture of `source` whose every sample in column x and row y is value(x, y), scaled.
template <typename Value>
QImage scaled(QSize source, QSize target, int channels, Value value) {
  BoxScaler scaler(source, target, channels);
  EXPECT_TRUE(scaler.valid());
  std::vector<std::uint8_t> row(size_t(source.width()) * channels);
  for (int y = 0; y < source.height(); ++y) {
    for (int x = 0; x < source.width(); ++x)
      for (int c = 0; c < channels; ++c) row[size_t(x) * channels + c] = std::uint8_t(value(x, y, c));
    EXPECT_FALSE(scaler.done());
    scaler.addRow(row.data());
  }
  EXPECT_TRUE(scaler.done());
  return scaler.image();
}

TEST(BoxScaler, EachPixelIsTheAverageOfTheAreaItCovers) {
  // Three pixels into two: each target pixel covers one and a half of them.
  const auto across = [](int x, int, int) { return x == 0 ? 0 : x == 1 ? 90 : 30; };
  const QImage wide = scaled(QSize(3, 1), QSize(2, 1), 3, across);
  EXPECT_EQ(wide.pixel(0, 0), qRgb(30, 30, 30));
  EXPECT_EQ(wide.pixel(1, 0), qRgb(50, 50, 50));
  const QImage tall = scaled(QSize(1, 3), QSize(1, 2), 3, [&](int, int y, int c) { return across(y, 0, c); });
  EXPECT_EQ(tall.pixel(0, 0), qRgb(30, 30, 30));
  EXPECT_EQ(tall.pixel(0, 1), qRgb(50, 50, 50));
  EXPECT_EQ(tall.format(), QImage::Format_RGB32);
  // Channels stay apart, the alpha too, and are not premultiplied.
  const QImage square = scaled(QSize(2, 2), QSize(1, 1), 4, [](int x, int y, int c) { return (x + 2 * y) * 20 + c; });
  EXPECT_EQ(square.format(), QImage::Format_ARGB32);
  EXPECT_EQ(square.pixel(0, 0), qRgba(30, 31, 32, 33));
}

// Rows covered whole are added up 16 bits wide and folded in now and then: 600 rows of the
// brightest value still average to it.
TEST(BoxScaler, ManyRowsIntoOneKeepTheirAverage) {
  const QImage bright = scaled(QSize(20, 600), QSize(2, 1), 3, [](int, int, int) { return 255; });
  EXPECT_EQ(bright.pixel(0, 0), qRgb(255, 255, 255));
  const QImage halves = scaled(QSize(20, 601), QSize(2, 1), 3, [](int, int y, int) { return y < 300 ? 255 : 0; });
  EXPECT_EQ(qRed(halves.pixel(1, 0)), 127);  // 255 × 300 / 601
}

TEST(BoxScaler, RefusesToEnlargeOrOddChannels) {
  EXPECT_FALSE(BoxScaler(QSize(10, 10), QSize(11, 10), 3).valid());
  EXPECT_FALSE(BoxScaler(QSize(10, 10), QSize(5, 0), 3).valid());
  EXPECT_FALSE(BoxScaler(QSize(10, 10), QSize(5, 5), 2).valid());
  EXPECT_TRUE(BoxScaler(QSize(10, 10), QSize(10, 10), 4).valid());
}

}  // namespace
}  // namespace pellumo::desktop
