#pragma once

#include <string>

#include "core/proto/message.pb.h"
#include "core/store/stored_message.h"

namespace pellumo {

// The stored row for a message received from the server; body is kept byte for byte.
[[nodiscard]] StoredMessage toStoredMessage(const v1::Message& message, std::string body);

// The values of a received message that lie beyond what their fields can mean (its send time, a
// coin card's amount, a call's duration), as the text of a log line; empty when there is none. Such
// a message is kept, and each of those values shows as unknown.
[[nodiscard]] std::string outOfRangeValues(const v1::Message& message);

}  // namespace pellumo
