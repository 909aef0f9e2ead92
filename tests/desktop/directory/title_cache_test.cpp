/*
 * Tests what TitleCache answers from the state it holds: titles, member names, avatars, roles and
 * member ids, and above all which source wins when several know the same user. The tests start
 * from the fixture's friend, group and channel lists; member lists, user records and channel
 * profiles are fetched on top where needed, with a wait for the reply before the lookup. Local
 * setters feed the same lookups without the server. The changes spy starts from zero after
 * loadLists(), so its size tells which later calls signal.
 */
#include "desktop/directory/title_cache.h"

#include "tests/desktop/directory/title_cache_fixture.h"

namespace pellumo::desktop::testing {
namespace {

using TitleCacheLookups = TitleCacheTest;

TEST_F(TitleCacheLookups, ConvTitleFollowsItsOrderOfSources) {
  loadLists();
  cache->setSelfTitle(QStringLiteral("File helper"));
  // This id does not fit in 32 bits, so the lookups below also need ids to be handled at full
  // length.
  cache->setUserSummary(QStringLiteral("9000000000000"), QStringLiteral("Coin assistant"));

  struct Case {
    const char* convId;
    const char* title;
  };
  // The own id is 100 and may stand on either side of a one-to-one id. For s_100_200 the other
  // side is 200, whose remark Bobby is not empty, so the nickname Bob is not reached. Unknown and
  // malformed ids give an empty title.
  const Case cases[] = {
      {"s_100_100", "File helper"},                 // the chat with oneself
      {"s_100_9000000000000", "Coin assistant"},    // local names win
      {"s_9000000000000_100", "Coin assistant"},
      {"s_100_200", "Bobby"},                       // friend remark before nickname
      {"s_100_201", "Carol"},                       // empty remark: nickname
      {"s_200_201", ""},                            // not our chat
      {"g_1", "Hikers"},
      {"g_42", "Chess"},                            // keyed by the bare id
      {"c_7", "News"},
      {"g_999", ""},
      {"", ""},
      {"garbage", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cache->convTitle(QString::fromUtf8(c.convId)), QString::fromUtf8(c.title)) << c.convId;
  }
  EXPECT_TRUE(changes->size() >= 2);  // the two setters
}

TEST_F(TitleCacheLookups, SelfChatWithoutSelfTitleIsEmpty) {
  loadLists();
  EXPECT_EQ(cache->convTitle(QStringLiteral("s_100_100")), QString());
}

TEST_F(TitleCacheLookups, CoinAssistantNameWinsOverItsNickname) {
  loadLists();
  peer.route("GET", "/v1/users/9000000000000", ok(R"({"id":"9000000000000","nickname":"Bank bot"})"));
  const int before = finishedReplies;
  // The server's nickname is loaded and checked first, so the local name set afterwards has
  // something to win over.
  cache->ensureUsers({"9000000000000"});
  ASSERT_TRUE(waitReplies(before + 1));
  EXPECT_EQ(cache->convTitle(QStringLiteral("s_100_9000000000000")), QStringLiteral("Bank bot"));
  cache->setUserSummary(QStringLiteral("9000000000000"), QStringLiteral("Coin assistant"));
  EXPECT_EQ(cache->convTitle(QStringLiteral("s_100_9000000000000")), QStringLiteral("Coin assistant"));
  // The grid of g_1 holds only 200 and 300 and no member list is loaded, so the local name applies
  // in a group without any tie to it.
  EXPECT_EQ(cache->memberName(QStringLiteral("g_1"), QStringLiteral("9000000000000")), QStringLiteral("Coin assistant"));
}

TEST_F(TitleCacheLookups, MemberNamesPreferRemarkThenGroupNicknameThenNickname) {
  loadLists();
  loadMembers(QStringLiteral("g_1"), kMembersG1);
  const QString group = QStringLiteral("g_1");
  // User 200 has all three names: remark Bobby, group nickname "B in group" and nickname Bob.
  // memberName() stops at the first, memberNameNoRemark() at the second.
  EXPECT_EQ(cache->memberName(group, QStringLiteral("200")), QStringLiteral("Bobby"));
  EXPECT_EQ(cache->memberNameNoRemark(group, QStringLiteral("200")), QStringLiteral("B in group"));
  EXPECT_EQ(cache->memberName(group, QStringLiteral("300")), QStringLiteral("Danny"));
  // Member lists carry group nicknames only; a plain nickname comes from the user's own record.
  EXPECT_EQ(cache->memberName(QStringLiteral("g_42"), QStringLiteral("300")), QString());
  // The name comes from the friend list: 201 has an empty remark, so the nickname is used.
  EXPECT_EQ(cache->memberName(group, QStringLiteral("201")), QStringLiteral("Carol"));
  // An id no source knows gives an empty string, not the id itself, so callers have to handle a
  // missing name.
  EXPECT_EQ(cache->memberName(group, QStringLiteral("555")), QString());
  EXPECT_EQ(cache->remark(QStringLiteral("200")), QStringLiteral("Bobby"));
  EXPECT_EQ(cache->remark(QStringLiteral("201")), QString());
}

TEST_F(TitleCacheLookups, FriendAvatarZeroIsEmptyAndHidesOtherSources) {
  loadLists();
  // A user record for friend 200 carries an avatar; the friend entry still decides.
  peer.route("GET", "/v1/users/200", ok(R"({"id":"200","nickname":"Bob","avatar_file_id":"u200"})"));
  const int before = finishedReplies;
  cache->ensureUsers({"200"});
  ASSERT_TRUE(waitReplies(before + 1));
  // The friend entry's "0" counts as no avatar and ends the search: neither u200 from the user
  // record nor x1 from the grid of g_1 comes through.
  EXPECT_EQ(cache->userAvatarFileId(QStringLiteral("200")), QString());
  EXPECT_EQ(cache->userAvatarFileId(QStringLiteral("201")), QStringLiteral("fc"));
  // 300 is known only from the grid of g_1, whose avatar came as the number 0.
  EXPECT_EQ(cache->userAvatarFileId(QStringLiteral("300")), QString());
  EXPECT_EQ(cache->userAvatarFileId(QStringLiteral("404")), QString());
}

TEST_F(TitleCacheLookups, AvatarFileIdOfConversations) {
  loadLists();
  cache->setMySummary(QStringLiteral("mine"));
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("g_1")), QStringLiteral("ga"));
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("c_7")), QStringLiteral("77"));
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("s_100_201")), QStringLiteral("fc"));
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("201")), QString());  // bare user ids are not conversations
  // The chat with oneself stays without an avatar although the own one is set; that one is found
  // by user id, as the next check shows.
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("s_100_100")), QString());
  EXPECT_EQ(cache->userAvatarFileId(QStringLiteral("100")), QStringLiteral("mine"));
  EXPECT_EQ(changes->size(), 0);  // setMySummary is silent
}

TEST_F(TitleCacheLookups, GridMemberAvatarReportsFoundEntriesEvenWhenEmpty) {
  loadLists();
  QString fileId = QStringLiteral("untouched");
  EXPECT_TRUE(cache->gridMemberAvatar(QStringLiteral("g_1"), QStringLiteral("200"), &fileId));
  EXPECT_EQ(fileId, QStringLiteral("x1"));
  // fileId still holds x1 from the call before, so finding it empty afterwards proves that the
  // entry's empty avatar was written to it.
  EXPECT_TRUE(cache->gridMemberAvatar(QStringLiteral("g_1"), QStringLiteral("300"), &fileId));
  EXPECT_EQ(fileId, QString());
  // The output pointer may be null when a caller only wants to know whether the member is in the
  // grid.
  EXPECT_TRUE(cache->gridMemberAvatar(QStringLiteral("g_1"), QStringLiteral("300"), nullptr));
  // User 201 has the avatar fc as a friend, but this lookup reads only the group's own grid and
  // does not fall back on other sources.
  EXPECT_FALSE(cache->gridMemberAvatar(QStringLiteral("g_1"), QStringLiteral("201"), &fileId));
  EXPECT_FALSE(cache->gridMemberAvatar(QStringLiteral("g_42"), QStringLiteral("200"), &fileId));
}

TEST_F(TitleCacheLookups, GroupMemberIdsTakeTheGridElseTheFirstNineMembers) {
  loadLists();
  QByteArray members = R"({"members":[)";
  // Ids 501 to 520 are written as JSON numbers, while the cache hands them back as strings. The
  // comma goes in front of each member but the first.
  for (int i = 1; i <= 20; ++i) members += (i > 1 ? "," : "") + QByteArray(R"({"user_id":)") + QByteArray::number(500 + i) + "}";
  members += "]}";
  loadMembers(QStringLiteral("g_42"), members);
  QStringList expected;
  for (int i = 1; i <= 9; ++i) expected << QString::number(500 + i);
  EXPECT_EQ(cache->groupMemberIds(QStringLiteral("g_42")), expected);
  // g_1 has a grid from the group list, so its two members are given without any member list being
  // loaded.
  EXPECT_EQ(cache->groupMemberIds(QStringLiteral("g_1")), (QStringList{"200", "300"}));
  EXPECT_EQ(cache->groupMemberIds(QStringLiteral("g_5")), QStringList());
}

TEST_F(TitleCacheLookups, CachedMemberIdsAndRolesCoverTheWholeList) {
  loadLists();
  EXPECT_EQ(cache->cachedMemberIds(QStringLiteral("g_42")), QStringList());
  EXPECT_EQ(cache->roleOf(QStringLiteral("g_42"), QStringLiteral("501")), 0);  // no list yet
  QByteArray members = R"({"members":[)";
  for (int i = 1; i <= 20; ++i) {
    // Member 520 gets role 2 and 512 role 1. Both stand beyond the ninth place, so their roles can
    // only be found in the whole list.
    members += (i > 1 ? "," : "") + QByteArray(R"({"user_id":)") + QByteArray::number(500 + i) + R"(,"role":)" +
               QByteArray::number(i == 20 ? 2 : (i == 12 ? 1 : 0)) + "}";
  }
  members += "]}";
  loadMembers(QStringLiteral("g_42"), members);
  const QStringList all = cache->cachedMemberIds(QStringLiteral("g_42"));
  ASSERT_EQ(all.size(), 20);  // the grid's nine are not the whole list
  EXPECT_EQ(all.first(), QStringLiteral("501"));
  EXPECT_EQ(all.last(), QStringLiteral("520"));
  EXPECT_EQ(cache->roleOf(QStringLiteral("g_42"), QStringLiteral("520")), 2);
  EXPECT_EQ(cache->roleOf(QStringLiteral("g_42"), QStringLiteral("512")), 1);
  EXPECT_EQ(cache->roleOf(QStringLiteral("g_42"), QStringLiteral("501")), 0);
  // 0 is also the answer for someone not in the list and for a group whose list is not loaded, so
  // it does not prove membership.
  EXPECT_EQ(cache->roleOf(QStringLiteral("g_42"), QStringLiteral("999")), 0);
  EXPECT_EQ(cache->roleOf(QStringLiteral("g_42"), QString()), 0);
}

TEST_F(TitleCacheLookups, MemberRoleIsTheSignedInUsersOwn) {
  loadLists();
  EXPECT_EQ(cache->memberRole(QStringLiteral("g_1")), 0);  // no list yet
  loadMembers(QStringLiteral("g_1"), kMembersG1);
  // The role is that of user 100, looked up in the loaded list.
  EXPECT_EQ(cache->memberRole(QStringLiteral("g_1")), 2);
  // This list has only user 200, with role 2. The signed-in user is not in it, so the answer is 0
  // and not someone else's role.
  loadMembers(QStringLiteral("g_42"), R"({"members":[{"user_id":"200","role":2}]})");
  EXPECT_EQ(cache->memberRole(QStringLiteral("g_42")), 0);
}

TEST_F(TitleCacheLookups, AddUnknownUserStoresStrangersOnce) {
  loadLists();
  // All three calls are ignored without a signal: the first names a friend, the second has no id,
  // the third no avatar. The third must not leave 600 behind as a known user.
  cache->addUnknownUser(QStringLiteral("201"), QStringLiteral("other"));  // a friend
  cache->addUnknownUser(QString(), QStringLiteral("f"));
  cache->addUnknownUser(QStringLiteral("600"), QString());
  EXPECT_EQ(changes->size(), 0);
  EXPECT_FALSE(cache->knowsUser(QStringLiteral("600")));

  cache->addUnknownUser(QStringLiteral("600"), QStringLiteral("a600"));
  EXPECT_EQ(changes->size(), 1);
  // The first avatar stays: a second call for the same id neither replaces a600 nor signals.
  cache->addUnknownUser(QStringLiteral("600"), QStringLiteral("b600"));
  EXPECT_EQ(changes->size(), 1);
  EXPECT_TRUE(cache->knowsUser(QStringLiteral("600")));
  EXPECT_TRUE(cache->knowsUser(QStringLiteral("201")));
  EXPECT_EQ(cache->userAvatarFileId(QStringLiteral("600")), QStringLiteral("a600"));
  EXPECT_EQ(cache->userAvatarFileId(QStringLiteral("201")), QStringLiteral("fc"));
}

TEST_F(TitleCacheLookups, ClearKeepsLocalNamesButForgetsTheBook) {
  loadLists();
  cache->setSelfTitle(QStringLiteral("File helper"));
  cache->setUserSummary(QStringLiteral("9000000000000"), QStringLiteral("Coin assistant"));
  // Both setters have signalled by now, so the spy is emptied to count the signal of clear()
  // alone.
  changes->clear();
  cache->clear();
  EXPECT_EQ(changes->size(), 1);
  EXPECT_TRUE(cache->titleBook().selfId.empty());
  // Back at 0, the next friend fetch asks for the whole list, not for changes to a list that is
  // gone.
  EXPECT_EQ(cache->titleBook().friendsVersion, 0);
  // selfId is empty by now, yet both local names are still found, so they do not depend on the
  // cache knowing its own user id.
  EXPECT_EQ(cache->convTitle(QStringLiteral("s_100_100")), QStringLiteral("File helper"));
  EXPECT_EQ(cache->convTitle(QStringLiteral("s_100_9000000000000")), QStringLiteral("Coin assistant"));
  EXPECT_EQ(cache->convTitle(QStringLiteral("g_1")), QString());
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("g_1")), QString());
  EXPECT_FALSE(cache->knowsUser(QStringLiteral("201")));
}

TEST_F(TitleCacheLookups, ChannelEntriesUseProfileNamesAndResort) {
  routeLists(kFriends, kGroups,
             R"({"channels":[{"conv_id":"c_7","name":"News"},{"conv_id":"c_8","name":"Art"},{"conv_id":"c_9","name":""}]})");
  cache->setMyUserId(QStringLiteral("100"));
  int before = finishedReplies;
  cache->refresh();
  // refresh() fetches three lists, friends, groups and channels, with one reply each.
  ASSERT_TRUE(waitReplies(before + 3));
  using Entries = TitleCache::TitleEntries;
  // Sorted by name, except that the channel without a name goes last, where a plain string
  // comparison would put it first.
  EXPECT_EQ(cache->channelEntries(), (Entries{{"c_8", "Art"}, {"c_7", "News"}, {"c_9", ""}}));

  peer.route("GET", "/v1/channels/7", ok(R"({"conv_id":"c_7","name":"Ant farm"})"));
  before = finishedReplies;
  cache->refreshChannelProfile(QStringLiteral("c_7"));
  ASSERT_TRUE(waitReplies(before + 1));
  // "Ant farm" sorts before "Art", so c_7 moves to the top: the order follows the profile's name,
  // not the one from the channel list.
  EXPECT_EQ(cache->channelEntries(), (Entries{{"c_7", "Ant farm"}, {"c_8", "Art"}, {"c_9", ""}}));
  EXPECT_EQ(cache->convTitle(QStringLiteral("c_7")), QStringLiteral("Ant farm"));
}

}  // namespace
}  // namespace pellumo::desktop::testing
