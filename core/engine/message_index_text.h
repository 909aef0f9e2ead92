#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/proto/message.pb.h"

namespace pellumo {

// The most bytes of a message's text kept for search: four times what the composer sends at most
// (4,096 characters), so every message a person typed is found whole, while a megabyte text a
// sender pushes is not written into both full-text indexes while the chat waits.
inline constexpr std::size_t kSearchTextMaxBytes = 16384;

// The text kept in the store's search column for a message, chosen by its content.
[[nodiscard]] std::string messageIndexText(const v1::Message& message);

// `text` cut to kSearchTextMaxBytes, never inside a UTF-8 sequence.
[[nodiscard]] std::string boundedSearchText(std::string_view text);

}  // namespace pellumo
