#include "desktop/directory/title_cache.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>

#include "tests/desktop/directory/title_cache_fixture.h"

namespace pellumo::desktop::testing {
namespace {

using TitleCacheMembers = TitleCacheTest;

std::vector<std::string> userIds(int first, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back(std::to_string(first + i));
  return ids;
}

PeerResponse userRecord(const QByteArray& path) {
  const QByteArray id = path.mid(QByteArray("/v1/users/").size());
  return ok(R"({"id":")" + id + R"(","nickname":"User )" + id + R"("})");
}

// Group g_N has the one member 5N, named "Member N" in it; the peer answers after `delayMs` and
// keeps the most member lists it had out at once (asked and not yet answered at the client).
struct MemberListPeer {
  int received = 0;
  int answered = 0;
  int most = 0;

  void install(TestPeer& peer, ApiClient& api, int delayMs) {
    auto* manager = api.findChild<QNetworkAccessManager*>();
    QObject::connect(manager, &QNetworkAccessManager::finished, manager, [this](QNetworkReply* reply) {
      answered += reply->url().path().endsWith(QLatin1String("/members"));
    });
    peer.setHandler([this, delayMs](const PeerRequest& request) {
      if (!request.path.endsWith("/members")) return PeerResponse::envelope(4004);
      ++received;
      most = std::max(most, received - answered);
      const QByteArray group = request.path.mid(11, request.path.size() - 11 - 8);
      return delayed(ok(R"({"members":[{"user_id":"5)" + group + R"(","group_nickname":"Member )" + group + R"("}]})"),
                     delayMs);
    });
  }
};

QString groupId(int i) { return QStringLiteral("g_%1").arg(i); }
QString senderId(int i) { return QStringLiteral("5%1").arg(i); }

// How many of the groups g_0 … g_{count-1} name their member.
int groupsNamed(const TitleCache& cache, int count) {
  int named = 0;
  for (int i = 0; i < count; ++i) named += cache.memberName(groupId(i), senderId(i)) == QStringLiteral("Member %1").arg(i);
  return named;
}

TEST_F(TitleCacheMembers, GroupMembersAreFetchedOncePerRefresh) {
  peer.route("GET", "/v1/groups/1/members", ok(kMembersG1));
  cache->ensureGroupMembers(QStringLiteral("g_1"));
  cache->ensureGroupMembers(QStringLiteral("g_1"));
  cache->ensureGroupMembers(QStringLiteral("c_1"));
  cache->ensureGroupMembers(QStringLiteral("s_1_2"));
  cache->ensureGroupMembers(QStringLiteral("G_1"));
  ASSERT_TRUE(waitReplies(1));
  cache->ensureGroupMembers(QStringLiteral("g_1"));  // answered since the last refresh
  settle();
  ASSERT_EQ(realRequests().size(), 1);
  EXPECT_EQ(realRequests().first().method, "GET");
  EXPECT_EQ(realRequests().first().target, "/v1/groups/1/members");
  EXPECT_EQ(changes->size(), 1);

  routeLists();
  cache->refresh();
  cache->ensureGroupMembers(QStringLiteral("g_1"));
  settle();
  EXPECT_EQ(to("/v1/groups/1/members").size(), 2);
}

TEST_F(TitleCacheMembers, MemberListSkipsEmptyIdsAndDefaultsTheRole) {
  cache->setMyUserId(QStringLiteral("100"));
  loadMembers(QStringLiteral("g_1"), kMembersG1);
  // 100 (role 2), 200, 300 given as a number, 17 without a role; 0 and the missing id are skipped.
  EXPECT_EQ(cache->groupMemberIds(QStringLiteral("g_1")), (QStringList{"100", "200", "300", "17"}));
  EXPECT_EQ(cache->memberRole(QStringLiteral("g_1")), 2);
  EXPECT_EQ(cache->memberNameNoRemark(QStringLiteral("g_1"), QStringLiteral("300")), QStringLiteral("Danny"));
}

TEST_F(TitleCacheMembers, GroupNumberIsPercentEncodedInThePath) {
  peer.setHandler([](const PeerRequest&) { return ok(R"({"members":[]})"); });
  cache->ensureGroupMembers(QStringLiteral("g_a/b c"));
  cache->ensureGroupMembers(QStringLiteral("g_.."));  // escaped whole; the client refuses to send it
  ASSERT_TRUE(TestPeer::waitFor([this] { return changes->size() == 2; }));
  settle();
  QList<QByteArray> targets;
  for (const PeerRequest& request : realRequests()) targets << request.target;
  EXPECT_EQ(targets, QList<QByteArray>{"/v1/groups/a%2Fb%20c/members"});
  EXPECT_EQ(cache->groupMemberIds(QStringLiteral("g_..")), QStringList());
}

TEST_F(TitleCacheMembers, AFailedMemberListSignalsAndBlocksUntilRefresh) {
  peer.route("GET", "/v1/groups/1/members", PeerResponse::envelope(3001));
  cache->ensureGroupMembers(QStringLiteral("g_1"));
  ASSERT_TRUE(waitReplies(1));
  EXPECT_EQ(changes->size(), 1);
  EXPECT_EQ(cache->groupMemberIds(QStringLiteral("g_1")), QStringList());
  cache->ensureGroupMembers(QStringLiteral("g_1"));
  cache->ensureMemberNames(QStringLiteral("g_1"), {QStringLiteral("55")});  // asks the user instead
  settle();
  EXPECT_EQ(to("/v1/groups/1/members").size(), 1);
  EXPECT_EQ(to("/v1/users/55").size(), 1);
}

// The refresh asks again by itself for a list still out; the answer it outlived counts for nothing,
// even when it comes last.
TEST_F(TitleCacheMembers, AMemberListOutlivedByARefreshIsAskedAgainAndOnlyTheNewAnswerCounts) {
  routeLists();
  int asked = 0;
  peer.setHandler([&asked](const PeerRequest& request) {
    if (request.path != "/v1/groups/1/members") return PeerResponse::envelope(4004);
    return ++asked == 1 ? delayed(ok(R"({"members":[{"user_id":300,"group_nickname":"Before"}]})"), 300)
                        : ok(kMembersG1);
  });
  cache->ensureGroupMembers(QStringLiteral("g_1"));
  cache->refresh();  // before the member reply can arrive
  ASSERT_TRUE(waitReplies(5));
  cache->ensureGroupMembers(QStringLiteral("g_1"));  // answered since the refresh
  settle();
  EXPECT_EQ(to("/v1/groups/1/members").size(), 2);
  EXPECT_EQ(cache->memberNameNoRemark(QStringLiteral("g_1"), QStringLiteral("300")), QStringLiteral("Danny"));
  EXPECT_EQ(cache->cachedMemberIds(QStringLiteral("g_1")).size(), 4);
}

// Thousands of groups whose last messages come from members without a name: a member list each,
// a few out at once (each may be megabytes), and every group's name arrives.
TEST_F(TitleCacheMembers, ThousandsOfMemberListsGoAFewAtATimeAndAllArrive) {
  constexpr int kGroups = 3000;
  MemberListPeer lists;
  lists.install(peer, *api, 1);
  for (int i = 0; i < kGroups; ++i) cache->ensureMemberNames(groupId(i), {senderId(i)});
  // A few go out at once, not one after another and not all.
  int listsOut = 0;
  for (const QNetworkReply* reply : api->findChildren<QNetworkAccessManager*>().value(0)->findChildren<QNetworkReply*>())
    listsOut += !reply->isFinished() && reply->url().path().endsWith(QLatin1String("/members"));
  EXPECT_EQ(listsOut, TitleCache::kMemberListsAtOnce);
  ASSERT_TRUE(TestPeer::waitFor([&] { return changes->size() >= kGroups; }, 60000)) << changes->size();
  settle();
  EXPECT_EQ(lists.received, kGroups);
  EXPECT_LE(lists.most, TitleCache::kMemberListsAtOnce);
  EXPECT_EQ(groupsNamed(*cache, kGroups), kGroups);
}

// The names' refresh at sign-in comes while member lists are out: their answers are dropped, and
// nothing else would ask again for them.
TEST_F(TitleCacheMembers, ARefreshWhileMemberListsAreOutStillEndsWithEveryName) {
  constexpr int kGroups = 40;
  routeLists();
  MemberListPeer lists;
  lists.install(peer, *api, 50);
  for (int i = 0; i < kGroups; ++i) cache->ensureMemberNames(groupId(i), {senderId(i)});
  ASSERT_TRUE(TestPeer::waitFor([&] { return lists.received >= 2; }));
  ASSERT_LT(lists.answered, 2);
  cache->refresh();
  ASSERT_TRUE(TestPeer::waitFor([&] { return groupsNamed(*cache, kGroups) == kGroups; }, 20000))
      << groupsNamed(*cache, kGroups) << " named, " << lists.received << " asked";
  EXPECT_LE(lists.most, TitleCache::kMemberListsAtOnce);
}

TEST_F(TitleCacheMembers, EnsureUsersStartsAtMostTwentyRequestsPerCall) {
  peer.setHandler([](const PeerRequest& request) { return userRecord(request.path); });
  cache->ensureUsers(userIds(1000, 25));
  ASSERT_TRUE(waitReplies(20));
  settle();
  EXPECT_EQ(realRequests().size(), 20);
  EXPECT_EQ(to("/v1/users/1019").size(), 1);
  EXPECT_EQ(to("/v1/users/1020").size(), 0);  // waits for a later call
  EXPECT_EQ(cache->titleBook().nicknames.count("1019"), 1u);
}

// A caller that hands over only what changed learns when a call left users for a later one, and
// when a refresh forgot the users that failed: then it hands over everything again.
TEST_F(TitleCacheMembers, CallersLearnWhenUsersWaitOrFailuresAreForgotten) {
  routeLists();
  peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(4004); });
  cache->ensureUsers(userIds(1000, 20));
  EXPECT_EQ(cache->callsLeavingUsers(), 0u) << "twenty start in one call";
  cache->ensureUsers(userIds(1000, 25));
  EXPECT_EQ(cache->callsLeavingUsers(), 0u) << "the twenty in flight leave room for the five";
  cache->ensureUsers(userIds(2000, 21));
  EXPECT_EQ(cache->callsLeavingUsers(), 1u);
  ASSERT_TRUE(waitReplies(45));
  cache->ensureUsers(userIds(1000, 25));  // failed: nothing starts, nothing waits
  EXPECT_EQ(cache->callsLeavingUsers(), 1u);
  const quint64 forgotten = cache->failuresForgotten();
  cache->refresh();
  EXPECT_EQ(cache->failuresForgotten(), forgotten + 1);
}

TEST_F(TitleCacheMembers, UsersInFlightAreNotAskedTwice) {
  peer.setHandler([](const PeerRequest& request) { return userRecord(request.path); });
  cache->ensureUsers(userIds(1000, 20));
  cache->ensureUsers(userIds(1000, 25));  // the twenty are in flight: only the five new ones go
  cache->ensureUsers({"1000", "1000", "1024"});
  ASSERT_TRUE(waitReplies(25));
  settle();
  EXPECT_EQ(realRequests().size(), 25);
  for (const std::string& id : userIds(1000, 25)) {
    EXPECT_EQ(to("/v1/users/" + QByteArray::fromStdString(id)).size(), 1) << id;
  }
}

TEST_F(TitleCacheMembers, UserIdsArePercentEncodedInThePath) {
  peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(4004); });
  cache->ensureUsers({"../x", "..", "a b", "\xE5\xBC\xA0", "x?y#z", ""});
  ASSERT_TRUE(waitReplies(4));
  settle();
  QList<QByteArray> targets;
  for (const PeerRequest& request : realRequests()) targets << request.target;
  std::sort(targets.begin(), targets.end());
  // ".." is escaped whole and then refused by the client: it never leaves the program.
  EXPECT_EQ(targets, (QList<QByteArray>{"/v1/users/%E5%BC%A0", "/v1/users/..%2Fx", "/v1/users/a%20b",
                                        "/v1/users/x%3Fy%23z"}));
}

TEST_F(TitleCacheMembers, AFailedUserIsNotAskedAgainUntilRefresh) {
  routeLists();
  peer.route("GET", "/v1/users/700", PeerResponse::envelope(4004));
  cache->ensureUsers({"700"});
  ASSERT_TRUE(waitReplies(1));
  EXPECT_EQ(changes->size(), 0);
  cache->ensureUsers({"700"});
  settle();
  EXPECT_EQ(to("/v1/users/700").size(), 1);

  cache->refresh();
  cache->ensureUsers({"700"});
  settle();
  EXPECT_EQ(to("/v1/users/700").size(), 2);
}

TEST_F(TitleCacheMembers, AUserReplyWithoutIdKeepsItsAvatarAndMarksTheUserFailed) {
  peer.route("GET", "/v1/users/701", ok(R"({"nickname":"nameless","avatar_file_id":88})"));
  cache->ensureUsers({"701"});
  ASSERT_TRUE(waitReplies(1));
  EXPECT_EQ(changes->size(), 1);  // the avatar was new
  EXPECT_EQ(cache->userAvatarFileId(QStringLiteral("701")), QStringLiteral("88"));
  EXPECT_TRUE(cache->knowsUser(QStringLiteral("701")));

  // Same avatar again after a refresh: no signal this time.
  routeLists(R"({"friends":[]})", R"({"groups":[]})", R"({"channels":[]})");
  int before = finishedReplies;
  cache->refresh();
  ASSERT_TRUE(waitReplies(before + 3));
  changes->clear();
  before = finishedReplies;
  cache->ensureUsers({"701"});
  ASSERT_TRUE(waitReplies(before + 1));
  EXPECT_EQ(changes->size(), 0);
}

TEST_F(TitleCacheMembers, EnsurePeerNamesAsksOnlyForUnknownPeers) {
  loadLists();
  cache->addUnknownUser(QStringLiteral("650"), QStringLiteral("a650"));
  peer.setHandler([](const PeerRequest& request) { return userRecord(request.path); });
  cache->ensurePeerNames({QStringLiteral("g_1"), QStringLiteral("c_7"), QStringLiteral("s_100_100"),
                          QStringLiteral("s_100_201"), QStringLiteral("s_200_300"), QStringLiteral("100"),
                          QStringLiteral("650"), QStringLiteral("s_100_640"), QStringLiteral("641")});
  settle();
  QList<QByteArray> targets;
  for (const PeerRequest& request : realRequests()) targets << request.target;
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (QList<QByteArray>{"/v1/users/640", "/v1/users/641"}));
}

TEST_F(TitleCacheMembers, EnsureMemberNamesWaitsForTheListThenAsksTheNameless) {
  loadLists();
  peer.route("GET", "/v1/groups/1/members", delayed(ok(kMembersG1), 300));
  peer.setHandler([](const PeerRequest& request) { return userRecord(request.path); });
  const QStringList members{QStringLiteral("200"), QStringLiteral("300"), QStringLiteral("17"), QStringLiteral("800")};
  cache->ensureMemberNames(QStringLiteral("g_1"), members);
  cache->ensureMemberNames(QStringLiteral("g_1"), members);  // list in flight: nothing
  ASSERT_TRUE(waitReplies(4));
  EXPECT_EQ(to("/v1/groups/1/members").size(), 1);
  // 200 is a friend with a remark and 300 has a group nickname; 17 and 800 have no name at all.
  cache->ensureMemberNames(QStringLiteral("g_1"), members);
  settle();
  QList<QByteArray> users;
  for (const PeerRequest& request : realRequests()) {
    if (request.path.startsWith("/v1/users/")) users << request.path;
  }
  std::sort(users.begin(), users.end());
  EXPECT_EQ(users, (QList<QByteArray>{"/v1/users/17", "/v1/users/800"}));
}

TEST_F(TitleCacheMembers, FetchUnnamedPeersAndMembersLookOnlyAtTheBook) {
  loadLists();
  cache->addUnknownUser(QStringLiteral("650"), QStringLiteral("a650"));  // known, but unnamed
  peer.setHandler([](const PeerRequest& request) { return userRecord(request.path); });
  cache->fetchUnnamedPeers({QStringLiteral("s_100_650"), QStringLiteral("s_100_201"), QStringLiteral("g_1")});
  cache->fetchUnnamedMembers({{QStringLiteral("g_1"), QStringLiteral("201")}, {QStringLiteral("g_1"), QStringLiteral("660")}});
  settle();
  QList<QByteArray> users;
  for (const PeerRequest& request : realRequests()) users << request.path;
  std::sort(users.begin(), users.end());
  EXPECT_EQ(users, (QList<QByteArray>{"/v1/users/650", "/v1/users/660"}));
}

TEST_F(TitleCacheMembers, RepliesOfAClearedCacheAreDropped) {
  peer.route("GET", "/v1/users/800", ok(R"({"id":"800","nickname":"Eve","avatar_file_id":"e8"})"));
  peer.route("GET", "/v1/groups/1/members", ok(kMembersG1));
  cache->ensureUsers({"800"});
  cache->ensureGroupMembers(QStringLiteral("g_1"));
  cache->clear();
  ASSERT_TRUE(waitReplies(2));
  EXPECT_EQ(changes->size(), 1);  // the clear itself
  EXPECT_TRUE(cache->titleBook().nicknames.empty());
  EXPECT_FALSE(cache->knowsUser(QStringLiteral("800")));
  EXPECT_EQ(cache->groupMemberIds(QStringLiteral("g_1")), QStringList());
  // The in-flight sets went with the clear: both may be asked again.
  cache->ensureUsers({"800"});
  cache->ensureGroupMembers(QStringLiteral("g_1"));
  ASSERT_TRUE(waitReplies(4));
  EXPECT_TRUE(cache->knowsUser(QStringLiteral("800")));
  EXPECT_EQ(cache->groupMemberIds(QStringLiteral("g_1")).size(), 4);
}

}  // namespace
}  // namespace pellumo::desktop::testing
