#pragma once

#include <string>

#include "core/proto/message.pb.h"
#include "core/store/stored_message.h"

namespace pellumo {

// The stored row for a message received from the server; body is kept byte for byte.
[[nodiscard]] StoredMessage toStoredMessage(const v1::Message& message, const std::string& body);

}  // namespace pellumo
