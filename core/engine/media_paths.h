#pragma once

#include <string>
#include <string_view>

namespace pellumo {

// Media paths are UTF-8; both the slash and the backslash count as separators.

// True for a leading slash or backslash, or an ASCII letter followed by ':'.
[[nodiscard]] bool isAbsolutePath(std::string_view path);

// The path relative to the base folder when it lies inside it; otherwise the path unchanged.
[[nodiscard]] std::string relativeMediaPath(std::string_view base, std::string_view path);

// Inverse of relativeMediaPath: a relative path joined to the base; absolute paths unchanged.
[[nodiscard]] std::string resolveMediaPath(std::string_view base, std::string_view path);

// True when the path, resolved against the base folder, names something inside that folder:
// below it byte for byte and without any ".." segment on the way.
[[nodiscard]] bool liesInsideMediaDir(std::string_view base, std::string_view path);

}  // namespace pellumo
