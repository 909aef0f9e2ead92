#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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
    [[nodiscard]] const ContactEntry* find(const std::string& userId) const;
    void clear();

    [[nodiscard]] std::vector<ContactEntry> sorted() const;
    [[nodiscard]] std::vector<ContactEntry> starred() const;
    [[nodiscard]] std::vector<ContactEntry> search(std::string_view query) const;
    [[nodiscard]] std::vector<ContactGroup> sections() const;
    [[nodiscard]] std::vector<ContactGroup> byTag() const;
};

}  // namespace pellumo
