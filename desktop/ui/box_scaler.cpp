#include "desktop/ui/box_scaler.h"

#include <algorithm>
#include <cstddef>

namespace pellumo::desktop {

namespace {

// Samples handled at once by the loops over a row: a fixed count the compiler turns into vector
// instructions, the rest one by one.
constexpr std::size_t kBlock = 16;
// Rows added unweighted before they are folded in: 257 × 255 still fits 16 bits.
constexpr int kMaxWholeRows = 257;

// out[i] += weight × in[i]; for 8- or 16-bit samples and a weight below 65536.
template <typename Sample>
void addTimes(std::uint32_t* __restrict out, const Sample* __restrict in, std::size_t n, std::uint32_t weight) {
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock)
    for (std::size_t k = 0; k < kBlock; ++k) out[i + k] += std::uint32_t(in[i + k]) * weight;
  for (; i < n; ++i) out[i] += std::uint32_t(in[i]) * weight;
}

void addPlain(std::uint16_t* __restrict out, const std::uint8_t* __restrict in, std::size_t n) {
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock)
    for (std::size_t k = 0; k < kBlock; ++k) out[i + k] = std::uint16_t(out[i + k] + in[i + k]);
  for (; i < n; ++i) out[i] = std::uint16_t(out[i] + in[i]);
}

}  // namespace

BoxScaler::BoxScaler(QSize source, QSize target, int channels)
    : source_(source), target_(target), channels_(channels) {
  if (source.isEmpty() || target.isEmpty() || target.width() > source.width() || target.height() > source.height())
    return;
  if (channels != 3 && channels != 4) return;
  image_ = QImage(target, channels == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image_.isNull()) return;
  // Source pixel x spans [x × tw, (x + 1) × tw) and target pixel X spans [X × sw, (X + 1) × sw).
  const auto sw = std::uint64_t(source.width());
  const auto tw = std::uint64_t(target.width());
  spans_.resize(std::size_t(target.width()));
  for (std::uint64_t x = 0; x < tw; ++x) {
    const std::uint64_t start = x * sw;
    const std::uint64_t end = start + sw;
    Span& span = spans_[std::size_t(x)];
    span.first = int(start / tw);
    span.last = int((end - 1) / tw);
    span.firstWeight = std::uint32_t(std::min(end, std::uint64_t(span.first + 1) * tw) - start);
    span.lastWeight = span.last == span.first ? 0 : std::uint32_t(end - std::uint64_t(span.last) * tw);
  }
  const std::size_t samples = std::size_t(source.width()) * std::size_t(channels);
  weighted_.assign(samples, 0);
  whole_.assign(samples, 0);
}

void BoxScaler::addRow(const std::uint8_t* row) {
  if (!valid() || done()) return;
  // Source row y spans [y × th, (y + 1) × th) and target row Y spans [Y × sh, (Y + 1) × sh).
  const auto sh = std::uint64_t(source_.height());
  const auto th = std::uint64_t(target_.height());
  std::uint64_t start = std::uint64_t(inputRow_) * th;
  const std::uint64_t end = start + th;
  ++inputRow_;
  while (start < end) {
    const std::uint64_t bound = std::uint64_t(outputRow_ + 1) * sh;
    const std::uint64_t weight = std::min(end, bound) - start;
    if (weight == th)
      addWhole(row);
    else
      addWeighted(row, std::uint32_t(weight));
    start += weight;
    if (start == bound) finishRow();
  }
}

void BoxScaler::addWeighted(const std::uint8_t* row, std::uint32_t weight) {
  addTimes(weighted_.data(), row, weighted_.size(), weight);
}

void BoxScaler::addWhole(const std::uint8_t* row) {
  addPlain(whole_.data(), row, whole_.size());
  if (++wholeRows_ == kMaxWholeRows) foldWholeRows();
}

// The rows covered whole carry the full weight of a source row, the target height.
void BoxScaler::foldWholeRows() {
  if (wholeRows_ == 0) return;
  addTimes(weighted_.data(), whole_.data(), weighted_.size(), std::uint32_t(target_.height()));
  std::fill(whole_.begin(), whole_.end(), std::uint16_t(0));
  wholeRows_ = 0;
}

// Each sample of the row now sums to 255 × source height at most; a target pixel adds up its span
// of them with the target width as a whole pixel's weight, then divides by the span's area.
void BoxScaler::finishRow() {
  foldWholeRows();
  auto* line = reinterpret_cast<QRgb*>(image_.scanLine(outputRow_));
  if (channels_ == 4)
    finishPixels<4>(line);
  else
    finishPixels<3>(line);
  std::fill(weighted_.begin(), weighted_.end(), 0);
  ++outputRow_;
}

template <int Channels>
void BoxScaler::finishPixels(QRgb* line) const {
  const std::uint32_t* in = weighted_.data();
  const auto middleWeight = std::uint64_t(target_.width());
  const double perArea = 1.0 / (double(source_.width()) * double(source_.height()));
  for (int x = 0; x < target_.width(); ++x) {
    const Span& span = spans_[std::size_t(x)];
    std::uint64_t middle[Channels] = {};
    for (int s = span.first + 1; s < span.last; ++s)
      for (int c = 0; c < Channels; ++c) middle[c] += in[std::size_t(s) * Channels + c];
    const std::uint32_t* first = in + std::size_t(span.first) * Channels;
    const std::uint32_t* last = in + std::size_t(span.last) * Channels;
    int value[4] = {0, 0, 0, 255};
    for (int c = 0; c < Channels; ++c) {
      std::uint64_t sum = std::uint64_t(span.firstWeight) * first[c] + middle[c] * middleWeight;
      if (span.last != span.first) sum += std::uint64_t(span.lastWeight) * last[c];
      value[c] = std::min(255, int(double(sum) * perArea + 0.5));
    }
    line[x] = qRgba(value[0], value[1], value[2], value[3]);
  }
}

}  // namespace pellumo::desktop
