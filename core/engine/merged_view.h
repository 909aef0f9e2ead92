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
    // Messages of the record past the bound, left unread.
    size_t leftOut = 0;
};

// Empty when the bytes are not a message or its content is not a merged record. A record from
// outside may hold any number of messages, as far as the wire allows: only the first ones whose
// encoded size stays within the bound of a record this program sends (kMaxMergedBytes) are read,
// and the sender names of those alone.
[[nodiscard]] std::optional<MergedView> decodeMerged(const std::string& body);

// A message's bytes with its merged record cut to its first messages: at most `keepRows` of them,
// whose encoded sizes add up to at most `keepBytes`; every other field stays as it was. The record's
// other messages are skipped over unread, so reading what is kept costs what is kept.
struct MergedPrefix {
    std::string body;
    size_t messages = 0;  // the record's messages, kept or not
};
// Empty when the bytes are not a well-formed message.
[[nodiscard]] std::optional<MergedPrefix> mergedPrefix(const std::string& body, size_t keepRows, size_t keepBytes);

}  // namespace pellumo
