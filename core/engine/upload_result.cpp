/*
 * Reads each field with a fallback, empty text or 0, so a reply without a file id still passes
 * here and the caller must check fileId.
 */
#include "core/engine/upload_result.h"

#include "core/util/json.h"

namespace pellumo {

void parseUploadResult(const JsonValue& data, UploadResult& out) {
    const std::string none;
    out.fileId = data.get("file_id").stringOr(none);
    out.url = data.get("url").stringOr(none);
    out.thumbUrl = data.get("thumb_url").stringOr(none);
    out.blurHash = data.get("blur_hash").stringOr(none);
    out.width = data.get("width").intOr(0);
    out.height = data.get("height").intOr(0);
    out.durationMs = data.get("duration_ms").intOr(0);
}

}  // namespace pellumo
