#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellumo {

class MessageStore;
struct StoredMessage;

// The media content of a stored message with its local file resolved.
struct MediaView {
    int type = 0;  // the stored message's type (2 to 6)
    std::string fileId;
    std::string url;  // empty when the body names a "file://" URL
    std::string thumbUrl;
    std::string name;  // without the controls of shown names (a saved name drops all of them)
    std::string mime;
    std::string localPath;  // full path of the local file; empty when none is known
    uint64_t size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t durationMs = 0;
};

// Empty when the body does not parse or holds no media content. A "file://" path in the body
// is honoured only for the account's own messages (sender == selfId) or when it lies inside
// filesDir: anybody else's message must not point the client at an arbitrary local file.
[[nodiscard]] std::optional<MediaView> mediaViewOf(const StoredMessage& message, const MessageStore& store,
                                                   const std::string& filesDir, const std::string& selfId);

// The views of many messages, one for each in order: what mediaViewOf gives, with the stored local
// files read a few dozen per query instead of one query each.
[[nodiscard]] std::vector<std::optional<MediaView>> mediaViewsOf(const std::vector<StoredMessage>& messages,
                                                                 const MessageStore& store,
                                                                 const std::string& filesDir,
                                                                 const std::string& selfId);

}  // namespace pellumo
