#pragma once

#include <string>
#include <string_view>

namespace pellumo {

// Percent-encodes one path segment: everything but ASCII letters, digits and "-._~" becomes
// %XX (upper-case hex). A segment that is only "." or ".." is encoded whole, so that no URL
// normaliser can take it for a dot segment. Ordinary ids come out unchanged.
[[nodiscard]] std::string encodePathSegment(std::string_view segment);

}  // namespace pellumo
