#pragma once

#include <string>

namespace pellumo {

// Meta key under which a media message remembers an upload purpose other than "chat" until
// its upload is attached: "upload_purpose:" + conversation id + ":" + client message id.
[[nodiscard]] std::string uploadPurposeKey(const std::string& convId, const std::string& clientMsgId);

}  // namespace pellumo
