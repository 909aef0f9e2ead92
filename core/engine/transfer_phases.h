#pragma once

#include <cstdint>

namespace pellumo {

// Phases reported through UploadListener::onState.
namespace upload_phase {
inline constexpr int32_t kCreated = 0;
inline constexpr int32_t kHashing = 1;
inline constexpr int32_t kInitiating = 2;
inline constexpr int32_t kUploading = 3;
inline constexpr int32_t kCompleting = 4;
inline constexpr int32_t kFinished = 5;
inline constexpr int32_t kFailed = 6;
inline constexpr int32_t kCancelled = 7;
}  // namespace upload_phase

// Phases reported through DownloadListener::onState.
namespace download_phase {
inline constexpr int32_t kCreated = 0;
inline constexpr int32_t kRequestingInfo = 1;
inline constexpr int32_t kTransferring = 2;
inline constexpr int32_t kVerifying = 3;
inline constexpr int32_t kFinished = 4;
inline constexpr int32_t kFailed = 5;
inline constexpr int32_t kCancelled = 6;
}  // namespace download_phase

// Failure codes the jobs produce themselves; any other code is the server's own.
namespace transfer_code {
inline constexpr int32_t kNetwork = -1;      // no HTTP response, or an unreadable 5xx reply
inline constexpr int32_t kLocalFile = -2;    // a local file cannot be read or written
inline constexpr int32_t kBadReply = -3;     // the reply lacks what the step needs
inline constexpr int32_t kMismatch = -4;     // downloaded size or SHA-256 differs; set aside as ".bad"
inline constexpr int32_t kForbidden = 1004;  // the download URL kept answering 403
inline constexpr int32_t kUploadGone = 1005; // the server lost the upload; re-initialised
}  // namespace transfer_code

}  // namespace pellumo
