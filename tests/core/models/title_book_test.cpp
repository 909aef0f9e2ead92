/*
 * Feeds TitleBook with JSON answers about friends, groups, channels, group members and users, and
 * checks the names it then gives to conversations and people. The tests build their own books, so
 * no state passes from one to another. Data goes in through the load calls, or in one test
 * straight into the public maps, and comes out through look-ups such as convTitle and memberName.
 * Conversation ids carry their kind as a prefix: g_ for groups, c_ for channels, and s_ followed
 * by two user ids, of which selfId tells the book which one is the peer.
 */
#include "core/models/title_book.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace pellumo {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Ids = std::vector<std::string>;

// Pastes the items unchecked between the list's brackets, so the caller supplies the commas, and
// an empty string gives a valid empty list.
std::string friends(const std::string& items) {
    return R"({"friends":[)" + items + "]}";
}

// A refused text must leave the book as it was. One good entry of each kind is loaded first, so
// that a loader which clears its data before finding the error would be caught.
TEST(TitleBook, LoadersRejectTextsWithoutTheirList) {
    TitleBook book;
    book.selfId = "1";
    ASSERT_TRUE(book.loadFriends(friends(R"({"friend_id":"2","remark":"Bo","version":3})")));
    ASSERT_TRUE(book.loadGroups(R"({"groups":[{"id":5,"name":"G"}]})"));
    ASSERT_TRUE(book.loadChannels(R"({"channels":[{"id":6,"name":"C"}]})"));
    const TitleBook before = book;
    // The last two texts are valid JSON with the right keys but no array behind them, so finding
    // the key is not enough for a loader to accept the answer.
    const char* bad[] = {"", "not json", "[]", "{}", R"({"friends":{},"groups":{},"channels":{},"members":{}})",
                         R"({"friends":null,"groups":"x","channels":1,"members":true})"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(book.loadFriends(text));
        EXPECT_FALSE(book.loadGroups(text));
        EXPECT_FALSE(book.loadChannels(text));
        // g_5 is a well-formed group id, which leaves the text as the only reason for this
        // refusal.
        EXPECT_FALSE(book.loadGroupMembers("g_5", text));
    }
    EXPECT_EQ(book.friendEntries, before.friendEntries);
    EXPECT_EQ(book.groupOrder, before.groupOrder);
    EXPECT_EQ(book.channelOrder, before.channelOrder);
    EXPECT_EQ(book.groupNicknames, before.groupNicknames);
    EXPECT_EQ(book.friendsVersion, 3);
}

// An item is applied when its version is equal to or higher than the stored one, and skipped when
// it is lower. friendsVersion keeps the highest version seen.
TEST(TitleBook, FriendItemsMergeByVersion) {
    TitleBook book;
    ASSERT_TRUE(book.loadFriends(friends(R"({"friend_id":"2","remark":"Seven","nickname":"n7","version":7})")));
    // Version 5 is below the stored 7, so the whole item is ignored, nickname included. The call
    // still returns true, because the list itself was readable.
    ASSERT_TRUE(book.loadFriends(friends(R"({"friend_id":"2","remark":"Five","nickname":"n5","version":5})")));
    EXPECT_EQ(book.remarkOf("2"), "Seven");
    EXPECT_EQ(book.nicknames.at("2"), "n7");
    EXPECT_EQ(book.friendsVersion, 7);
    // An equal version is applied again, so the comparison must skip strictly older items only.
    ASSERT_TRUE(book.loadFriends(friends(R"({"friend_id":"2","remark":"Again","version":7})")));
    EXPECT_EQ(book.remarkOf("2"), "Again");
    EXPECT_EQ(book.nicknames.at("2"), "n7");  // empty nickname leaves the stored one
    ASSERT_TRUE(book.loadFriends(friends(R"({"friend_id":"2","version":8})")));
    EXPECT_EQ(book.remarkOf("2"), "");  // a missing remark clears the earlier one
    EXPECT_EQ(book.friendEntries.at("2").version, 8);
}

// A deleted item removes the remark and ignores the one it carries, yet its nickname is stored and
// its version counts. The nickname is still needed to name the person in groups and old chats.
TEST(TitleBook, DeletedFriendLosesRemarkButKeepsNickname) {
    TitleBook book;
    ASSERT_TRUE(book.loadFriends(friends(R"({"friend_id":"3","remark":"R","nickname":"old","version":1})")));
    ASSERT_TRUE(book.loadFriends(
        friends(R"({"friend_id":"3","remark":"ignored","nickname":"new","deleted":true,"version":9})")));
    EXPECT_EQ(book.remarkOf("3"), "");
    EXPECT_EQ(book.nicknames.at("3"), "new");
    EXPECT_EQ(book.friendsVersion, 9);
}

// A version may be a JSON number or a string holding a whole integer; the other forms listed here
// read as 0. The numeric friend_id 123 also shows that ids are stored as text, under the key
// "123".
TEST(TitleBook, FriendVersionAndIdReading) {
    // Each pair holds the raw JSON of the version and the number it reads as. The twenty-digit
    // string is beyond the int64_t range and gives 0 instead of being cut to the largest value.
    const std::pair<const char*, int64_t> versions[] = {
        {R"("12")", 12}, {R"("12a")", 0}, {R"("+12")", 0}, {R"("")", 0}, {R"("99999999999999999999")", 0},
        {"12", 12},      {"true", 0},     {R"("-4")", -4},
    };
    for (const auto& [v, want] : versions) {
        SCOPED_TRACE(v);
        TitleBook book;
        ASSERT_TRUE(book.loadFriends(friends(std::string(R"({"friend_id":123,"remark":"x","version":)") + v + "}")));
        // The entry exists even for "-4": it is created at version 0 first, and since -4 is older
        // than 0 the item is then skipped, which leaves version 0 and an empty remark.
        ASSERT_EQ(book.friendEntries.count("123"), 1u);
        EXPECT_EQ(book.friendEntries.at("123").version, want < 0 ? 0 : want);
        EXPECT_EQ(book.friendsVersion, want < 0 ? 0 : want);
        EXPECT_EQ(book.remarkOf("123"), want < 0 ? "" : "x");  // an item older than the new entry is skipped
    }
}

// Items with a missing, empty or boolean id, and the bare string "x", are dropped one by one
// without failing the answer. Their versions 50, 60 and 70 must not raise friendsVersion, or it
// would end above the 2 of the only entry stored.
TEST(TitleBook, FriendItemsWithoutIdAreSkipped) {
    TitleBook book;
    ASSERT_TRUE(book.loadFriends(friends(R"({"remark":"a","version":50},{"friend_id":"","version":60},)"
                                         R"({"friend_id":true,"version":70},"x",{"friend_id":"4","version":2})")));
    EXPECT_EQ(book.friendEntries.size(), 1u);
    EXPECT_EQ(book.friendsVersion, 2);
    // An empty list is a valid answer, unlike a missing one.
    ASSERT_TRUE(book.loadFriends(friends("")));
}

// A user counts as known once loadUser has accepted an answer for the id, even if that answer
// brought no nickname. Without this rule the same nameless user would be reported as unnamed again
// after each look-up.
TEST(TitleBook, LoadUserMakesTheUserKnown) {
    TitleBook book;
    book.selfId = "1";
    EXPECT_FALSE(book.loadUser("[]"));
    EXPECT_FALSE(book.loadUser(R"({"id":""})"));
    EXPECT_FALSE(book.loadUser(R"({"nickname":"x"})"));
    EXPECT_EQ(book.unnamedPeers({"s_1_77"}), Ids{"77"});
    EXPECT_EQ(book.unnamedMembers("g_1", {"77"}), Ids{"77"});
    // The numeric id 77 is recorded as "77" with an empty nickname: both unnamed lists drop the
    // user, while memberName still has nothing to show.
    ASSERT_TRUE(book.loadUser(R"({"id":77})"));
    EXPECT_TRUE(book.unnamedPeers({"s_1_77"}).empty());
    EXPECT_TRUE(book.unnamedMembers("g_1", {"77"}).empty());
    EXPECT_EQ(book.memberName("g_1", "77"), "");
    ASSERT_TRUE(book.loadUser(R"({"id":"77","nickname":"Mia"})"));
    EXPECT_EQ(book.convTitle("s_1_77"), "Mia");
}

// A group's id is its conv_id if it has one, otherwise "g_" plus its id. Its title is
// my_group_remark unless that is missing or empty, and then its name.
TEST(TitleBook, GroupListsAndTitles) {
    TitleBook book;
    // Traced by item: 42 becomes g_42 titled "Mine", conv_id g_7 wins over id 8, and the items
    // with no id or an empty one are dropped. Id 3 is kept without a name. Id 9 comes twice and
    // stays twice in groupOrder, while its title is taken from the later item.
    ASSERT_TRUE(book.loadGroups(
        R"({"groups":[{"id":42,"name":"Plain","my_group_remark":"Mine"},{"conv_id":"g_7","id":8,"name":"Seven"},)"
        R"({"id":"9","name":"Nine","my_group_remark":""},{"name":"no id"},{"id":""},{"id":3},{"id":9,"name":"Nine again"}]})"));
    EXPECT_EQ(book.groupOrder, (Ids{"g_42", "g_7", "g_9", "g_3", "g_9"}));
    EXPECT_EQ(book.convTitle("g_42"), "Mine");
    EXPECT_EQ(book.convTitle("g_7"), "Seven");
    EXPECT_EQ(book.convTitle("g_8"), "");
    EXPECT_EQ(book.convTitle("g_9"), "Nine again");
    // A group without a name still gets an entry, with an empty title, so being known and having a
    // title are separate facts.
    EXPECT_EQ(book.groupTitles.count("g_3"), 1u);

    // A new list replaces groupOrder but only adds to or overwrites groupTitles. That is why
    // groupsByName shows g_7 alone while g_42 can still be titled.
    ASSERT_TRUE(book.loadGroups(R"({"groups":[{"id":7,"name":"Seven v2"}]})"));
    EXPECT_EQ(book.groupsByName(), (Pairs{{"g_7", "Seven v2"}}));
    EXPECT_EQ(book.convTitle("g_42"), "Mine");  // left the list, keeps its title

    // An object in place of the list is refused and keeps the old order, whereas an empty array is
    // accepted and clears it.
    EXPECT_FALSE(book.loadGroups(R"({"groups":{}})"));
    EXPECT_EQ(book.groupOrder, Ids{"g_7"});
    ASSERT_TRUE(book.loadGroups(R"({"groups":[]})"));
    EXPECT_TRUE(book.groupOrder.empty());
}

// The bare id 5 becomes c_5 here, so a channel and a group with the same number do not share a
// title.
TEST(TitleBook, ChannelsUseTheirOwnPrefix) {
    TitleBook book;
    ASSERT_TRUE(book.loadChannels(R"({"channels":[{"id":5,"name":"News"},{"conv_id":"c_6","name":"Six"}]})"));
    EXPECT_EQ(book.convTitle("c_5"), "News");
    EXPECT_EQ(book.convTitle("g_5"), "");
    EXPECT_EQ(book.channelsByName(), (Pairs{{"c_5", "News"}, {"c_6", "Six"}}));
}

// Named groups come first, ordered by the bytes of the name and then by id, and groups without a
// name go to the end. Id 0 is a real id and is listed as g_0.
TEST(TitleBook, ListsByNameOrder) {
    TitleBook book;
    ASSERT_TRUE(book.loadGroups(
        R"({"groups":[{"id":3,"name":"b"},{"id":1,"name":""},{"id":2,"name":"a"},{"id":5,"name":"Zeta"},)"
        R"({"id":6,"name":"alpha"},{"id":7,"name":"\u5f20"},{"id":11,"name":"b"},{"id":0}]})"));
    EXPECT_EQ(book.groupsByName(), (Pairs{{"g_5", "Zeta"},
                                          {"g_2", "a"},
                                          {"g_6", "alpha"},
                                          {"g_11", "b"},
                                          {"g_3", "b"},
                                          {"g_7", "\xe5\xbc\xa0"},
                                          {"g_0", ""},
                                          {"g_1", ""}}));
}

// Each accepted member list replaces what the group had before. Only non-empty group nicknames are
// kept in groupNicknames.
TEST(TitleBook, GroupMembersReplaceTheGroupsNicknames) {
    TitleBook book;
    // User 2 appears twice and the later "Deux" wins. User 3 has an empty group nickname and user
    // 4 only a plain one, so neither gets an entry, and the item without a user_id is dropped.
    ASSERT_TRUE(book.loadGroupMembers(
        "g_1", R"({"members":[{"user_id":2,"group_nickname":"Two"},{"user_id":"3","group_nickname":""},)"
               R"({"user_id":"4","nickname":"plain"},{"group_nickname":"nobody"},{"user_id":"2","group_nickname":"Deux"}]})"));
    EXPECT_EQ(book.groupNicknames.at("g_1"), (std::map<std::string, std::string>{{"2", "Deux"}}));
    EXPECT_EQ(book.groupNicknameOf("g_1", "2"), "Deux");
    EXPECT_EQ(book.groupNicknameOf("g_1", "4"), "");
    EXPECT_EQ(book.groupNicknameOf("g_2", "2"), "");

    // These lists are readable, so the ids alone cause the refusal: a channel, a bare "g" without
    // a number, and a one-to-one chat. The size check shows that none of them left an entry
    // behind.
    EXPECT_FALSE(book.loadGroupMembers("c_1", R"({"members":[{"user_id":2,"group_nickname":"x"}]})"));
    EXPECT_FALSE(book.loadGroupMembers("g", R"({"members":[]})"));
    EXPECT_FALSE(book.loadGroupMembers("s_1_2", R"({"members":[]})"));
    EXPECT_EQ(book.groupNicknames.size(), 1u);

    // An empty list is accepted and removes the earlier nicknames of the group.
    ASSERT_TRUE(book.loadGroupMembers("g_1", R"({"members":[]})"));
    EXPECT_EQ(book.groupNicknameOf("g_1", "2"), "");
}

// The own nicknames a member list carries name the members without a group nickname, after every
// other name, and need no look-up; a new list replaces them.
TEST(TitleBook, MemberListNicknamesNameMembersLast) {
    TitleBook book;
    // Written straight into the maps, so that users 5 and 6 already have a looked-up nickname and
    // a remark for the listed nicknames to lose against.
    book.nicknames["5"] = "Looked up";
    book.friendEntries["6"] = FriendEntry{"Remark", 1};
    ASSERT_TRUE(book.loadGroupMembers(
        "g_1", R"({"members":[{"user_id":"2","group_nickname":"Group two","nickname":"own two"},)"
               R"({"user_id":"3","nickname":"Three"},{"user_id":"4"},{"user_id":"5","nickname":"listed five"},)"
               R"({"user_id":"6","nickname":"listed six"},{"nickname":"nobody"}]})"));
    EXPECT_EQ(book.memberName("g_1", "2"), "Group two");
    EXPECT_EQ(book.memberName("g_1", "3"), "Three");
    EXPECT_EQ(book.memberNameNoRemark("g_1", "3"), "Three");
    EXPECT_EQ(book.memberName("g_1", "4"), "");
    EXPECT_EQ(book.memberName("g_1", "5"), "Looked up");
    EXPECT_EQ(book.memberName("g_1", "6"), "Remark");
    EXPECT_EQ(book.memberName("g_2", "3"), "") << "a list names members of its own group only";
    EXPECT_EQ(book.groupNicknameOf("g_1", "3"), "");
    // User 3 counts as named through the listed nickname. User 4 is on the list without any name
    // and user 7 is not on it at all, so both still need a look-up.
    EXPECT_EQ(book.unnamedMembers("g_1", {"2", "3", "4", "7"}), (std::vector<std::string>{"4", "7"}));

    // The new list has user 3 without a nickname, so "Three" from the earlier list must not
    // linger.
    ASSERT_TRUE(book.loadGroupMembers("g_1", R"({"members":[{"user_id":"3"}]})"));
    EXPECT_EQ(book.memberName("g_1", "3"), "");
    book.clear();
    EXPECT_TRUE(book.listedNicknames.empty());
}

// In a group the remark comes first, then the group nickname, then the user's own nickname.
// memberNameNoRemark follows the same order without the first step, so a person with only a remark
// has no name there.
TEST(TitleBook, NamePrecedence) {
    // remark, groupNick and nick are the inputs, with an empty string for a name that is not set;
    // member and noRemark are the results expected of the two look-ups.
    struct Case {
        const char* name;
        const char* remark;
        const char* groupNick;
        const char* nick;
        const char* member;
        const char* noRemark;
    };
    const Case cases[] = {
        {"all three", "Rem", "GNick", "Nick", "Rem", "GNick"},
        {"no remark", "", "GNick", "Nick", "GNick", "GNick"},
        {"nickname only", "", "", "Nick", "Nick", "Nick"},
        {"remark only", "Rem", "", "", "Rem", ""},
        {"nothing", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TitleBook book;
        book.selfId = "1";
        // The case texts are pasted into the JSON without escaping, so a new case must not contain
        // quotes or backslashes.
        ASSERT_TRUE(book.loadFriends(friends(std::string(R"({"friend_id":"2","version":1,"remark":")") + c.remark +
                                             R"(","nickname":")" + c.nick + R"("})")));
        ASSERT_TRUE(book.loadGroupMembers(
            "g_1", std::string(R"({"members":[{"user_id":"2","group_nickname":")") + c.groupNick + R"("}]})"));
        EXPECT_EQ(book.memberName("g_1", "2"), c.member);
        EXPECT_EQ(book.memberNameNoRemark("g_1", "2"), c.noRemark);
        // A one-to-one chat has no group nicknames: remark, else nickname.
        EXPECT_EQ(book.convTitle("s_1_2"), *c.remark ? c.remark : c.nick);
    }
}

// Once the deletion clears the remark, the next name in the order takes over: the group nickname
// in g_1, and the own nickname in g_9, for which no member list was loaded.
TEST(TitleBook, DeletedFriendFallsBackToGroupNickname) {
    TitleBook book;
    ASSERT_TRUE(book.loadFriends(friends(R"({"friend_id":"2","remark":"Rem","nickname":"Nick","version":1})")));
    ASSERT_TRUE(book.loadGroupMembers("g_1", R"({"members":[{"user_id":"2","group_nickname":"GN"}]})"));
    ASSERT_TRUE(book.loadFriends(friends(R"({"friend_id":"2","deleted":true,"version":2})")));
    EXPECT_EQ(book.memberName("g_1", "2"), "GN");
    EXPECT_EQ(book.memberName("g_9", "2"), "Nick");
}

TEST(TitleBook, ConvTitlePrecedence) {
    TitleBook book;
    book.selfId = "1";
    ASSERT_TRUE(book.loadGroups(R"({"groups":[{"id":5,"name":""}]})"));
    // The second channel claims the id g_5, which is already a group with an empty title. The
    // group must win because it is known, not because it has a title, so "shadow" never shows.
    ASSERT_TRUE(book.loadChannels(R"({"channels":[{"id":6,"name":"Chan"},{"conv_id":"g_5","name":"shadow"}]})"));
    ASSERT_TRUE(book.loadUser(R"({"id":"1","nickname":"Me"})"));
    ASSERT_TRUE(book.loadUser(R"({"id":"2","nickname":"Two"})"));
    EXPECT_EQ(book.convTitle("g_5"), "");  // a known group with an empty title stays empty
    EXPECT_EQ(book.convTitle("c_6"), "Chan");
    EXPECT_EQ(book.convTitle("s_1_2"), "Two");
    EXPECT_EQ(book.convTitle("s_1_1"), "");  // chat with oneself: the owner names it
    EXPECT_EQ(book.convTitle("s_2_3"), "");  // not our chat
    EXPECT_EQ(book.convTitle("x_1"), "");
    EXPECT_EQ(book.peerOf("s_1_2"), "2");
}

// Unnamed ids come back without duplicates and sorted as text. For peers, group and channel ids, a
// chat with oneself and a chat between two other users are ignored.
TEST(TitleBook, UnnamedMembersAndPeers) {
    TitleBook book;
    book.selfId = "1";
    ASSERT_TRUE(book.loadFriends(friends(R"({"friend_id":"3","remark":"R3","version":1},)"
                                         R"({"friend_id":"4","remark":"","version":1})")));
    ASSERT_TRUE(book.loadGroupMembers("g_1", R"({"members":[{"user_id":"5","group_nickname":"G5"}]})"));
    ASSERT_TRUE(book.loadUser(R"({"id":"6","nickname":""})"));
    // 3 has a remark, 5 a group nickname, and 6 was looked up, though with an empty nickname. 4
    // stays because an empty remark names nobody and no nickname was recorded. 9 is given twice
    // but returned once, and 10 precedes 4 in text order.
    EXPECT_EQ(book.unnamedMembers("g_1", {"9", "", "3", "4", "5", "6", "10", "9"}), (Ids{"10", "4", "9"}));
    EXPECT_EQ(book.unnamedMembers("g_2", {"5"}), Ids{"5"});
    // Group nicknames do not name a peer.
    EXPECT_EQ(book.unnamedPeers({"s_1_9", "s_1_9", "g_1", "c_1", "s_1_1", "s_1_3", "s_1_5", "s_1_6", "s_7_8"}),
              (Ids{"5", "9"}));
}

// Puts something into each container checked below, so that one which clear misses would show up
// as not empty.
TEST(TitleBook, ClearReturnsToEmpty) {
    TitleBook book;
    book.selfId = "1";
    ASSERT_TRUE(book.loadFriends(friends(R"({"friend_id":"2","remark":"x","version":4})")));
    ASSERT_TRUE(book.loadGroups(R"({"groups":[{"id":1}]})"));
    ASSERT_TRUE(book.loadChannels(R"({"channels":[{"id":1}]})"));
    ASSERT_TRUE(book.loadGroupMembers("g_1", R"({"members":[{"user_id":"2","group_nickname":"n"}]})"));
    ASSERT_TRUE(book.loadUser(R"({"id":"2"})"));
    // selfId and friendsVersion are reset too, so a book that is used again needs its selfId set
    // anew.
    book.clear();
    EXPECT_EQ(book.selfId, "");
    EXPECT_TRUE(book.friendEntries.empty() && book.nicknames.empty() && book.groupTitles.empty() &&
                book.channelTitles.empty() && book.groupOrder.empty() && book.channelOrder.empty() &&
                book.groupNicknames.empty());
    EXPECT_EQ(book.friendsVersion, 0);
}

// When a key is repeated in one answer the last value counts, and nothing read from an earlier one
// may remain.
TEST(TitleBook, ListsRepeatedInAnAnswerTakeTheLast) {
    TitleBook book;
    ASSERT_TRUE(book.loadGroups(R"({"groups":[{"id":1,"name":"First"}],"groups":[{"id":2,"name":"Last"}]})"));
    EXPECT_EQ(book.groupOrder, Ids{"g_2"});
    ASSERT_TRUE(book.loadChannels(R"({"channels":[{"id":1,"name":"First"}],"channels":[{"id":2,"name":"Last"}]})"));
    EXPECT_EQ(book.channelOrder, Ids{"c_2"});
    // The last value also decides success: a good list followed by an object under the same key is
    // refused.
    EXPECT_FALSE(book.loadGroups(R"({"groups":[{"id":1,"name":"First"}],"groups":{}})"));
    ASSERT_TRUE(book.loadGroupMembers(
        "g_5", R"({"members":[{"user_id":2,"group_nickname":"First"}],"members":[{"user_id":3,"group_nickname":"Last"}]})"));
    EXPECT_EQ(book.groupNicknameOf("g_5", "2"), "");
    EXPECT_EQ(book.groupNicknameOf("g_5", "3"), "Last");
}

// Kilobytes of a line of this process's /proc status ("VmRSS:", "VmHWM:"); -1 when unreadable.
long long statusKb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Searching at position 0 matches the key only at the start of a line. stoll skips the
        // blanks before the number and stops at the unit after it.
        if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size()));
    }
    return -1;
}

// A long list's answer is read without a tree of it (some 15 times the answer's size), nor the list
// held twice: 100,000 groups, a 7 MB answer, stay well under what a tree of them cost.
TEST(TitleBook, ALongGroupListIsReadWithoutATreeOfIt) {
    std::string json = R"({"groups":[)";
    for (int i = 0; i < 100000; ++i) {
        if (i > 0) json += ',';
        json += R"({"conv_id":"g_)" + std::to_string(5000000 + i) + R"(","name":"Group )" + std::to_string(i) +
                R"(","member_count":3})";
    }
    json += "]}";
    std::ofstream clear("/proc/self/clear_refs");
    // On Linux, writing 5 here resets the process's peak resident size to its current size, so
    // VmHWM below reflects the load and not earlier tests.
    clear << "5";
    // Closing flushes the buffered write, so a refusal by the kernel is visible in the stream
    // state tested below.
    clear.close();
    // Read after the JSON text was built, so the text itself is part of the baseline and not of
    // the growth.
    const long long before = statusKb("VmRSS:");
    if (!clear || before < 0) GTEST_SKIP() << "the peak of resident memory cannot be measured here";
    TitleBook book;
    ASSERT_TRUE(book.loadGroups(json));
    EXPECT_EQ(book.groupOrder.size(), 100000u);
    // Both values are in kilobytes, so the limit on growth is 65,536 kB, or 64 MB.
    EXPECT_LT(statusKb("VmHWM:") - before, 64 * 1024);
}

}  // namespace
}  // namespace pellumo
