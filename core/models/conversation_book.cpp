/*
 * Holds the conversation list in a map by id and merges server items into it. Every load path ends
 * in mergeItem, which inserts unknown conversations and replaces known ones only when the item's
 * version is higher. Previews, read positions and chat locks can also be changed locally; those
 * changes leave the version alone, so a newer server item can still overwrite them, except that a
 * read position does not move back. Locked chats have their preview masked on each of these paths.
 * The ordered view filters the entries, sorts small keys that point into the map, and copies the
 * result out.
 */
#include "core/models/conversation_book.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/models/json_read.h"
#include "core/proto/message.pb.h"
#include "core/util/json.h"

namespace pellumo {

namespace {

// Negative counts become 0; cast directly, -1 would turn into the largest uint64_t.
uint64_t readCount(JsonRef v) {
    const int64_t n = jsonAsNumber(v);
    return n < 0 ? 0 : static_cast<uint64_t>(n);
}

// Ids that the server sends as numbers are kept as plain decimal text; "0" stands for none.
std::string readDecimalId(JsonRef v) {
    const int64_t n = jsonAsNumber(v);
    return std::to_string(n < 0 ? 0 : n);
}

// Leaves sendTimeMs alone, since ordered() sorts by it and a locked chat must keep its place.
void hideLockedPreview(ConvPreview& p) {
    p.key = "conv.preview.chat_locked";
    p.text.clear();
    p.senderId.clear();
}

enum ItemMember {
    kConvId, kConvType, kPinned, kMuted, kArchived, kHidden, kMarkedUnread, kChatLock, kRemoved, kRemovedReason,
    kRemovedBy, kBackgroundFileId, kPinnedNoteId, kMaxSeq, kReadSeq, kUnread, kVersion, kLastMessage, kItemMembers
};

// Must stay in the order of ItemMember: readEntry and mergeItem index the picked members by it.
constexpr std::array<std::string_view, kItemMembers> kItemNames = {
    "conv_id", "conv_type", "pinned", "muted", "archived", "hidden", "marked_unread", "chat_lock", "removed",
    "removed_reason", "removed_by", "background_file_id", "pinned_note_id", "max_seq", "read_seq", "unread",
    "version", "last_message",
};

template <class Json>
int32_t convTypeOf(const Json& value) {
    // Keeps the low 32 bits of a number outside the range, so 4294967297 becomes 1.
    if (jsonKind(value) == JsonKind::Number) return static_cast<int32_t>(static_cast<uint32_t>(jsonAsNumber(value)));
    if (jsonKind(value) != JsonKind::String) return 0;
    const std::string_view s = jsonText(value);
    if (s == "CONV_SINGLE") return v1::CONV_SINGLE;
    if (s == "CONV_GROUP") return v1::CONV_GROUP;
    if (s == "CONV_CHANNEL") return v1::CONV_CHANNEL;
    if (s == "CONV_SYSTEM") return v1::CONV_SYSTEM;
    return 0;
}

using ItemMembers = std::array<JsonRef, kItemMembers>;

// Fills every field of `n` (a default entry) from the members of one list item.
void readEntry(const ItemMembers& m, ConvEntry& n) {
    n.convType = convTypeOf(m[kConvType]);
    n.pinned = jsonAsFlag(m[kPinned]);
    n.muted = jsonAsFlag(m[kMuted]);
    n.archived = jsonAsFlag(m[kArchived]);
    n.hidden = jsonAsFlag(m[kHidden]);
    n.markedUnread = jsonAsFlag(m[kMarkedUnread]);
    n.chatLocked = jsonAsFlag(m[kChatLock]);
    n.removed = jsonAsFlag(m[kRemoved]);
    // readDecimalId writes "0" for none, which equals the ConvRare default, so an item with none
    // of these fields set costs no allocation.
    ConvRare::Fields rare;
    rare.removedReason = jsonAsString(m[kRemovedReason]);
    rare.removedBy = readDecimalId(m[kRemovedBy]);
    rare.backgroundFileId = jsonAsString(m[kBackgroundFileId]);
    rare.pinnedNoteId = readDecimalId(m[kPinnedNoteId]);
    n.rare.set(std::move(rare));
    n.maxSeq = readCount(m[kMaxSeq]);
    n.readSeq = readCount(m[kReadSeq]);
    n.unread = readCount(m[kUnread]);
    n.version = jsonAsNumber(m[kVersion]);
    // Without a message object the default preview stays, with time 0, which sorts behind dated
    // chats in its pinned or unpinned part.
    if (m[kLastMessage].kind() == JsonKind::Object) n.lastMessage = buildConvPreview(m[kLastMessage]);
}

// At most maxSeq - readSeq messages can be unread: read 7 of 10 with 5 unread gives min(5, 3) = 3.
// The first test also keeps the unsigned subtraction from wrapping.
uint64_t unreadAfter(uint64_t readSeq, uint64_t maxSeq, uint64_t unread) {
    if (readSeq >= maxSeq) return 0;
    return std::min(unread, maxSeq - readSeq);
}

// Display order: pinned first, newest first, then conversation id.
struct OrderKey {
    bool pinned;
    int64_t timeMs;
    std::string_view convId;
    const ConvEntry* entry;
};

// A function object, so that the sort inlines the comparison.
struct DisplayLess {
    bool operator()(const OrderKey& x, const OrderKey& y) const {
        if (x.pinned != y.pinned) return x.pinned;
        if (x.timeMs != y.timeMs) return x.timeMs > y.timeMs;
        // Ids are unique, so no two keys tie and the order is the same on every call.
        return x.convId < y.convId;
    }
};

}  // namespace

int32_t convTypeFromName(const JsonValue& value) {
    return convTypeOf(value);
}

bool ConversationBook::load(std::string_view json, std::vector<std::string>* changed) {
    JsonDocument document;
    if (!document.parse(json)) return false;
    return load(document, changed);
}

bool ConversationBook::load(const JsonDocument& document, std::vector<std::string>* changed) {
    const JsonRef list = document.root().get("conversations");
    // Checked before the first merge, so a false result leaves the book untouched.
    if (list.kind() != JsonKind::Array) return false;

    for (const JsonRef item : list.items()) mergeItem(item, changed);
    return true;
}

// Walks the list from its start on each call, so later parts cost more steps. A `from` past the
// end merges nothing and still returns true.
bool ConversationBook::loadPart(const JsonDocument& document, size_t from, size_t count,
                                std::vector<std::string>* changed) {
    const JsonRef list = document.root().get("conversations");
    if (list.kind() != JsonKind::Array) return false;
    size_t index = 0;
    for (const JsonRef item : list.items()) {
        if (index >= from) {
            // Subtracting avoids the overflow that from + count could have with a huge count. With
            // from 2 and count 2, items 2 and 3 are merged and the loop stops at 4.
            if (index - from >= count) break;
            mergeItem(item, changed);
        }
        ++index;
    }
    return true;
}

void ConversationBook::mergeItem(JsonRef item, std::vector<std::string>* changed) {
    // One pass over the item's members: lists run to thousands of items.
    const ItemMembers m = pickMembers(item, kItemNames);
    const std::string_view convId = jsonText(m[kConvId]);
    // An item without an id is skipped before it can raise maxVersion.
    if (convId.empty()) return;
    const int64_t version = jsonAsNumber(m[kVersion]);
    // Raised even when the entry below turns out to be no newer than the book's.
    maxVersion = std::max(maxVersion, version);

    std::string key(convId);
    // One search serves both purposes: it finds an existing entry, or gives the hint for inserting
    // a new one.
    auto it = entries.lower_bound(key);
    if (it == entries.end() || it->first != key) {
        // Read straight into the new map entry.
        const auto made =
            entries.emplace_hint(it, std::piecewise_construct, std::forward_as_tuple(std::move(key)), std::forward_as_tuple());
        ConvEntry& added = made->second;
        readEntry(m, added);
        if (added.chatLocked) hideLockedPreview(added.lastMessage);
        if (changed != nullptr) changed->push_back(made->first);
        return;
    }
    ConvEntry& e = it->second;
    // An equal version is skipped too, so loading the same list twice changes and reports nothing
    // the second time. An id new to the book is taken at any version.
    if (e.version >= version) return;
    ConvEntry n;
    readEntry(m, n);

    if (n.removed) {
        // A removal carries no message data of its own: keep what we knew.
        n.lastMessage = e.lastMessage;
        // Both are restored because the default or partial values of a removal would otherwise
        // replace them; the read position keeps the higher of the two.
        n.maxSeq = e.maxSeq;
        n.readSeq = std::max(n.readSeq, e.readSeq);
    } else if (n.readSeq < e.readSeq) {
        // Another device may have read further than this snapshot says.
        n.readSeq = e.readSeq;
        // If the book has read to 8 and the item says read 5, max 10, unread 5, the entry gets
        // read 8 and unread min(5, 2) = 2.
        n.unread = unreadAfter(n.readSeq, n.maxSeq, n.unread);
    }
    // Masked after the merge so that a preview taken over from the old entry is hidden too.
    if (n.chatLocked) hideLockedPreview(n.lastMessage);
    // Replaces the whole entry: apart from what was carried over above, a field missing from the
    // item goes back to its default.
    e = std::move(n);
    if (changed != nullptr) changed->push_back(it->first);
}

void ConversationBook::applyPreview(const std::string& convId, const ConvPreview& preview) {
    auto it = entries.find(convId);
    if (it == entries.end()) return;
    ConvEntry& e = it->second;
    // Equal times pass, so a message going from pending to stored can update its own status.
    if (preview.sendTimeMs < e.lastMessage.sendTimeMs) return;
    // A locked chat still takes the new time and status below, so it moves in the list without
    // showing its content.
    if (!e.chatLocked) {
        e.lastMessage.key = preview.key;
        e.lastMessage.text = preview.text;
        e.lastMessage.senderId = preview.senderId;
        e.lastMessage.args = preview.args;
    }
    e.lastMessage.sendTimeMs = preview.sendTimeMs;
    e.lastMessage.status = preview.status;
}

bool ConversationBook::applyPreviews(std::string_view json) {
    const std::optional<JsonValue> root = parseJson(json);
    if (!root || root->kind != JsonKind::Object) return false;
    // All values are checked before the first is applied, since a failure halfway would leave some
    // previews changed.
    for (const auto& member : root->members) {
        if (member.second.kind != JsonKind::Object) return false;
    }
    for (const auto& [convId, o] : root->members) {
        ConvPreview p;
        p.key = jsonAsString(o.get("key"));
        p.text = jsonAsString(o.get("text"));
        p.senderId = jsonAsString(o.get("sender_id"));
        p.sendTimeMs = jsonAsNumber(o.get("time_ms"));
        p.status = static_cast<int32_t>(static_cast<uint32_t>(jsonAsNumber(o.get("status"))));
        const JsonValue& args = o.get("args");
        if (args.kind == JsonKind::Object) {
            for (const auto& [name, value] : args.members) p.args[name] = jsonAsString(value);
        }
        // Goes through the same checks as a single preview, so unknown ids and older times are
        // skipped while the result is still true.
        applyPreview(convId, p);
    }
    return true;
}

void ConversationBook::markRead(const std::string& convId, uint64_t readSeq) {
    auto it = entries.find(convId);
    if (it == entries.end()) return;
    ConvEntry& e = it->second;
    // The read position only moves forward, so a late or repeated report changes nothing.
    if (readSeq <= e.readSeq) return;
    e.readSeq = readSeq;
    e.unread = unreadAfter(readSeq, e.maxSeq, e.unread);
}

// Unlocking doesn't bring the old preview back, because masking erased it; the placeholder stays
// until a newer list item or applyPreview supplies another.
void ConversationBook::setChatLocked(const std::string& convId, bool locked) {
    auto it = entries.find(convId);
    if (it == entries.end()) return;
    ConvEntry& e = it->second;
    e.chatLocked = locked;
    if (locked) hideLockedPreview(e.lastMessage);
}

const ConvEntry* ConversationBook::find(const std::string& convId) const {
    const auto it = entries.find(convId);
    return it == entries.end() ? nullptr : &it->second;
}

uint64_t ConversationBook::unreadTotal() const {
    uint64_t total = 0;
    for (const auto& [id, e] : entries) {
        // These chats add nothing to the total, and markedUnread alone doesn't count either.
        if (e.muted || e.archived || e.hidden || e.removed) continue;
        total += e.unread;
    }
    return total;
}

// listRemoved is a display setting rather than list data, so it keeps its value.
void ConversationBook::clear() {
    entries.clear();
    maxVersion = 0;
}

bool ConversationBook::isListed(const ConvEntry& e) const {
    if (e.hidden) return false;
    if (!e.removed) return true;
    // Hidden entries were ruled out above, even with listRemoved on; a removal for any other
    // reason is not listed.
    return listRemoved && (e.removedReason() == "removed" || e.removedReason() == "dissolved");
}

std::vector<std::pair<std::string, ConvEntry>> ConversationBook::ordered(bool archived) const {
    // Sort small keys, copy each entry once: entries carry strings and maps.
    std::vector<OrderKey> picked;
    picked.reserve(entries.size());
    for (const auto& [id, e] : entries) {
        if (e.archived == archived && isListed(e))
            picked.push_back(OrderKey{e.pinned, e.lastMessage.sendTimeMs, id, &e});
    }
    std::sort(picked.begin(), picked.end(), DisplayLess{});
    std::vector<std::pair<std::string, ConvEntry>> out;
    out.reserve(picked.size());
    // convId still views the map's key here, so the id is copied into its own string for the
    // caller.
    for (const OrderKey& k : picked) out.emplace_back(std::string(k.convId), *k.entry);
    return out;
}

}  // namespace pellumo
