#pragma once

#include <cstdint>

namespace pellumo {

// Progress and phases of a download job (phases: see transfer_phases.h).
class DownloadListener {
public:
    virtual ~DownloadListener() = default;
    // received: bytes in the ".part" file; total: the size from the file's information.
    virtual void onProgress(uint64_t jobId, uint64_t received, uint64_t total) = 0;
    // code is 0 except in the failed phase.
    virtual void onState(uint64_t jobId, int32_t phase, int32_t code) = 0;
};

}  // namespace pellumo
