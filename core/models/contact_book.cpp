/*
 * Keeps friends by id, fed from JSON lists, and hands out sorted, searched and grouped views of
 * them. load applies items one by one and merge folds in a second book; both let the higher
 * version win and keep a tombstone for each removal, so that a late, older entry cannot bring a
 * friend back. An id is held either as a friend or as a tombstone, not both. The queries build a
 * light sort key per matching entry, sort those, and only then copy entries or return pointers
 * into the map.
 */
#include "core/models/contact_book.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <optional>

#include "core/models/contact_text.h"
#include "core/models/json_read.h"
#include "core/util/json.h"

namespace pellumo {

namespace {

// May say true for text that normalizing leaves alone, which costs time but no matches. 0xC2 and
// 0xE3 are UTF-8 lead bytes, shared by the no-break space (C2 A0) and the ideographic space (E3 80
// 80) with many other characters, so a name in hiragana takes the slower path too.
bool needsNormalizing(std::string_view s) {
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 9 && b <= 13) || b == 32 || b == 0xC2 || b == 0xE3 || (b >= 'A' && b <= 'Z')) return true;
    }
    return false;
}

// Only the field is normalized here; q must already be.
bool containsNormalized(const std::string& field, std::string_view q) {
    // Most names hold nothing to strip or fold: search them in place.
    if (!needsNormalizing(field)) return std::string_view(field).find(q) != std::string_view::npos;
    return normalizeSearchText(field).find(q) != std::string::npos;
}

// A missing, non-string or non-letter initial becomes "#", so every entry read has a section to go
// to.
std::string readInitial(JsonRef v) {
    if (v.kind() == JsonKind::String && letterIndex(v.text()) < 26) return std::string(v.text());
    return "#";
}

std::vector<std::string> readTags(JsonRef v) {
    std::vector<std::string> tags;
    if (v.kind() != JsonKind::Array) return tags;
    for (JsonRef t : v.items()) {
        if (t.kind() == JsonKind::String && !t.text().empty()) tags.emplace_back(t.text());
    }
    return tags;
}

// The order must match kItemNames, because readEntry and load index the picked members by these
// values. kItemMembers stays last, as it is the array size.
enum ItemMember {
    kFriendId, kInitial, kRemark, kNickname, kAvatar, kPinyin, kPinyinAbbr, kSource, kStar, kTags, kVersion,
    kDeleted, kItemMembers
};

constexpr std::array<std::string_view, kItemMembers> kItemNames = {
    "friend_id", "initial", "remark", "nickname", "avatar_file_id", "pinyin", "pinyin_abbr", "source", "star",
    "tags", "version", "deleted",
};

// The deleted flag is left to load. Both pinyin fields are lowered here because matches searches
// them with a plain find.
ContactEntry readEntry(const std::array<JsonRef, kItemMembers>& m) {
    ContactEntry e;
    e.friendId = jsonIdString(m[kFriendId]);
    e.initial = readInitial(m[kInitial]);
    e.remark = jsonAsString(m[kRemark]);
    e.nickname = jsonAsString(m[kNickname]);
    e.avatarFileId = jsonIdString(m[kAvatar]);
    e.pinyin = asciiLower(jsonAsString(m[kPinyin]));
    e.pinyinAbbr = asciiLower(jsonAsString(m[kPinyinAbbr]));
    e.source = jsonAsString(m[kSource]);
    e.starred = jsonAsFlag(m[kStar]);
    e.tags = readTags(m[kTags]);
    e.version = jsonAsNumber(m[kVersion]);
    return e;
}

// The sort fields of one entry, taken once: comparing these avoids re-reading the entries. The
// letter and the first seven bytes of the pinyin in one number decide most comparisons of a long
// list at once; equal ones compare the fields whole.
struct SortKey {
    SortKey(int letterIndex, std::string_view pinyinText, std::string_view nameText, std::string_view idText,
            const ContactEntry* e)
        : letter(letterIndex), pinyin(pinyinText), name(nameText), id(idText), entry(e) {
        // The letter takes the top byte and the pinyin fills the rest from the left: letter 1 with
        // "bo" gives 0x01626F0000000000. Unused bytes stay zero, so a shorter pinyin sorts before
        // a longer one that begins with it. The cast to unsigned char keeps bytes from 0x80 up
        // from spreading sign bits over the letter.
        head = static_cast<uint64_t>(letterIndex) << 56;
        for (size_t i = 0; i < 7 && i < pinyinText.size(); ++i) {
            head |= static_cast<uint64_t>(static_cast<unsigned char>(pinyinText[i])) << (8 * (6 - i));
        }
    }
    uint64_t head = 0;
    int letter;
    std::string_view pinyin;
    std::string_view name;
    std::string_view id;
    const ContactEntry* entry;
};

// Must give the same order as contactLess. The id comes last to settle ties, so entries alike in
// all else still have a fixed order although std::sort is not stable.
bool keyLess(const SortKey& a, const SortKey& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.letter != b.letter) return a.letter < b.letter;
    if (const int c = a.pinyin.compare(b.pinyin); c != 0) return c < 0;
    if (const int c = a.name.compare(b.name); c != 0) return c < 0;
    return a.id < b.id;
}

// The first `limit` kept in order: only those are sorted, the others are left behind unordered.
template <typename Keep>
std::vector<const ContactEntry*> sortedRefsWhere(const std::map<std::string, ContactEntry>& friends, Keep keep,
                                                 size_t limit = std::numeric_limits<size_t>::max()) {
    std::vector<SortKey> picked;
    picked.reserve(friends.size());
    for (const auto& [id, e] : friends) {
        if (keep(e)) picked.push_back(SortKey{letterIndex(e.initial), e.pinyin, e.displayName(), e.friendId, &e});
    }
    // With no limit given this is never true, so the largest size_t is not converted to ptrdiff_t.
    // A limit of 0 leaves an empty list.
    if (picked.size() > limit) {
        std::partial_sort(picked.begin(), picked.begin() + std::ptrdiff_t(limit), picked.end(), keyLess);
        picked.erase(picked.begin() + std::ptrdiff_t(limit), picked.end());
    } else {
        std::sort(picked.begin(), picked.end(), keyLess);
    }
    std::vector<const ContactEntry*> out;
    out.reserve(picked.size());
    // These pointers lead into the map's nodes: they survive other insertions and removals, but
    // not the removal of their own entry.
    for (const SortKey& k : picked) out.push_back(k.entry);
    return out;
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

// Expects a normalized query. An empty one would match every entry, which is why the searches
// return before calling this.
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
    JsonDocument document;
    if (!document.parse(json)) return false;
    return load(document);
}

// Adds to what the book already holds. False means the outer shape was wrong and nothing was
// changed; single items that are no objects or have no id are skipped and the result is still
// true.
bool ContactBook::load(const JsonDocument& document) {
    const JsonRef root = document.root();
    if (root.kind() != JsonKind::Object) return false;
    const JsonRef list = root.get("friends");
    if (list.kind() != JsonKind::Array) return false;

    for (JsonRef item : list.items()) {
        if (item.kind() != JsonKind::Object) continue;
        const auto members = pickMembers(item, kItemNames);
        ContactEntry e = readEntry(members);
        if (e.friendId.empty()) continue;
        // Raised before the checks below, so an item that is then turned away as outdated still
        // counts.
        version = std::max(version, e.version);

        const auto known = friends.find(e.friendId);
        // Only a strictly newer held version blocks the item: with 7 held, 6 is skipped while
        // another 7 replaces it. Tombstones follow the same rule, so an entry of the same version
        // as its removal brings the friend back.
        if (known != friends.end() && known->second.version > e.version) continue;
        const auto dead = tombstones.find(e.friendId);
        if (dead != tombstones.end() && dead->second > e.version) continue;

        if (jsonAsFlag(members[kDeleted])) {
            if (known != friends.end()) friends.erase(known);
            // Written for unknown friends too, so that an older entry arriving later is still
            // refused.
            tombstones[e.friendId] = e.version;
            continue;
        }
        if (dead != tombstones.end()) tombstones.erase(dead);
        if (known != friends.end()) {
            known->second = std::move(e);
        } else {
            // The key is copied first, since the entry that holds the id is moved away in the same
            // call.
            std::string id = e.friendId;
            friends.emplace(std::move(id), std::move(e));
        }
    }
    return true;
}

// Uses up delta. The result tells whether the stored data changed in a way worth showing:
// recording a removal for a friend not held does not count.
bool ContactBook::merge(ContactBook&& delta) {
    version = std::max(version, delta.version);
    // A first list lands whole.
    if (friends.empty() && tombstones.empty()) {
        friends.swap(delta.friends);
        tombstones.swap(delta.tombstones);
        return !friends.empty();
    }
    bool changed = false;
    // Each friend and each removal of the answer, by the rules of load().
    for (auto it = delta.friends.begin(); it != delta.friends.end();) {
        // Taken before the extract below, which moves the node out of delta; stepping on from it
        // afterwards would walk the wrong map.
        auto next = std::next(it);
        ContactEntry& e = it->second;
        const auto known = friends.find(e.friendId);
        const auto dead = tombstones.find(e.friendId);
        const bool older = (known != friends.end() && known->second.version > e.version) ||
                           (dead != tombstones.end() && dead->second > e.version);
        if (!older) {
            if (dead != tombstones.end()) {
                tombstones.erase(dead);
                changed = true;
            }
            if (known == friends.end()) {
                // Hands the whole node over, so neither key nor entry is copied.
                friends.insert(delta.friends.extract(it));
                changed = true;
            } else if (!(known->second == e)) {
                // Reached only when the entries differ, so merging the same answer twice reports
                // no change the second time.
                known->second = std::move(e);
                changed = true;
            }
        }
        it = next;
    }
    for (const auto& [id, removedAt] : delta.tombstones) {
        const auto known = friends.find(id);
        const auto dead = tombstones.find(id);
        // On equal versions the removal wins here: a friend held at 5 goes when the removal is
        // also 5, and stays when it is 4.
        if (known != friends.end() && known->second.version > removedAt) continue;
        if (dead != tombstones.end() && dead->second > removedAt) continue;
        if (known != friends.end()) {
            friends.erase(known);
            changed = true;
        }
        tombstones[id] = removedAt;
    }
    return changed;
}

// The pointer is good until that friend is removed or the book is cleared; a later load or merge
// may change the entry behind it.
const ContactEntry* ContactBook::find(const std::string& userId) const {
    const auto it = friends.find(userId);
    return it == friends.end() ? nullptr : &it->second;
}

// The tombstones go too, so older entries are accepted again and the next merge takes the other
// book whole.
void ContactBook::clear() {
    friends.clear();
    tombstones.clear();
    version = 0;
}

std::vector<ContactEntry> ContactBook::sorted() const {
    return sortedWhere(friends, [](const ContactEntry&) { return true; });
}

std::vector<ContactEntry> ContactBook::sorted(size_t limit) const {
    if (friends.size() <= limit) return sorted();
    std::map<std::string, ContactEntry> sample;
    // Picks the first ids in map order and sorts only those, so the result is generally not the
    // beginning of sorted(). Keys arrive in ascending order, which makes the end the right hint.
    for (auto it = friends.begin(); sample.size() < limit; ++it) sample.emplace_hint(sample.end(), *it);
    return sortedWhere(sample, [](const ContactEntry&) { return true; });
}

std::vector<ContactEntry> ContactBook::starred() const {
    return sortedWhere(friends, [](const ContactEntry& e) { return e.starred; });
}

std::vector<ContactEntry> ContactBook::search(std::string_view query) const {
    const std::string q = normalizeSearchText(query);
    // A query with nothing left after normalizing finds nobody rather than everybody.
    if (q.empty()) return {};
    return sortedWhere(friends, [&q](const ContactEntry& e) { return e.matches(q); });
}

std::vector<const ContactEntry*> ContactBook::sortedEntries() const {
    return sortedRefsWhere(friends, [](const ContactEntry&) { return true; });
}

std::vector<const ContactEntry*> ContactBook::searchEntries(std::string_view query) const {
    return searchEntries(query, std::numeric_limits<size_t>::max());
}

// Unlike sorted(limit), this looks at every friend first and then keeps the first matches in list
// order.
std::vector<const ContactEntry*> ContactBook::searchEntries(std::string_view query, size_t limit) const {
    const std::string q = normalizeSearchText(query);
    if (q.empty()) return {};
    return sortedRefsWhere(friends, [&q](const ContactEntry& e) { return e.matches(q); }, limit);
}

std::vector<ContactGroup> ContactBook::sections() const {
    std::vector<ContactGroup> groups;
    for (ContactEntry& e : sorted()) {
        // Only the last group is compared, which relies on the sorted order to bring equal
        // initials together. The initial is read before the entry is moved; the move takes from
        // sorted()'s copies, not from the book.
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
            // A friend tagged "work" twice would otherwise be listed twice. Looking at the last
            // member is enough, because all tags of one friend are handled before the next friend.
            if (!members.empty() && members.back().friendId == e.friendId) continue;
            members.push_back(e);
        }
    }
    std::vector<ContactGroup> out;
    out.reserve(groups.size());
    // Groups come out in byte order of their tags, each keeping the order of sorted(); friends
    // without tags appear in none.
    for (auto& [tag, members] : groups) out.push_back(ContactGroup{tag, std::move(members)});
    return out;
}

}  // namespace pellumo
