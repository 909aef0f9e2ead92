#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/conv_preview.h"
#include "core/models/conv_rare.h"
#include "core/util/json.h"

namespace pellumo {

// One conversation of the server's conversation list. Its id is its key in the book, held once:
// a long list holds tens of thousands of entries.
struct ConvEntry {
    // First, and allowed to share its tail padding: the type and flags fill it, 8 bytes less an entry.
    [[no_unique_address]] ConvPreview lastMessage;
    int32_t convType = 0;  // v1::ConvType value; 0 when not recognised
    bool pinned = false;
    bool muted = false;
    bool archived = false;
    bool hidden = false;
    bool markedUnread = false;
    bool chatLocked = false;
    bool removed = false;
    ConvRare rare;
    uint64_t maxSeq = 0;
    uint64_t readSeq = 0;
    uint64_t unread = 0;
    int64_t version = 0;

    [[nodiscard]] const std::string& removedReason() const { return rare.get().removedReason; }
    [[nodiscard]] const std::string& removedBy() const { return rare.get().removedBy; }
    [[nodiscard]] const std::string& backgroundFileId() const { return rare.get().backgroundFileId; }
    [[nodiscard]] const std::string& pinnedNoteId() const { return rare.get().pinnedNoteId; }

    bool operator==(const ConvEntry&) const = default;
};

// The conversation list as the server reports it, merged by version.
class ConversationBook {
public:
    using Entries = std::map<std::string, ConvEntry>;
    // An entry with its id, as the book holds it.
    using Item = Entries::value_type;

    Entries entries;
    int64_t maxVersion = 0;
    bool listRemoved = false;

    // Merges a {"conversations": [...]} text; false (book unchanged) when the list is not there.
    // The ids of the entries it added or replaced go to `changed`, in list order, when given.
    [[nodiscard]] bool load(std::string_view json, std::vector<std::string>* changed = nullptr);
    // The same for a text parsed already.
    [[nodiscard]] bool load(const JsonDocument& document, std::vector<std::string>* changed = nullptr);
    // Merges the items [from, from + count) of the list of a text parsed already, as load would in
    // its turn (a long list merged a part at a time); false (book unchanged) when the list is not there.
    [[nodiscard]] bool loadPart(const JsonDocument& document, size_t from, size_t count,
                                std::vector<std::string>* changed = nullptr);
    // Replaces the server's preview with a local one that is at least as new.
    void applyPreview(const std::string& convId, const ConvPreview& preview);
    // {"<conv id>": {key, text, sender_id, time_ms, status, args}, ...}; false applies nothing.
    [[nodiscard]] bool applyPreviews(std::string_view json);
    void markRead(const std::string& convId, uint64_t readSeq);
    // The chat lock as the server accepted it, before its list says so; a locked preview is hidden.
    void setChatLocked(const std::string& convId, bool locked);

    [[nodiscard]] const ConvEntry* find(const std::string& convId) const;
    [[nodiscard]] uint64_t unreadTotal() const;
    void clear();

    [[nodiscard]] bool isListed(const ConvEntry& entry) const;
    // Copies of the listed entries of one part, with their ids, in list order.
    [[nodiscard]] std::vector<std::pair<std::string, ConvEntry>> ordered(bool archived) const;
    [[nodiscard]] std::vector<std::pair<std::string, ConvEntry>> orderedDefault() const { return ordered(false); }
    [[nodiscard]] std::vector<std::pair<std::string, ConvEntry>> orderedAlt() const { return ordered(true); }

private:
    void mergeItem(JsonRef item, std::vector<std::string>* changed);
};

// "conv_type" as the server sends it: a number, or a name such as "CONV_GROUP"; 0 when unknown.
[[nodiscard]] int32_t convTypeFromName(const JsonValue& value);

}  // namespace pellumo
