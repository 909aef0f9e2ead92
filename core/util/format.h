#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace pellumo {

// A translation key with its placeholder values ("time", "month", "day", "year").
struct TimeText {
    std::string key;
    std::map<std::string, std::string> args;
};

// True when a time divider belongs between a row at previousMs (0: none) and one at currentMs.
[[nodiscard]] bool needsTimeDivider(std::int64_t previousMs, std::int64_t currentMs);

// Divider label: today, yesterday, weekday, month and day, or full date, with a 24-hour time.
[[nodiscard]] TimeText timeLabel(std::int64_t timeMs, std::int64_t nowMs, std::int32_t utcOffsetMinutes);

// "512 B", "1.5 KB", "10 MB", ... up to TB; the decimal point is always '.'.
[[nodiscard]] std::string formatBytes(std::uint64_t bytes);

// "0:00", "4:05", "1:00:00".
[[nodiscard]] std::string formatDuration(std::uint64_t durationMs);

[[nodiscard]] int voiceBubbleWidth(std::uint64_t durationMs);

// Thumbnail size within maxSide, never enlarged, each side at least minSide.
[[nodiscard]] std::pair<std::int32_t, std::int32_t> fitThumbnail(std::uint32_t width, std::uint32_t height,
                                                                 std::int32_t maxSide, std::int32_t minSide);

// One line: white-space runs folded to one space, clipped to maxChars characters plus "…".
[[nodiscard]] std::string clipPreviewText(const std::string& text, std::uint64_t maxChars);

}  // namespace pellumo
