#pragma once

#include <cstdint>
#include <string>

namespace pellumo {

// What the owner of a download job supplies; moved into the job.
struct DownloadRequest {
    std::string fileId;
    std::string targetPath;       // UTF-8; the job works in targetPath + ".part"
    int64_t rangeSize = 4194304;  // most bytes asked for by one ranged GET
    int32_t maxRetries = 3;       // consecutive retries after retried failures
};

}  // namespace pellumo
