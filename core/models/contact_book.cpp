#include "core/models/contact_book.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/models/contact_text.h"
#include "core/models/json_read.h"
#include "core/util/json.h"

namespace pellumo {

namespace {

bool needsNormalizing(std::string_view s) {
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 9 && b <= 13) || b == 32 || b == 0xC2 || b == 0xE3 || (b >= 'A' && b <= 'Z')) return true;
    }
    return false;
}

bool containsNormalized(const std::string& field, std::string_view q) {
    // Most names hold nothing to strip or fold: search them in place.
    if (!needsNormalizing(field)) return std::string_view(field).find(q) != std::string_view::npos;
    return normalizeSearchText(field).find(q) != std::string::npos;
}

std::string readInitial(const JsonValue& v) {
    if (v.kind == JsonKind::String && letterIndex(v.stringValue) < 26) return v.stringValue;
    return "#";
}

std::vector<std::string> readTags(const JsonValue& v) {
    std::vector<std::string> tags;
    if (v.kind != JsonKind::Array) return tags;
    for (const JsonValue& t : v.items) {
        if (t.kind == JsonKind::String && !t.stringValue.empty()) tags.push_back(t.stringValue);
    }
    return tags;
}

enum ItemMember {
    kFriendId, kInitial, kRemark, kNickname, kAvatar, kPinyin, kPinyinAbbr, kSource, kStar, kTags, kVersion,
    kDeleted, kItemMembers
};

constexpr std::array<std::string_view, kItemMembers> kItemNames = {
    "friend_id", "initial", "remark", "nickname", "avatar_file_id", "pinyin", "pinyin_abbr", "source", "star",
    "tags", "version", "deleted",
};

ContactEntry readEntry(const std::array<const JsonValue*, kItemMembers>& m) {
    ContactEntry e;
    e.friendId = jsonIdString(*m[kFriendId]);
    e.initial = readInitial(*m[kInitial]);
    e.remark = jsonAsString(*m[kRemark]);
    e.nickname = jsonAsString(*m[kNickname]);
    e.avatarFileId = jsonIdString(*m[kAvatar]);
    e.pinyin = asciiLower(jsonAsString(*m[kPinyin]));
    e.pinyinAbbr = asciiLower(jsonAsString(*m[kPinyinAbbr]));
    e.source = jsonAsString(*m[kSource]);
    e.starred = jsonAsFlag(*m[kStar]);
    e.tags = readTags(*m[kTags]);
    e.version = jsonAsNumber(*m[kVersion]);
    return e;
}

// The sort fields of one entry, taken once: comparing these avoids re-reading the entries.
struct SortKey {
    int letter;
    std::string_view pinyin;
    std::string_view name;
    std::string_view id;
    const ContactEntry* entry;
};

bool keyLess(const SortKey& a, const SortKey& b) {
    if (a.letter != b.letter) return a.letter < b.letter;
    if (const int c = a.pinyin.compare(b.pinyin); c != 0) return c < 0;
    if (const int c = a.name.compare(b.name); c != 0) return c < 0;
    return a.id < b.id;
}

template <typename Keep>
std::vector<ContactEntry> sortedWhere(const std::map<std::string, ContactEntry>& friends, Keep keep) {
    // Filter and sort keys first, then copy only what is returned.
    std::vector<SortKey> picked;
    picked.reserve(friends.size());
    for (const auto& [id, e] : friends) {
        if (keep(e)) picked.push_back(SortKey{letterIndex(e.initial), e.pinyin, e.displayName(), e.friendId, &e});
    }
    std::sort(picked.begin(), picked.end(), keyLess);
    std::vector<ContactEntry> out;
    out.reserve(picked.size());
    for (const SortKey& k : picked) out.push_back(*k.entry);
    return out;
}

}  // namespace

bool ContactEntry::matches(std::string_view q) const {
    return containsNormalized(remark, q) || containsNormalized(nickname, q) ||
           pinyin.find(q) != std::string::npos || pinyinAbbr.find(q) != std::string::npos;
}

bool contactLess(const ContactEntry& a, const ContactEntry& b) {
    const int la = letterIndex(a.initial);
    const int lb = letterIndex(b.initial);
    if (la != lb) return la < lb;
    if (const int c = a.pinyin.compare(b.pinyin); c != 0) return c < 0;
    if (const int c = a.displayName().compare(b.displayName()); c != 0) return c < 0;
    return a.friendId < b.friendId;
}

bool ContactBook::load(std::string_view json) {
    const std::optional<JsonValue> root = parseJson(json);
    if (!root || root->kind != JsonKind::Object) return false;
    const JsonValue& list = root->get("friends");
    if (list.kind != JsonKind::Array) return false;

    for (const JsonValue& item : list.items) {
        const auto members = pickMembers(item, kItemNames);
        ContactEntry e = readEntry(members);
        if (e.friendId.empty()) continue;
        version = std::max(version, e.version);

        const auto known = friends.find(e.friendId);
        if (known != friends.end() && known->second.version > e.version) continue;
        const auto dead = tombstones.find(e.friendId);
        if (dead != tombstones.end() && dead->second > e.version) continue;

        if (jsonAsFlag(*members[kDeleted])) {
            if (known != friends.end()) friends.erase(known);
            tombstones[e.friendId] = e.version;
            continue;
        }
        if (dead != tombstones.end()) tombstones.erase(dead);
        if (known != friends.end()) {
            known->second = std::move(e);
        } else {
            std::string id = e.friendId;
            friends.emplace(std::move(id), std::move(e));
        }
    }
    return true;
}

const ContactEntry* ContactBook::find(const std::string& userId) const {
    const auto it = friends.find(userId);
    return it == friends.end() ? nullptr : &it->second;
}

void ContactBook::clear() {
    friends.clear();
    tombstones.clear();
    version = 0;
}

std::vector<ContactEntry> ContactBook::sorted() const {
    return sortedWhere(friends, [](const ContactEntry&) { return true; });
}

std::vector<ContactEntry> ContactBook::starred() const {
    return sortedWhere(friends, [](const ContactEntry& e) { return e.starred; });
}

std::vector<ContactEntry> ContactBook::search(std::string_view query) const {
    const std::string q = normalizeSearchText(query);
    if (q.empty()) return {};
    return sortedWhere(friends, [&q](const ContactEntry& e) { return e.matches(q); });
}

std::vector<ContactGroup> ContactBook::sections() const {
    std::vector<ContactGroup> groups;
    for (ContactEntry& e : sorted()) {
        if (groups.empty() || groups.back().key != e.initial) groups.push_back(ContactGroup{e.initial, {}});
        groups.back().entries.push_back(std::move(e));
    }
    return groups;
}

std::vector<ContactGroup> ContactBook::byTag() const {
    std::map<std::string, std::vector<ContactEntry>> groups;
    for (const ContactEntry& e : sorted()) {
        for (const std::string& tag : e.tags) {
            std::vector<ContactEntry>& members = groups[tag];
            if (!members.empty() && members.back().friendId == e.friendId) continue;
            members.push_back(e);
        }
    }
    std::vector<ContactGroup> out;
    out.reserve(groups.size());
    for (auto& [tag, members] : groups) out.push_back(ContactGroup{tag, std::move(members)});
    return out;
}

}  // namespace pellumo
