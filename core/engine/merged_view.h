#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pellumo {

// One message of a merged chat record, reduced to what a list of the record needs.
struct MergedViewRow {
    std::string senderId;
    int64_t sendTimeMs = 0;
    int type = 0;  // v1::MsgType value
    std::string text;
    std::string fileName;  // without the controls of shown names
    std::string fileId;
    uint64_t size = 0;
    std::string body;  // a nested record's whole message, serialised again; else empty
};

// A decoded merged chat record.
struct MergedView {
    std::string title;
    std::vector<MergedViewRow> rows;
    std::map<std::string, std::string> senderNames;
};

// Empty when the bytes are not a message or its content is not a merged record.
[[nodiscard]] std::optional<MergedView> decodeMerged(const std::string& body);

}  // namespace pellumo
