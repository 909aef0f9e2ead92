#pragma once

#include <cstddef>
#include <cstdint>

namespace pellumo {

// How much one turn may store of a long frame: at most kMostMessages messages or kMostBytes bytes.
// A slice that took longer than kAimMs makes the next one smaller in proportion to its measured
// rate, never below kLeastMessages; one within the aim lets the next grow back, at most doubling.
class SlicePace {
 public:
  static constexpr size_t kMostMessages = 1000;
  static constexpr size_t kMostBytes = size_t(512) << 10;
  static constexpr size_t kLeastMessages = 100;
  static constexpr int64_t kAimMs = 50;

  [[nodiscard]] size_t messages() const { return messages_; }
  // In proportion to the messages.
  [[nodiscard]] size_t bytes() const { return kMostBytes * messages_ / kMostMessages; }
  // A slice of `count` entries took `tookMs` (a clock set back counts as no time).
  void noteSlice(size_t count, int64_t tookMs);

 private:
  size_t messages_ = kMostMessages;
};

}  // namespace pellumo
