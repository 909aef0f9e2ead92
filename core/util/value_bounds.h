// Bounds on numbers that come from outside (the service, another person's message). A value beyond
// what its field can mean is shown as unknown, never as an ordinary value it happens to print as.
#pragma once

#include <cstdint>

namespace pellumo {

// 2100-01-01T00:00:00Z. The service stamps times with its own clock, so nothing real lies beyond;
// a clock that is wrong by years still falls inside, and a time plus any zone offset stays far
// from overflowing.
inline constexpr std::int64_t kLatestTimeMs = 4'102'444'800'000;

// A time worth showing: after the epoch (0 and below stand for none) and before kLatestTimeMs.
[[nodiscard]] constexpr bool isShowableTimeMs(std::int64_t ms) { return ms > 0 && ms < kLatestTimeMs; }

// Coin amounts also travel as JSON numbers, which hold whole numbers exactly up to 2^53 - 1; a
// transfer or a red packet moves at least one coin.
inline constexpr std::int64_t kLargestCoinAmount = (std::int64_t{1} << 53) - 1;

[[nodiscard]] constexpr bool isCoinCardAmount(std::int64_t amount) {
    return amount >= 1 && amount <= kLargestCoinAmount;
}

// A week: longer than any call a person holds, even one left open over a weekend; the wire's
// 32 bits would allow 136 years.
inline constexpr std::uint64_t kLongestCallS = 7 * 24 * 3600;

[[nodiscard]] constexpr bool isCallDurationS(std::uint64_t seconds) { return seconds <= kLongestCallS; }

}  // namespace pellumo
