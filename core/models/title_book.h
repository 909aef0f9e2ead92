#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/json.h"

namespace pellumo {

// A friend's remark and the version of the friend item that set it.
struct FriendEntry {
    std::string remark;
    int64_t version = 0;

    bool operator==(const FriendEntry&) const = default;
};

// Display names of users, groups, channels and group members, filled from REST reply texts.
class TitleBook {
public:
    std::string selfId;
    std::map<std::string, FriendEntry> friendEntries;
    std::map<std::string, std::string> nicknames;
    std::map<std::string, std::string> groupTitles;
    std::map<std::string, std::string> channelTitles;
    std::vector<std::string> groupOrder;
    std::vector<std::string> channelOrder;
    std::map<std::string, std::map<std::string, std::string>> groupNicknames;
    // The own nicknames a group's member list carried, of members without a group nickname: a large
    // group's members are named by their list, not by a look-up each. Asked after every other name.
    std::map<std::string, std::map<std::string, std::string>> listedNicknames;
    int64_t friendsVersion = 0;

    [[nodiscard]] bool loadFriends(std::string_view json);
    [[nodiscard]] bool loadFriends(const JsonDocument& document);
    // Merges the friends of a book loaded from an answer (into an empty one) as loading that answer
    // here would; a first list lands whole.
    void mergeFriends(TitleBook&& delta);
    [[nodiscard]] bool loadUser(std::string_view json);
    [[nodiscard]] bool loadGroups(std::string_view json);
    [[nodiscard]] bool loadChannels(std::string_view json);
    [[nodiscard]] bool loadGroupMembers(const std::string& groupId, std::string_view json);

    [[nodiscard]] std::string peerOf(const std::string& convId) const;
    [[nodiscard]] std::string remarkOf(const std::string& userId) const;
    [[nodiscard]] std::string groupNicknameOf(const std::string& groupId, const std::string& userId) const;
    // Remark, else group nickname, else nickname.
    [[nodiscard]] std::string memberName(const std::string& groupId, const std::string& userId) const;
    // Group nickname, else nickname, else the nickname the group's member list carried.
    [[nodiscard]] std::string memberNameNoRemark(const std::string& groupId, const std::string& userId) const;
    [[nodiscard]] std::string convTitle(const std::string& convId) const;

    // Users (and peers) whose names still have to be fetched; sorted, each once.
    [[nodiscard]] std::vector<std::string> unnamedMembers(const std::string& groupId,
                                                          const std::vector<std::string>& userIds) const;
    [[nodiscard]] std::vector<std::string> unnamedPeers(const std::vector<std::string>& convIds) const;

    [[nodiscard]] std::vector<std::pair<std::string, std::string>> groupsByName() const;
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> channelsByName() const;

    void clear();

private:
    bool loadNamedList(std::string_view json, const std::string& listKey, const std::string& idPrefix,
                       std::map<std::string, std::string>& titles, std::vector<std::string>& order);
};

}  // namespace pellumo
