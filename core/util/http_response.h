#pragma once

#include <cstdint>
#include <string>

namespace pellumo {

// Outcome of one HTTP request handed to an HttpClient.
struct HttpResponse {
    std::int32_t status = 0;  // 0 when no HTTP response arrived
    std::string body;         // raw bytes; empty when status is 0
};

}  // namespace pellumo
