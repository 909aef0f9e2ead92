#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/util/http_response.h"

namespace pellumo {

// One request as a transfer job hands it to the client.
struct HttpRequest {
    std::string method;  // "GET", "PUT", "POST" or "DELETE"
    std::string url;     // a path on the API server, or an absolute URL beginning with "http"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The core's HTTP interface. Implementations take a completion function at construction and
// call it exactly once per started, not cancelled request, on the jobs' thread, after start()
// has returned.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual void start(uint64_t requestId, const HttpRequest& request) = 0;
    virtual void cancel(uint64_t requestId) = 0;
};

}  // namespace pellumo
