#pragma once

#include <cstdint>

namespace pellumo {

// Progress and phases of an upload job (phases: see transfer_phases.h).
class UploadListener {
public:
    virtual ~UploadListener() = default;
    // done: bytes of the file the server holds; total: the file's size.
    virtual void onProgress(uint64_t jobId, uint64_t done, uint64_t total) = 0;
    // code is 0 except in the failed phase.
    virtual void onState(uint64_t jobId, int32_t phase, int32_t code) = 0;
};

}  // namespace pellumo
