#pragma once

#include <string>

#include "core/proto/message.pb.h"

namespace pellumo {

// The text kept in the store's search column for a message, chosen by its content.
[[nodiscard]] std::string messageIndexText(const v1::Message& message);

}  // namespace pellumo
