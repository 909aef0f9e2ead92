#pragma once

#include <cstdint>
#include <string>

namespace pellumo {

// What the owner of an upload job supplies; moved into the job.
struct UploadRequest {
    std::string path;  // UTF-8 local path
    std::string name;
    std::string mime;
    std::string purpose = "chat";
    int32_t maxParallel = 3;  // chunk requests in flight at once
    int32_t maxRetries = 3;   // re-sends of any one chunk
};

}  // namespace pellumo
