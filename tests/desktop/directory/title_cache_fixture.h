// A TitleCache on the local peer, with the server lists most title tests start from.
#pragma once

#include <QSignalSpy>

#include <memory>

#include "desktop/directory/title_cache.h"
#include "tests/desktop/directory/directory_test_support.h"

namespace pellumo::desktop::testing {

// Signed in as 100; friends 200 (remark, avatar "0") and 201; group g_1 with a grid and g_42 keyed by
// its number; channel c_7.
inline const QByteArray kFriends =
    R"({"friends":[)"
    R"({"friend_id":"200","remark":"Bobby","nickname":"Bob","avatar_file_id":"0","initial":"B","pinyin":"bob","version":5},)"
    R"({"friend_id":"201","remark":"","nickname":"Carol","avatar_file_id":"fc","initial":"C","pinyin":"carol","star":true,"tags":["work"],"version":"7"}]})";
// User 300 comes as a number with picture 0 and the third grid member has no user id, so the grid
// of g_1 yields just 200 and 300.
inline const QByteArray kGroups =
    R"({"groups":[{"conv_id":"g_1","name":"Hikers","avatar_file_id":"ga","member_count":3,)"
    R"("grid_members":[{"user_id":"200","avatar_file_id":"x1"},{"user_id":300,"avatar_file_id":0},{"avatar_file_id":"zz"}]},)"
    R"({"id":42,"name":"Chess","member_count":9}]})";
inline const QByteArray kChannels = R"({"channels":[{"conv_id":"c_7","name":"News","avatar_file_id":77}]})";
// Four usable members: 100, 200, 300 and 17, the last with neither role nor name. The zero id and
// the entry without one are skipped.
inline const QByteArray kMembersG1 =
    R"({"members":[{"user_id":"100","role":2,"nickname":"Me"},)"
    R"({"user_id":"200","nickname":"Bob","group_nickname":"B in group"},)"
    R"({"user_id":300,"nickname":"Dan","group_nickname":"Danny"},{"user_id":0},{"nickname":"ghost"},{"user_id":17}]})";

class TitleCacheTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    cache = std::make_unique<TitleCache>(*api, nullptr);
    changes = std::make_unique<QSignalSpy>(cache.get(), &TitleCache::changed);
  }

  void routeLists(const QByteArray& friends = kFriends, const QByteArray& groups = kGroups,
                  const QByteArray& channels = kChannels) {
    peer.route("GET", "/v1/friends", ok(friends));
    peer.route("GET", "/v1/groups/mine", ok(groups));
    peer.route("GET", "/v1/channels/mine", ok(channels));
  }

  // Signs in as 100 and applies the three lists of one refresh.
  void loadLists() {
    // Puts the default answers back, so a test that wants other lists routes them after this call.
    routeLists();
    cache->setMyUserId(QStringLiteral("100"));
    // The reply count runs on through the whole test, so the wait is for a total: with 4 replies
    // already finished, it waits for 7.
    const int before = finishedReplies;
    cache->refresh();
    ASSERT_TRUE(waitReplies(before + 3));
    // Signals and requests of the loading are forgotten, so a test counts from zero.
    changes->clear();
    peer.clearRequests();
  }

  void loadMembers(const QString& convId, const QByteArray& members) {
    // Dropping the two-character prefix turns g_1 into /v1/groups/1/members.
    peer.route("GET", "/v1/groups/" + convId.mid(2).toUtf8() + "/members", ok(members));
    const int before = finishedReplies;
    // A group's list is asked for once per refresh, so a second load of the same group needs a
    // refresh or clear between.
    cache->ensureGroupMembers(convId);
    ASSERT_TRUE(waitReplies(before + 1));
  }

  std::unique_ptr<TitleCache> cache;
  std::unique_ptr<QSignalSpy> changes;
};

}  // namespace pellumo::desktop::testing
