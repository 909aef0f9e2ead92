#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/proto/message.pb.h"
#include "core/store/stored_message.h"

namespace pellumo {

// Outcome of ChatEngine::forward.
enum ForwardCode : int32_t {
  kForwardOk = 0,
  kForwardNothing = 1,      // empty selection or nothing forwardable in it
  kForwardTooMany = 2,      // more than kMaxForwardMessages forwardable messages
  kForwardTooLarge = 3,     // merged record larger than kMaxMergedBytes
  kForwardStoreFailed = 4,  // the store refused a row; the ones before it stay stored
};

inline constexpr size_t kMaxForwardMessages = 99;
inline constexpr size_t kMaxMergedBytes = 921600;

// Stored messages of one conversation to forward into another.
struct ForwardRequest {
  std::string sourceConvId;
  std::vector<uint64_t> seqs;  // any order, duplicates allowed
  std::string targetConvId;
  v1::ConvType targetType = v1::CONV_UNSPECIFIED;
  int32_t mode = 0;  // 0 one by one, anything else merged into one chat record
  std::string title;                              // merged: title of the record
  std::map<std::string, std::string> senderNames;  // merged: user id to display name
};

struct ForwardResult {
  int32_t code = kForwardOk;
  uint64_t count = 0;                     // source messages forwarded; 0 on failure
  std::vector<std::string> clientMsgIds;  // ids stored for sending, in sending order
};

// Whether a stored row may be forwarded: acknowledged, not recalled, a kind from text to
// location, with a readable body that is not deleted and has content (media once uploaded).
[[nodiscard]] bool canForward(const StoredMessage& row);

// The bare copy of a message for another conversation: type and content only, a text without
// its mentions.
[[nodiscard]] v1::Message copyForForward(const v1::Message& source, const std::string& convId,
                                         v1::ConvType convType);

}  // namespace pellumo
