#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/util/http_response.h"

namespace pellumo {

class JsonValue;

// UTF-8 text to a native path. Throws std::filesystem::filesystem_error on bytes that are not UTF-8.
[[nodiscard]] std::filesystem::path utf8Path(const std::string& text);

// Process-wide request id: 1, 2, 3, ... from any thread.
[[nodiscard]] std::uint64_t nextRequestId();

// Hashes a whole file. False when it cannot be opened or read; outputs untouched on open failure.
[[nodiscard]] bool sha256File(const std::string& path, std::string& digest, std::uint64_t& size);

// -1 no response / server error without a code, -3 other reply without a code,
// 0 success (the reply's "data" copied to `data`), otherwise the server's code.
[[nodiscard]] std::int32_t apiErrorCode(const HttpResponse& response, JsonValue& data);

}  // namespace pellumo
