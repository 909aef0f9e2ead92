#pragma once

#include <cstdint>
#include <string>

namespace pellumo {

class JsonValue;

// What a finished upload yields. It carries no file size.
struct UploadResult {
    bool instant = false;  // the init reply finished the upload; no chunk was sent
    std::string fileId;
    std::string url;
    std::string thumbUrl;
    std::string blurHash;
    int64_t width = 0;
    int64_t height = 0;
    int64_t durationMs = 0;
};

// Fills the seven server fields of `out` from a reply's "data" member; `instant` is left alone.
void parseUploadResult(const JsonValue& data, UploadResult& out);

}  // namespace pellumo
