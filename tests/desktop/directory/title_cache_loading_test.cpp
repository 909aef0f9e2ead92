#include "desktop/directory/title_cache.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <functional>
#include <utility>
#include <vector>

#include "desktop/directory/title_snapshot_state.h"
#include "tests/desktop/directory/title_cache_fixture.h"

namespace pellumo::desktop::testing {
namespace {

using TitleCacheLoading = TitleCacheTest;

// `count` groups g_0, g_1, ... named by `name` (an empty name leaves the group out), each with the
// picture `picture(i)` and one picture member.
QByteArray manyGroups(int count, const std::function<QByteArray(int)>& name,
                      const std::function<QByteArray(int)>& picture = [](int) { return QByteArray("p"); }) {
  QByteArray list = R"({"groups":[)";
  bool first = true;
  for (int i = 0; i < count; ++i) {
    const QByteArray title = name(i);
    if (title.isEmpty()) continue;
    if (!first) list += ',';
    first = false;
    list += R"({"conv_id":"g_)" + QByteArray::number(i) + R"(","name":")" + title + R"(","avatar_file_id":")" +
            picture(i) + R"(","member_count":3,"grid_members":[{"user_id":")" + QByteArray::number(500 + i % 50) +
            R"(","avatar_file_id":"u"}]})";
  }
  return list + "]}";
}

QByteArray groupNumber(int i) { return "Group " + QByteArray::number(i); }

// Runs what the pool threads left for this thread.
void settlePool() {
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::sendPostedEvents();
}

TEST_F(TitleCacheLoading, RefreshAsksForTheFriendDeltaAndBothLists) {
  routeLists();
  cache->refresh();
  ASSERT_TRUE(waitReplies(3));
  ASSERT_EQ(peer.requests().size(), 3);
  for (const PeerRequest& request : peer.requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(request.body.isEmpty());
  }
  ASSERT_EQ(to("/v1/friends").size(), 1);
  EXPECT_EQ(to("/v1/friends").first().target, "/v1/friends?since_version=0");
  EXPECT_EQ(to("/v1/groups/mine").first().target, "/v1/groups/mine");
  EXPECT_EQ(to("/v1/channels/mine").first().target, "/v1/channels/mine");
  EXPECT_EQ(changes->size(), 3);

  // The friend version rose to 7 (sent as the text "7"), so the next refresh asks only for changes.
  cache->refresh();
  ASSERT_TRUE(waitReplies(6));
  ASSERT_EQ(to("/v1/friends").size(), 2);
  EXPECT_EQ(to("/v1/friends").last().target, "/v1/friends?since_version=7");
}

TEST_F(TitleCacheLoading, ListItemsAreKeyedAndReadAsTheServerSendsThem) {
  routeLists(kFriends,
             R"({"groups":[{"id":42,"name":"By number","avatar_file_id":0},{"id":"43","name":"By text","avatar_file_id":77},)"
             R"({"name":"No id","avatar_file_id":"n"}]})",
             R"({"channels":[{"id":5,"name":"Five","grid_members":[{"user_id":9,"avatar_file_id":10},)"
             R"({"user_id":"9/../8","avatar_file_id":11}]}]})");
  cache->refresh();
  ASSERT_TRUE(waitReplies(3));
  EXPECT_EQ(cache->convTitle(QStringLiteral("g_42")), QStringLiteral("By number"));
  EXPECT_EQ(cache->convTitle(QStringLiteral("g_43")), QStringLiteral("By text"));
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("g_42")), QString());
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("g_43")), QStringLiteral("77"));
  // Without an id the avatar step keys the item by the prefix alone.
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("g_")), QStringLiteral("n"));
  EXPECT_EQ(cache->groupMemberIds(QStringLiteral("c_5")), QStringList{QStringLiteral("9")});
  QString fileId;
  EXPECT_TRUE(cache->gridMemberAvatar(QStringLiteral("c_5"), QStringLiteral("9"), &fileId));
  EXPECT_EQ(fileId, QStringLiteral("10"));
}

TEST_F(TitleCacheLoading, AnIdenticalGroupListStillSignalsOnce) {
  loadLists();
  const int before = finishedReplies;
  cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
  ASSERT_TRUE(waitReplies(before + 1));
  EXPECT_EQ(changes->size(), 1);
}

// The groups by name are made into rows where the list is read, and kept shared: the same list
// again, a channel's list or a name arriving leave the rows as they were, and only the lists'
// revision tells the lists that show them to take them again.
TEST_F(TitleCacheLoading, GroupRowsAreMadeWhereTheListIsReadAndKeptWhileTheyHold) {
  const quint64 empty = cache->listsRevision();
  loadLists();
  const TitleCache::TitleRows rows = cache->groupRows();
  EXPECT_EQ(rows, (TitleCache::TitleRows{{"g_42", "Chess"}, {"g_1", "Hikers"}}));
  const TitleCache::TitleRows channels = cache->channelRows();
  EXPECT_EQ(channels, (TitleCache::TitleRows{{"c_7", "News"}}));
  const quint64 loaded = cache->listsRevision();
  EXPECT_GT(loaded, empty);

  int before = finishedReplies;
  cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
  ASSERT_TRUE(waitReplies(before + 1));
  EXPECT_TRUE(cache->groupRows().isSharedWith(rows)) << "the same list keeps the rows it made";
  EXPECT_EQ(cache->listsRevision(), loaded);

  cache->setUserSummary(QStringLiteral("200"), QStringLiteral("Ann"));
  EXPECT_EQ(cache->listsRevision(), loaded) << "a name is not a list";

  peer.route("GET", "/v1/groups/mine", ok(R"({"groups":[{"conv_id":"g_1","name":"Alps"},{"conv_id":"g_7","name":""}]})"));
  before = finishedReplies;
  cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
  ASSERT_TRUE(waitReplies(before + 1));
  EXPECT_EQ(cache->groupRows(), (TitleCache::TitleRows{{"g_1", "Alps"}, {"g_7", ""}}));
  EXPECT_GT(cache->listsRevision(), loaded);
  EXPECT_TRUE(cache->channelRows().isSharedWith(channels)) << "a group list leaves the channel rows as they were";

  const quint64 changed = cache->listsRevision();
  cache->clear();
  EXPECT_TRUE(cache->groupRows().isEmpty());
  EXPECT_GT(cache->listsRevision(), changed);
}

// The counts and pictures of a list are compared where it is read with those held when it was asked:
// when the other list changed them meanwhile, both lists' pictures stay.
TEST_F(TitleCacheLoading, ListsAnsweredOutOfOrderKeepEachOthersPictures) {
  loadLists();
  peer.route("GET", "/v1/groups/mine",
             delayed(ok(R"({"groups":[{"conv_id":"g_1","name":"Hikers","avatar_file_id":"gb","member_count":4}]})"), 300));
  peer.route("GET", "/v1/channels/mine", ok(R"({"channels":[{"conv_id":"c_7","name":"News","avatar_file_id":78}]})"));
  const int before = finishedReplies;
  cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
  cache->fetchList(QStringLiteral("/v1/channels/mine"), &TitleBook::loadChannels);
  ASSERT_TRUE(waitReplies(before + 2));
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("c_7")), QStringLiteral("78"));
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("g_1")), QStringLiteral("gb"));
  EXPECT_EQ(cache->groupMemberCount(QStringLiteral("g_1")), 4);
  EXPECT_EQ(cache->groupMemberCount(QStringLiteral("g_42")), 0) << "no longer listed";
}

// A list equal to the one held replaces nothing the cache holds: its pictures, grids, counts and
// rows stay the very copies they were (the GUI thread neither copies nor compares them).
TEST_F(TitleCacheLoading, ASecondEqualListReplacesNothingHeld) {
  loadLists();
  const TitleSnapshotState before = cache->snapshotState();
  const TitleCache::TitleRows rows = cache->groupRows();
  const quint64 revision = cache->listsRevision();
  const int replies = finishedReplies;
  cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
  ASSERT_TRUE(waitReplies(replies + 1));
  const TitleSnapshotState after = cache->snapshotState();
  EXPECT_TRUE(after.convAvatars.isSharedWith(before.convAvatars));
  EXPECT_TRUE(after.gridMemberIds.isSharedWith(before.gridMemberIds));
  EXPECT_TRUE(after.gridAvatars.isSharedWith(before.gridAvatars));
  EXPECT_TRUE(after.gridUserAvatars.isSharedWith(before.gridUserAvatars));
  EXPECT_TRUE(after.groupMemberCounts.isSharedWith(before.groupMemberCounts));
  EXPECT_TRUE(cache->groupRows().isSharedWith(rows));
  EXPECT_EQ(cache->listsRevision(), revision);
}

// A changed group picture, picture member and member count reach the cache whether the other kind
// of list changed what it holds meanwhile (only the entries the list changed are taken) or not.
TEST_F(TitleCacheLoading, AChangedPictureReachesItsGroupWhateverAnsweredBetween) {
  const QByteArray changedGroups =
      R"({"groups":[{"conv_id":"g_1","name":"Hikers","avatar_file_id":"gb","member_count":4,)"
      R"("grid_members":[{"user_id":"200","avatar_file_id":"x2"},{"user_id":"300","avatar_file_id":"y"}]},)"
      R"({"id":42,"name":"Chess","member_count":9}]})";
  for (const bool channelsBetween : {false, true}) {
    SCOPED_TRACE(channelsBetween ? "channels answered between" : "alone");
    cache->clear();
    loadLists();
    peer.route("GET", "/v1/groups/mine", delayed(ok(changedGroups), 200));
    peer.route("GET", "/v1/channels/mine", ok(R"({"channels":[{"conv_id":"c_7","name":"News","avatar_file_id":79}]})"));
    const int replies = finishedReplies;
    cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
    if (channelsBetween) cache->fetchList(QStringLiteral("/v1/channels/mine"), &TitleBook::loadChannels);
    ASSERT_TRUE(waitReplies(replies + (channelsBetween ? 2 : 1)));
    EXPECT_EQ(cache->avatarFileId(QStringLiteral("g_1")), QStringLiteral("gb"));
    EXPECT_EQ(cache->avatarFileId(QStringLiteral("c_7")), channelsBetween ? QStringLiteral("79") : QStringLiteral("77"));
    EXPECT_EQ(cache->avatarFileId(QStringLiteral("g_42")), QString());
    EXPECT_EQ(cache->groupMemberCount(QStringLiteral("g_1")), 4);
    EXPECT_EQ(cache->groupMemberIds(QStringLiteral("g_1")), (QStringList{"200", "300"}));
    QString fileId;
    EXPECT_TRUE(cache->gridMemberAvatar(QStringLiteral("g_1"), QStringLiteral("200"), &fileId));
    EXPECT_EQ(fileId, QStringLiteral("x2"));
    EXPECT_EQ(cache->userAvatarFileId(QStringLiteral("300")), QStringLiteral("y"));
  }
}

// A long list asked for before another list of its kind changed what the cache holds is compared
// again away from the GUI thread: its own pictures and names are the ones that stay.
TEST_F(TitleCacheLoading, ALongListAnsweringAfterAnotherOfItsKindIsComparedAgain) {
  constexpr int kGroups = 3000;
  int calls = 0;
  peer.setHandler([&](const PeerRequest& request) {
    if (request.path != "/v1/groups/mine") return ok(R"({"channels":[]})");
    ++calls;
    if (calls == 1) return ok(manyGroups(kGroups, groupNumber));
    if (calls == 2) {
      // Asked first, answered last.
      return delayed(ok(manyGroups(kGroups, [](int i) { return i == 5 ? QByteArray("Renamed") : groupNumber(i); },
                                   [](int i) { return QByteArray(i == 7 ? "p7" : "p"); })),
                     400);
    }
    return ok(manyGroups(kGroups, groupNumber, [](int i) { return QByteArray(i == 9 ? "p9" : "p"); }));
  });
  cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
  // A long answer is read on a pool thread: it is applied a moment after it came.
  ASSERT_TRUE(TestPeer::waitFor([this] { return changes->size() == 1; }));
  ASSERT_EQ(cache->titleBook().groupOrder.size(), size_t(kGroups));
  changes->clear();
  cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
  cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
  ASSERT_TRUE(waitReplies(3));
  ASSERT_TRUE(TestPeer::waitFor([this] { return changes->size() == 2; }));
  EXPECT_EQ(cache->convTitle(QStringLiteral("g_5")), QStringLiteral("Renamed"));
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("g_7")), QStringLiteral("p7"));
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("g_9")), QStringLiteral("p")) << "the list answered last holds";
  EXPECT_EQ(cache->groupRows().size(), kGroups);
}

// One group whose picture names thousands of members, answering after another group list changed
// what the cache holds, is compared again on the cache's pool runner, not in the turn its answer
// came: its members' pictures reach the cache once that job ran.
TEST_F(TitleCacheLoading, ALongPictureOfOneGroupComparedAgainIsComparedAway) {
  constexpr int kMembers = 3000;
  const auto oneGroup = [](const QByteArray& picture7) {
    QByteArray list = R"({"groups":[{"conv_id":"g_1","name":"Hikers","member_count":3000,"grid_members":[)";
    for (int i = 0; i < kMembers; ++i) {
      if (i > 0) list += ',';
      list += R"({"user_id":")" + QByteArray::number(100000 + i) + R"(","avatar_file_id":")" +
              (i == 7 ? picture7 : QByteArray("m")) + R"("})";
    }
    return list + "]}]}";
  };
  std::vector<std::function<void()>> held;
  cache->setPoolRunner([&held](std::function<void()> job) { held.push_back(std::move(job)); });
  int calls = 0;
  peer.setHandler([&](const PeerRequest& request) {
    if (request.path != "/v1/groups/mine") return ok(R"({"channels":[]})");
    ++calls;
    // The second is asked first and answered last.
    return calls == 2 ? delayed(ok(oneGroup("late")), 400) : ok(oneGroup(calls == 1 ? "first" : "soon"));
  });
  cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
  ASSERT_TRUE(TestPeer::waitFor([this] { return changes->size() == 1; }));
  ASSERT_EQ(cache->userAvatarFileId(QStringLiteral("100007")), QStringLiteral("first"));
  changes->clear();
  cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
  cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
  ASSERT_TRUE(waitReplies(3));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !held.empty() || changes->size() == 2; }));
  EXPECT_EQ(held.size(), 1u) << "compared in the turn its answer came";
  EXPECT_EQ(changes->size(), 1);
  EXPECT_EQ(cache->userAvatarFileId(QStringLiteral("100007")), QStringLiteral("soon"));
  for (auto& job : std::exchange(held, {})) job();
  ASSERT_TRUE(TestPeer::waitFor([this] { return changes->size() == 2; }));
  EXPECT_EQ(cache->userAvatarFileId(QStringLiteral("100007")), QStringLiteral("late")) << "the list answered last holds";
  EXPECT_EQ(cache->groupMemberIds(QStringLiteral("g_1")).size(), kMembers);
}

// A short channel list compared again (a snapshot restored while it was asked for) is compared on
// the cache's pool runner when the pictures it may copy are many: one channel's new picture copied
// every group's picture in the turn its answer came.
TEST_F(TitleCacheLoading, AShortListComparedAgainWithManyHeldPicturesIsComparedAway) {
  constexpr int kGroups = 3000;
  peer.route("GET", "/v1/groups/mine", ok(manyGroups(kGroups, groupNumber)));
  qsizetype applied = changes->size();
  cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
  ASSERT_TRUE(TestPeer::waitFor([&] { return changes->size() > applied; }));
  std::vector<std::function<void()>> held;
  cache->setPoolRunner([&held](std::function<void()> job) { held.push_back(std::move(job)); });
  peer.route("GET", "/v1/channels/mine", ok(R"({"channels":[{"conv_id":"c_7","name":"News","avatar_file_id":"n1"}]})"));
  applied = changes->size();
  cache->fetchList(QStringLiteral("/v1/channels/mine"), &TitleBook::loadChannels);
  // Restored before the answer is read: the answer is compared again with what the snapshot left.
  cache->restoreSnapshot(R"({"v":1})");
  ++applied;
  ASSERT_TRUE(TestPeer::waitFor([&] { return !held.empty() || changes->size() > applied; }));
  EXPECT_EQ(held.size(), 1u) << "compared in the turn its answer came";
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("c_7")), QString());
  for (auto& job : std::exchange(held, {})) job();
  ASSERT_TRUE(TestPeer::waitFor([&] { return changes->size() > applied; }));
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("c_7")), QStringLiteral("n1"));
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("g_2500")), QStringLiteral("p"));
  EXPECT_EQ(cache->channelRows(), (TitleCache::TitleRows{{"c_7", "News"}}));
}

// The titles a list replaced stay for the groups it no longer names (their conversations keep their
// names), at once and once folded away from the GUI thread; a group named again takes its new name,
// and when it goes again that latest name is the one kept.
TEST_F(TitleCacheLoading, AGroupNoLongerListedKeepsItsLatestTitle) {
  for (const int count : {20, 3000}) {
    SCOPED_TRACE(count);
    cache->clear();
    // Until the list is applied (a long answer is read on a pool thread).
    const auto fetch = [this](const QByteArray& list) {
      peer.route("GET", "/v1/groups/mine", ok(list));
      const qsizetype applied = changes->size();
      cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
      ASSERT_TRUE(TestPeer::waitFor([&] { return changes->size() > applied; }));
    };
    fetch(manyGroups(count, groupNumber));
    fetch(manyGroups(count, [](int i) { return i == 0 ? QByteArray() : i == 1 ? QByteArray("One") : groupNumber(i); }));
    EXPECT_EQ(cache->convTitle(QStringLiteral("g_0")), QStringLiteral("Group 0"));
    EXPECT_EQ(cache->convTitle(QStringLiteral("g_1")), QStringLiteral("One"));
    settlePool();
    EXPECT_EQ(cache->convTitle(QStringLiteral("g_0")), QStringLiteral("Group 0"));
    EXPECT_EQ(cache->groupRows().size(), count - 1);

    fetch(manyGroups(count, [](int i) { return i == 0 ? QByteArray("Zero") : groupNumber(i); }));
    EXPECT_EQ(cache->convTitle(QStringLiteral("g_0")), QStringLiteral("Zero"));
    fetch(manyGroups(count, [](int i) { return i == 0 ? QByteArray() : groupNumber(i); }));
    EXPECT_EQ(cache->convTitle(QStringLiteral("g_0")), QStringLiteral("Zero"));
    EXPECT_EQ(cache->convTitle(QStringLiteral("g_1")), QStringLiteral("Group 1"));
    settlePool();
    EXPECT_EQ(cache->convTitle(QStringLiteral("g_0")), QStringLiteral("Zero"));
    EXPECT_EQ(cache->convTitle(QStringLiteral("g_1")), QStringLiteral("Group 1"));
    EXPECT_EQ(cache->convTitle(QStringLiteral("g_999999")), QString());
  }
}

// The titles kept for groups no longer listed are folded again on the cache's pool runner whenever
// the fold passes over many, whichever side holds them: a short list that replaces a short one still
// walks every title a long list left, and a long list that replaces a short one every id it lists.
TEST_F(TitleCacheLoading, ALongFoldOfFormerTitlesIsFoldedAwayWhicheverSideIsLong) {
  std::vector<std::function<void()>> held;
  cache->setPoolRunner([&held](std::function<void()> job) { held.push_back(std::move(job)); });
  const auto fetch = [this](const QByteArray& list) {
    peer.route("GET", "/v1/groups/mine", ok(list));
    const qsizetype applied = changes->size();
    cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
    ASSERT_TRUE(TestPeer::waitFor([&] { return changes->size() > applied; }));
  };
  const auto runHeld = [&held] {
    for (auto& job : std::exchange(held, {})) job();
    QCoreApplication::sendPostedEvents();
  };
  constexpr int kGroups = 3000;
  const auto firstTen = [](int i) { return i < 10 ? "Old " + QByteArray::number(i) : QByteArray(); };
  struct Case {
    const char* name;
    std::vector<QByteArray> earlier;
    QByteArray last;
    QString titleOf5;
    QString titleOf2500;
  };
  const Case cases[] = {
      {"the kept titles long", {manyGroups(kGroups, groupNumber), manyGroups(kGroups, firstTen)},
       manyGroups(kGroups, firstTen), QStringLiteral("Old 5"), QStringLiteral("Group 2500")},
      {"the listed ids long", {manyGroups(kGroups, firstTen)}, manyGroups(kGroups, groupNumber),
       QStringLiteral("Group 5"), QStringLiteral("Group 2500")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cache->clear();
    for (const QByteArray& list : c.earlier) {
      fetch(list);
      runHeld();
    }
    fetch(c.last);
    EXPECT_EQ(held.size(), 1u) << "folded in the turn the list came";
    EXPECT_EQ(cache->convTitle(QStringLiteral("g_5")), c.titleOf5);
    EXPECT_EQ(cache->convTitle(QStringLiteral("g_2500")), c.titleOf2500);
    runHeld();
    EXPECT_EQ(cache->convTitle(QStringLiteral("g_5")), c.titleOf5);
    EXPECT_EQ(cache->convTitle(QStringLiteral("g_2500")), c.titleOf2500);
  }
}

// The lists that show the channels take them again only when a channel list changed what they show:
// a name, or a channel's own profile name the list put aside.
TEST_F(TitleCacheLoading, AChannelListEqualToTheHeldOneLeavesTheListsAlone) {
  loadLists();
  const auto fetchChannels = [this] {
    const int replies = finishedReplies;
    cache->fetchList(QStringLiteral("/v1/channels/mine"), &TitleBook::loadChannels);
    ASSERT_TRUE(waitReplies(replies + 1));
  };
  quint64 revision = cache->listsRevision();
  fetchChannels();
  EXPECT_EQ(cache->listsRevision(), revision);
  const TitleCache::TitleRows held = cache->channelRows();

  peer.route("GET", "/v1/groups/mine", ok(R"({"groups":[{"conv_id":"g_1","name":"Alps"}]})"));
  int replies = finishedReplies;
  cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
  ASSERT_TRUE(waitReplies(replies + 1));
  EXPECT_TRUE(cache->channelRows().isSharedWith(held)) << "a group renamed makes no channel row";

  peer.route("GET", "/v1/channels/mine", ok(R"({"channels":[{"conv_id":"c_7","name":"Old news","avatar_file_id":77}]})"));
  fetchChannels();
  EXPECT_GT(cache->listsRevision(), revision);
  EXPECT_EQ(cache->channelRows(), (TitleCache::TitleRows{{"c_7", "Old news"}}));

  peer.route("GET", "/v1/channels/7", ok(R"({"conv_id":"c_7","name":"Profile name"})"));
  replies = finishedReplies;
  cache->refreshChannelProfile(QStringLiteral("c_7"));
  ASSERT_TRUE(waitReplies(replies + 1));
  EXPECT_EQ(cache->channelRows(), (TitleCache::TitleRows{{"c_7", "Profile name"}}));
  revision = cache->listsRevision();
  fetchChannels();
  EXPECT_GT(cache->listsRevision(), revision) << "the profile name gave way to the list's";
  EXPECT_EQ(cache->channelRows(), (TitleCache::TitleRows{{"c_7", "Old news"}}));
}

TEST_F(TitleCacheLoading, AnEmptyGroupListKeepsAvatarsAndGrids) {
  loadLists();
  peer.route("GET", "/v1/groups/mine", ok(R"({"groups":[]})"));
  const int before = finishedReplies;
  cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
  ASSERT_TRUE(waitReplies(before + 1));
  EXPECT_EQ(changes->size(), 1);
  EXPECT_TRUE(cache->titleBook().groupsByName().empty());
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("g_1")), QStringLiteral("ga"));
  EXPECT_EQ(cache->groupMemberIds(QStringLiteral("g_1")), (QStringList{"200", "300"}));
}

TEST_F(TitleCacheLoading, FailedAndMalformedRepliesChangeNothing) {
  loadLists();
  const TitleCache::TitleEntries channels = cache->channelEntries();
  peer.route("GET", "/v1/friends", PeerResponse::envelope(5001));
  peer.route("GET", "/v1/groups/mine", dropped());
  peer.route("GET", "/v1/channels/mine", ok(R"({"channels":{"conv_id":"c_9"}})"));
  const int before = finishedReplies;
  cache->refresh();
  ASSERT_TRUE(waitReplies(before + 3));
  EXPECT_EQ(changes->size(), 0);
  EXPECT_EQ(cache->convTitle(QStringLiteral("g_1")), QStringLiteral("Hikers"));
  EXPECT_EQ(cache->channelEntries(), channels);
  EXPECT_EQ(cache->titleBook().friendsVersion, 7);
}

TEST_F(TitleCacheLoading, OnlyTheGroupListOfTheLatestRefreshIsApplied) {
  int groupCalls = 0;
  int friendCalls = 0;
  peer.setHandler([&](const PeerRequest& request) {
    if (request.path == "/v1/groups/mine") {
      ++groupCalls;
      return ok(groupCalls == 1 ? R"({"groups":[{"conv_id":"g_1","name":"First"}]})"
                                : R"({"groups":[{"conv_id":"g_2","name":"Second"}]})");
    }
    if (request.path == "/v1/friends") {
      ++friendCalls;
      return ok(friendCalls == 1 ? R"({"friends":[{"friend_id":"200","nickname":"A","version":1}]})"
                                 : R"({"friends":[{"friend_id":"201","nickname":"B","version":2}]})");
    }
    return ok(R"({"channels":[]})");
  });
  cache->setMyUserId(QStringLiteral("100"));
  cache->refresh();
  cache->refresh();
  ASSERT_TRUE(waitReplies(6));
  EXPECT_EQ(cache->convTitle(QStringLiteral("g_1")), QString());
  EXPECT_EQ(cache->convTitle(QStringLiteral("g_2")), QStringLiteral("Second"));
  EXPECT_EQ(cache->convTitle(QStringLiteral("s_100_200")), QStringLiteral("A"));
  EXPECT_EQ(cache->convTitle(QStringLiteral("s_100_201")), QStringLiteral("B"));
}

TEST_F(TitleCacheLoading, AnOlderChannelListArrivingLateIsDropped) {
  int channelCalls = 0;
  peer.setHandler([&](const PeerRequest&) {
    ++channelCalls;
    // The first list answers long after the second one.
    return channelCalls == 1 ? delayed(ok(R"({"channels":[{"conv_id":"c_1","name":"Old","avatar_file_id":"old"}]})"), 1500)
                             : ok(R"({"channels":[{"conv_id":"c_2","name":"New"}]})");
  });
  cache->fetchList(QStringLiteral("/v1/channels/mine"), &TitleBook::loadChannels);
  cache->fetchList(QStringLiteral("/v1/channels/mine"), &TitleBook::loadChannels);
  ASSERT_TRUE(waitReplies(1));
  EXPECT_EQ(cache->convTitle(QStringLiteral("c_2")), QStringLiteral("New"));
  ASSERT_TRUE(waitReplies(2));
  EXPECT_EQ(cache->convTitle(QStringLiteral("c_1")), QString());
  EXPECT_EQ(cache->convTitle(QStringLiteral("c_2")), QStringLiteral("New"));
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("c_1")), QString());
  EXPECT_EQ(changes->size(), 1);
}

TEST_F(TitleCacheLoading, ChannelListsAnsweredInOrderAreBothApplied) {
  int channelCalls = 0;
  peer.setHandler([&](const PeerRequest&) {
    ++channelCalls;
    return channelCalls == 1 ? ok(R"({"channels":[{"conv_id":"c_1","name":"Old"}]})")
                             : ok(R"({"channels":[{"conv_id":"c_2","name":"New"}]})");
  });
  cache->fetchList(QStringLiteral("/v1/channels/mine"), &TitleBook::loadChannels);
  ASSERT_TRUE(waitReplies(1));
  cache->fetchList(QStringLiteral("/v1/channels/mine"), &TitleBook::loadChannels);
  ASSERT_TRUE(waitReplies(2));
  EXPECT_EQ(changes->size(), 2);
  EXPECT_EQ(cache->convTitle(QStringLiteral("c_2")), QStringLiteral("New"));
}

TEST_F(TitleCacheLoading, AProfileRequestedBeforeTheListLosesToIt) {
  peer.route("GET", "/v1/channels/mine", ok(R"({"channels":[{"conv_id":"c_7","name":"List name"}]})"));
  peer.route("GET", "/v1/channels/7", ok(R"({"conv_id":"c_7","name":"Profile name"})"));
  cache->refreshChannelProfile(QStringLiteral("c_7"));
  cache->fetchList(QStringLiteral("/v1/channels/mine"), &TitleBook::loadChannels);
  ASSERT_TRUE(waitReplies(2));
  EXPECT_EQ(cache->convTitle(QStringLiteral("c_7")), QStringLiteral("List name"));

  // Requested after the list: the profile name survives whatever order the answers take.
  cache->fetchList(QStringLiteral("/v1/channels/mine"), &TitleBook::loadChannels);
  cache->refreshChannelProfile(QStringLiteral("c_7"));
  ASSERT_TRUE(waitReplies(4));
  EXPECT_EQ(cache->convTitle(QStringLiteral("c_7")), QStringLiteral("Profile name"));
}

TEST_F(TitleCacheLoading, ChannelProfileNeedsMatchingIdAndAName) {
  struct Case {
    QByteArray data;
    const char* title;
  };
  const Case cases[] = {
      {R"({"conv_id":"c_8","name":"Other channel"})", ""},
      {R"({"conv_id":"c_7","name":"   "})", ""},
      {R"({"conv_id":"c_7"})", ""},
      {R"({"conv_id":"c_7","name":" Padded "})", " Padded "},
  };
  for (const Case& c : cases) {
    peer.route("GET", "/v1/channels/7", ok(c.data));
    const int before = finishedReplies;
    cache->refreshChannelProfile(QStringLiteral("c_7"));
    ASSERT_TRUE(waitReplies(before + 1));
    EXPECT_EQ(cache->convTitle(QStringLiteral("c_7")), QString::fromUtf8(c.title)) << c.data.constData();
    peer.clearRequests();
  }
}

TEST_F(TitleCacheLoading, ChannelProfileOnlyForCanonicalChannelIds) {
  peer.setHandler([](const PeerRequest&) { return ok(R"({"conv_id":"c_12","name":"Twelve"})"); });
  for (const char* id : {"c_012", "c_0", "c_", "c_12a", "c_-12", "c_+12", "C_12", "g_12", "c_ 12", "c_99999999999999999999"}) {
    cache->refreshChannelProfile(QString::fromLatin1(id));
  }
  cache->refreshChannelProfile(QStringLiteral("c_12"));
  settle();
  ASSERT_EQ(realRequests().size(), 1);
  EXPECT_EQ(realRequests().first().target, "/v1/channels/12");
  EXPECT_EQ(cache->convTitle(QStringLiteral("c_12")), QStringLiteral("Twelve"));
}

TEST_F(TitleCacheLoading, RepliesAfterClearOrDestructionAreDropped) {
  routeLists();
  cache->refresh();
  cache->clear();
  ASSERT_TRUE(waitReplies(3));
  EXPECT_EQ(cache->convTitle(QStringLiteral("g_1")), QString());
  EXPECT_EQ(cache->titleBook().friendsVersion, 0);

  cache->refresh();
  cache.reset();
  EXPECT_TRUE(waitReplies(6));  // no crash on the late replies
}

}  // namespace
}  // namespace pellumo::desktop::testing
