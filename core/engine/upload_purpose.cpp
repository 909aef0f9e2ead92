/*
 * Builds one key per message from its conversation and client ids.
 */
#include "core/engine/upload_purpose.h"

namespace pellumo {

std::string uploadPurposeKey(const std::string& convId, const std::string& clientMsgId) {
  return "upload_purpose:" + convId + ":" + clientMsgId;
}

}  // namespace pellumo
