#pragma once

#include <string>

// One-to-one conversation ids: "s_" + lower user id + "_" + higher user id.
namespace pellumo {

// Id of the chat between two different users (ASCII-digit ids only); empty otherwise.
[[nodiscard]] std::string singleConvId(const std::string& a, const std::string& b);

// Id of a user's chat with themself; empty for an id that is not all digits.
[[nodiscard]] std::string selfConvId(const std::string& userId);

[[nodiscard]] bool isSelfConv(const std::string& convId, const std::string& userId);

// The other participant of a one-to-one id that involves selfId; empty otherwise.
[[nodiscard]] std::string peerOfSingleConv(const std::string& convId, const std::string& selfId);

}  // namespace pellumo
