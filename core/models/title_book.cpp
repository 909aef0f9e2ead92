/*
 * Turns JSON replies about friends, users, groups, channels and group members into maps keyed by
 * id, and answers display names from those maps. A load that returns false has left the book as it
 * was. Friend items carry versions, so an older answer does not overwrite a newer remark; group
 * and channel lists rebuild their order on each load, and a member list replaces that group's
 * names. Lookups return an empty string when no name is held. Peers are resolved against selfId,
 * which none of the loads sets.
 */
#include "core/models/title_book.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "core/models/conv_ids.h"
#include "core/models/json_read.h"
#include "core/util/json.h"

namespace pellumo {

namespace {

// Ids come as numbers or as strings; both are kept as text.
std::string jsonIdString(const JsonValue& v) {
    // The number 0 becomes "0", which passes the callers' empty checks; only a missing member, an
    // empty string or another kind is skipped as no id.
    if (v.kind == JsonKind::Number) return std::to_string(v.intValue);
    if (v.kind == JsonKind::String) return v.stringValue;
    return {};
}

std::string jsonIdString(JsonRef v) {
    if (v.kind() == JsonKind::Number) return std::to_string(v.intOr(0));
    if (v.kind() == JsonKind::String) return std::string(v.text());
    return {};
}

std::optional<JsonValue> arrayMember(std::string_view json, const std::string& name) {
    std::optional<JsonValue> root = parseJson(json);
    if (!root || root->kind != JsonKind::Object) return std::nullopt;
    // The last member of the name (as get() finds it) is moved out: the list is never held twice.
    for (auto member = root->members.rbegin(); member != root->members.rend(); ++member) {
        if (member->first != name) continue;
        // Only the last duplicate counts: if it is no array the answer is refused, even when an
        // earlier member of that name was one.
        if (member->second.kind != JsonKind::Array) return std::nullopt;
        return std::move(member->second);
    }
    return std::nullopt;
}

std::string lookup(const std::map<std::string, std::string>& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

std::vector<std::pair<std::string, std::string>> byName(const std::vector<std::string>& order,
                                                        const std::map<std::string, std::string>& titles) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(order.size());
    for (const std::string& id : order) out.emplace_back(id, lookup(titles, id));
    // Untitled ids go last, titles compare byte by byte ("Zoo" before "apple"), and the id breaks
    // ties so that equal titles keep a stable order. For example g_3 "", g_2 "Beta", g_1 "Beta"
    // come out as g_1, g_2, g_3.
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
        if (x.second.empty() != y.second.empty()) return !x.second.empty();
        if (x.second != y.second) return x.second < y.second;
        return x.first < y.first;
    });
    return out;
}

}  // namespace

bool TitleBook::loadFriends(std::string_view json) {
    JsonDocument document;
    if (!document.parse(json)) return false;
    return loadFriends(document);
}

bool TitleBook::loadFriends(const JsonDocument& document) {
    const JsonRef root = document.root();
    if (root.kind() != JsonKind::Object) return false;
    const JsonRef list = root.get("friends");
    if (list.kind() != JsonKind::Array) return false;
    // The order fixes the slots read below: m[0] is friend_id and m[4] is nickname, so a name
    // inserted in the middle shifts the later indexes.
    static constexpr std::array<std::string_view, 5> kNames = {"friend_id", "version", "deleted", "remark",
                                                                "nickname"};
    for (JsonRef item : list.items()) {
        if (item.kind() != JsonKind::Object) continue;
        const auto m = pickMembers(item, kNames);
        const std::string id = jsonIdString(m[0]);
        if (id.empty()) continue;
        const int64_t version = jsonAsNumber(m[1]);
        friendsVersion = std::max(friendsVersion, version);

        // A new id starts at version 0, which a missing version also reads as. Equal versions pass
        // the check, so the later of two such items wins.
        FriendEntry& entry = friendEntries[id];
        if (version < entry.version) continue;  // an older item never overwrites a newer one
        entry.version = version;
        // A deleted friend keeps its entry with an empty remark and its version. After a deletion
        // at version 7, a late item of version 5 is skipped and cannot bring the remark back.
        entry.remark = jsonAsFlag(m[2]) ? std::string() : jsonAsString(m[3]);

        std::string nickname = jsonAsString(m[4]);
        if (!nickname.empty()) nicknames[id] = std::move(nickname);
    }
    return true;
}

void TitleBook::mergeFriends(TitleBook&& delta) {
    friendsVersion = std::max(friendsVersion, delta.friendsVersion);
    // With no friend entries here there are no versions to compare, so the whole map is swapped in
    // instead of inserted one by one.
    if (friendEntries.empty()) {
        friendEntries.swap(delta.friendEntries);
        // The answer's nicknames win over those known before.
        if (nicknames.size() < delta.nicknames.size()) {
            // map::merge moves over only the ids delta lacks, so the smaller map is always the one
            // walked. With {1:A, 2:B} here and {1:X, 3:C, 4:D} in delta, the result is {1:X, 2:B,
            // 3:C, 4:D}; the outdated 1:A stays behind in delta.
            delta.nicknames.merge(nicknames);
            nicknames.swap(delta.nicknames);
        } else {
            for (auto& [id, name] : delta.nicknames) nicknames[id] = std::move(name);
        }
        return;
    }
    for (auto& [id, given] : delta.friendEntries) {
        FriendEntry& entry = friendEntries[id];
        // Same rule as in loadFriends: an older item is dropped together with its nickname, and an
        // equal version replaces the entry.
        if (given.version < entry.version) continue;
        entry = std::move(given);
        const auto name = delta.nicknames.find(id);
        if (name != delta.nicknames.end()) nicknames[id] = std::move(name->second);
    }
}

bool TitleBook::loadUser(std::string_view json) {
    const std::optional<JsonValue> root = parseJson(json);
    if (!root || root->kind != JsonKind::Object) return false;
    const std::string id = jsonIdString(root->get("id"));
    if (id.empty()) return false;
    // Stored even when empty: unnamedMembers and unnamedPeers test only whether the id is present,
    // so a user without a nickname is not reported as missing after this.
    nicknames[id] = jsonAsString(root->get("nickname"));
    return true;
}

bool TitleBook::loadGroups(std::string_view json) {
    return loadNamedList(json, "groups", "g_", groupTitles, groupOrder);
}

bool TitleBook::loadChannels(std::string_view json) {
    return loadNamedList(json, "channels", "c_", channelTitles, channelOrder);
}

bool TitleBook::loadNamedList(std::string_view json, const std::string& listKey, const std::string& idPrefix,
                              std::map<std::string, std::string>& titles, std::vector<std::string>& order) {
    // Read from the flat document: a tree of 100,000 groups was some 100 MB for a 7 MB answer.
    JsonDocument document;
    if (!document.parse(json)) return false;
    const JsonRef root = document.root();
    if (root.kind() != JsonKind::Object) return false;
    const JsonRef list = root.get(listKey);
    if (list.kind() != JsonKind::Array) return false;
    // Only the order starts afresh. Titles of conversations no longer listed stay in the map, so
    // convTitle still names them while groupsByName and channelsByName leave them out.
    order.clear();
    for (const JsonRef item : list.items()) {
        std::string convId = jsonAsString(item.get("conv_id"));
        if (convId.empty()) {
            const std::string id = jsonIdString(item.get("id"));
            // An item without conv_id gets one built from its id: id 42 in the groups list becomes
            // "g_42".
            if (!id.empty()) convId = idPrefix + id;
        }
        if (convId.empty()) continue;
        std::string title = jsonAsString(item.get("my_group_remark"));
        if (title.empty()) title = jsonAsString(item.get("name"));
        // The title is stored first because the next line moves convId away.
        titles[convId] = std::move(title);
        order.push_back(std::move(convId));
    }
    return true;
}

bool TitleBook::loadGroupMembers(const std::string& groupId, std::string_view json) {
    const std::optional<JsonValue> list = arrayMember(json, "members");
    if (!list) return false;
    if (groupId.size() < 2 || groupId.compare(0, 2, "g_") != 0) return false;
    std::map<std::string, std::string> names;
    std::map<std::string, std::string> listed;
    for (const JsonValue& item : list->items) {
        std::string userId = jsonIdString(item.get("user_id"));
        if (userId.empty()) continue;
        std::string nickname = jsonAsString(item.get("group_nickname"));
        if (!nickname.empty()) {
            // A member with a group nickname goes into names only; the own nickname is kept just
            // for the others, as the last fallback in memberNameNoRemark.
            names[std::move(userId)] = std::move(nickname);
            continue;
        }
        std::string own = jsonAsString(item.get("nickname"));
        if (!own.empty()) listed[std::move(userId)] = std::move(own);
    }
    // Both maps are replaced whole, so members who left the group, or lost their group nickname,
    // do not keep old names.
    groupNicknames[groupId] = std::move(names);
    listedNicknames[groupId] = std::move(listed);
    return true;
}

std::string TitleBook::peerOf(const std::string& convId) const {
    return peerOfSingleConv(convId, selfId);
}

std::string TitleBook::remarkOf(const std::string& userId) const {
    const auto it = friendEntries.find(userId);
    return it == friendEntries.end() ? std::string() : it->second.remark;
}

std::string TitleBook::groupNicknameOf(const std::string& groupId, const std::string& userId) const {
    const auto it = groupNicknames.find(groupId);
    return it == groupNicknames.end() ? std::string() : lookup(it->second, userId);
}

std::string TitleBook::memberName(const std::string& groupId, const std::string& userId) const {
    std::string name = remarkOf(userId);
    if (!name.empty()) return name;
    return memberNameNoRemark(groupId, userId);
}

std::string TitleBook::memberNameNoRemark(const std::string& groupId, const std::string& userId) const {
    std::string name = groupNicknameOf(groupId, userId);
    if (!name.empty()) return name;
    name = lookup(nicknames, userId);
    if (!name.empty()) return name;
    const auto listed = listedNicknames.find(groupId);
    return listed == listedNicknames.end() ? std::string() : lookup(listed->second, userId);
}

std::string TitleBook::convTitle(const std::string& convId) const {
    // A known group or channel answers even with an empty title; the peer lookup is only for ids
    // found in neither map.
    if (const auto it = groupTitles.find(convId); it != groupTitles.end()) return it->second;
    if (const auto it = channelTitles.find(convId); it != channelTitles.end()) return it->second;
    const std::string peer = peerOf(convId);
    if (peer.empty()) return {};
    // loadGroupMembers accepts only "g_" ids, so for any other convId the per-group maps hold
    // nothing and this yields the remark, else the nickname.
    return memberName(convId, peer);
}

std::vector<std::string> TitleBook::unnamedMembers(const std::string& groupId,
                                                   const std::vector<std::string>& userIds) const {
    // The set removes repeated ids and gives the sorted result the header promises.
    std::set<std::string> missing;
    const auto listed = listedNicknames.find(groupId);
    for (const std::string& id : userIds) {
        if (id.empty() || nicknames.count(id) != 0) continue;
        if (!remarkOf(id).empty() || !groupNicknameOf(groupId, id).empty()) continue;
        // Presence is enough here, since loadGroupMembers never stores an empty own nickname.
        if (listed != listedNicknames.end() && listed->second.count(id) != 0) continue;
        missing.insert(id);
    }
    return {missing.begin(), missing.end()};
}

std::vector<std::string> TitleBook::unnamedPeers(const std::vector<std::string>& convIds) const {
    std::set<std::string> missing;
    for (const std::string& convId : convIds) {
        const std::string peer = peerOf(convId);
        // Takes the sources convTitle uses for a peer: a remark is enough, and so is a nickname
        // entry, even an empty one.
        if (peer.empty() || nicknames.count(peer) != 0 || !remarkOf(peer).empty()) continue;
        missing.insert(peer);
    }
    return {missing.begin(), missing.end()};
}

std::vector<std::pair<std::string, std::string>> TitleBook::groupsByName() const {
    return byName(groupOrder, groupTitles);
}

std::vector<std::pair<std::string, std::string>> TitleBook::channelsByName() const {
    return byName(channelOrder, channelTitles);
}

void TitleBook::clear() {
    selfId.clear();
    friendEntries.clear();
    nicknames.clear();
    groupTitles.clear();
    channelTitles.clear();
    groupOrder.clear();
    channelOrder.clear();
    groupNicknames.clear();
    listedNicknames.clear();
    // Reset together with friendEntries: it is the highest version seen in their items, and a
    // later load can only raise it.
    friendsVersion = 0;
}

}  // namespace pellumo
