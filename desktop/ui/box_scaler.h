// Shrinks a picture handed over one row at a time, so that a decoder never holds more than a row of
// the large picture: each pixel of the small one is the average of the area it covers (a box filter).
#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

namespace pellumo::desktop {

class BoxScaler {
 public:
  // Rows of `source` pixels of `channels` 8-bit samples each (3: R, G, B; 4: R, G, B, A, not
  // premultiplied), shrunk into `target` (no larger than `source` on either side).
  BoxScaler(QSize source, QSize target, int channels);

  // False when the sizes or channels cannot be scaled; the picture is then null.
  [[nodiscard]] bool valid() const { return !image_.isNull(); }
  // Adds the next row of the source: width × channels samples.
  void addRow(const std::uint8_t* row);
  // True once every row of the source was added.
  [[nodiscard]] bool done() const { return inputRow_ == source_.height(); }
  // RGB32 for three channels, ARGB32 for four; complete once done().
  [[nodiscard]] const QImage& image() const { return image_; }

 private:
  // One pixel of the target spans these source pixels (the first and last maybe in part).
  struct Span {
    int first = 0;
    int last = 0;
    std::uint32_t firstWeight = 0;
    std::uint32_t lastWeight = 0;
  };
  void addWeighted(const std::uint8_t* row, std::uint32_t weight);
  void addWhole(const std::uint8_t* row);
  void foldWholeRows();
  void finishRow();
  template <int Channels>
  void finishPixels(QRgb* line) const;

  QSize source_;
  QSize target_;
  int channels_ = 0;
  QImage image_;
  std::vector<Span> spans_;
  // The current target row: samples weighted by the share of the source row they cover (in
  // units of 1 / target height of a source row), and the rows covered whole, added unweighted.
  std::vector<std::uint32_t> weighted_;
  std::vector<std::uint16_t> whole_;
  int wholeRows_ = 0;
  int inputRow_ = 0;
  int outputRow_ = 0;
};

}  // namespace pellumo::desktop
