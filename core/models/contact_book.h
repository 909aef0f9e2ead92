#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.h"

namespace pellumo {

// One friend of the signed-in user.
struct ContactEntry {
    std::string friendId;
    std::string remark;
    std::string nickname;
    std::string avatarFileId;
    std::string initial = "#";  // "A" to "Z", or "#"
    std::string pinyin;         // ASCII lower-cased
    std::string pinyinAbbr;     // ASCII lower-cased
    std::string source;
    bool starred = false;
    std::vector<std::string> tags;
    int64_t version = 0;

    // The search test; `normalizedQuery` has been through normalizeSearchText.
    [[nodiscard]] bool matches(std::string_view normalizedQuery) const;
    // Remark when set, else nickname.
    [[nodiscard]] const std::string& displayName() const { return remark.empty() ? nickname : remark; }

    bool operator==(const ContactEntry&) const = default;
};

// One section or tag group of a contact view.
struct ContactGroup {
    std::string key;
    std::vector<ContactEntry> entries;

    bool operator==(const ContactGroup&) const = default;
};

// Contact order: index letter ("#" last), pinyin, display name, id; all byte-wise.
[[nodiscard]] bool contactLess(const ContactEntry& a, const ContactEntry& b);

// The signed-in user's friends, merged from friend-list deltas by version, with deletion tombstones.
class ContactBook {
public:
    std::map<std::string, ContactEntry> friends;
    std::map<std::string, int64_t> tombstones;
    int64_t version = 0;

    // Merges a {"friends": [...]} text; false (book unchanged) when the list is not there.
    [[nodiscard]] bool load(std::string_view json);
    [[nodiscard]] bool load(const JsonDocument& document);
    // Merges a book loaded from an answer (into an empty one) as loading that answer here would:
    // the list of 100,000 friends is read away from the thread that shows it, and this costs
    // what the smaller of the two books holds when this one is empty.
    // True when a friend was added, changed or removed.
    bool merge(ContactBook&& delta);
    [[nodiscard]] const ContactEntry* find(const std::string& userId) const;
    void clear();

    [[nodiscard]] std::vector<ContactEntry> sorted() const;
    // `limit` entries in that order, copying no others: all of them when the book holds no more,
    // else the first `limit` by friend id (a bounded sample costs what it holds, not the book).
    [[nodiscard]] std::vector<ContactEntry> sorted(size_t limit) const;
    [[nodiscard]] std::vector<ContactEntry> starred() const;
    [[nodiscard]] std::vector<ContactEntry> search(std::string_view query) const;
    // The orders of sorted() and search() as pointers into the book, valid while it is unchanged:
    // a view of 100,000 friends copies none of them.
    [[nodiscard]] std::vector<const ContactEntry*> sortedEntries() const;
    [[nodiscard]] std::vector<const ContactEntry*> searchEntries(std::string_view query) const;
    // The first `limit` of searchEntries: the others are matched but neither sorted nor returned.
    [[nodiscard]] std::vector<const ContactEntry*> searchEntries(std::string_view query, size_t limit) const;
    [[nodiscard]] std::vector<ContactGroup> sections() const;
    [[nodiscard]] std::vector<ContactGroup> byTag() const;
};

}  // namespace pellumo
