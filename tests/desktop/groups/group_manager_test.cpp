/*
 * Checks GroupManager, which holds one group's information, members and join requests and sends
 * the changes made to them. A load asks for information and members, and the role in the
 * information decides whether join requests follow, so tests wait for two or three replies
 * accordingly. Successful writes start another load, except leaving and dissolving. The fixture
 * sets standing answers for group 12 as seen by user 7, and signal spies count what the manager
 * reports. Requests without an answer of their own succeed.
 */
#include "desktop/groups/group_manager.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <algorithm>

#include "tests/desktop/groups/groups_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// my_role is 0 for a plain member, 1 for an admin and 2 for the owner. Here user 7 is an admin, so
// a load with these answers fetches join requests as well.
const QByteArray kInfo = R"({"id":"12","name":"Team","my_role":1})";
// The owner is listed last on purpose of the ordering check, and user 7 has role 0 here although
// kInfo says 1: the manager goes by my_role.
const QByteArray kMembers = R"({"members":[{"user_id":"7","role":0},{"user_id":"100","role":2}]})";
const QByteArray kRequests = R"({"requests":[{"id":"r1","user_id":"8"}]})";

// The name is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
QByteArray info(int role, const QByteArray& name = "Team") {
  return R"({"id":"12","name":")" + name + R"(","my_role":)" + QByteArray::number(role) + "}";
}

class GroupManagerTest : public PeerTest {
 protected:
  // The spies are attached before any load, so their counts start at zero in each test.
  void SetUp() override {
    PeerTest::SetUp();
    answers["GET /v1/groups/12"] = ok(kInfo);
    answers["GET /v1/groups/12/members"] = ok(kMembers);
    answers["GET /v1/groups/12/join-requests"] = ok(kRequests);
    manager = std::make_unique<GroupManager>(*api, QStringLiteral("g_12"), QStringLiteral("7"), nullptr);
    changes = std::make_unique<QSignalSpy>(manager.get(), &GroupManager::changed);
    failures = std::make_unique<QSignalSpy>(manager.get(), &GroupManager::loadFailed);
    goneSpy = std::make_unique<QSignalSpy>(manager.get(), &GroupManager::gone);
  }

  // Loads and waits for the replies (information, members and, for managers, join requests).
  void loadAndWait(int replies) {
    // Taken before load() so that each reply the load causes is counted. Pass 3 when the role is
    // admin or owner, 2 when it is a plain member or the information fails.
    const int before = finishedReplies;
    manager->load();
    // A failed ASSERT leaves this helper only; the calling test carries on.
    ASSERT_TRUE(waitReplies(before + replies));
    settle();
  }

  // Runs one write and returns its code. The start value 12345 marks "no answer yet", so refusals
  // given at once and replies from the peer both work. It returns on the answer itself, when a
  // reload may still be running.
  int write(const std::function<void(GroupManager::Done)>& call) {
    int code = 12345;
    call([&code](int c) { code = c; });
    EXPECT_TRUE(TestPeer::waitFor([&code] { return code != 12345; }));
    return code;
  }

  std::unique_ptr<GroupManager> manager;
  // The spies are declared after the manager, so they are destroyed before it at the end of a
  // test.
  std::unique_ptr<QSignalSpy> changes;
  std::unique_ptr<QSignalSpy> failures;
  std::unique_ptr<QSignalSpy> goneSpy;
};

TEST_F(GroupManagerTest, LoadKeepsInformationMembersAndJoinRequestsOfAManager) {
  EXPECT_FALSE(manager->membersLoaded());
  loadAndWait(3);
  // The group id is the conversation id g_12 without its prefix.
  EXPECT_EQ(manager->groupId(), QStringLiteral("12"));
  EXPECT_EQ(manager->info().name, QStringLiteral("Team"));
  ASSERT_EQ(manager->members().size(), 2);
  // The peer lists 7 before 100, yet the owner, 100, comes first once loaded.
  EXPECT_EQ(manager->members()[0].userId, QStringLiteral("100"));
  EXPECT_TRUE(manager->membersLoaded());
  ASSERT_NE(manager->member(QStringLiteral("7")), nullptr);
  EXPECT_EQ(manager->member(QStringLiteral("x")), nullptr);
  ASSERT_EQ(manager->joinRequests().size(), 1);
  // One signal for each of the three replies.
  EXPECT_EQ(changes->size(), 3);
  EXPECT_TRUE(sent().contains(QStringLiteral("GET /v1/groups/12/join-requests?status=pending&limit=50")));
}

// Answers of any length: every member is held and found by id, the first of a repeated id; the
// join requests are held to the number asked for, whatever the server sends.
TEST_F(GroupManagerTest, BulkAnswersAreHeldWithinTheirBounds) {
  struct Case {
    int members;
    int requests;
  };
  // The request counts sit on both sides of the limit: exactly at it, one above, and far above.
  // The member counts go from an empty list up to one large enough for the background reading.
  const Case cases[] = {{0, 0}, {1, 1}, {3, GroupManager::kJoinRequestLimit}, {2000, GroupManager::kJoinRequestLimit + 1},
                        {100000, 1000}};
  for (const Case& c : cases) {
    QJsonArray members;
    for (int i = 0; i < c.members; ++i) {
      // Ids run upwards from 1000, so 2000 members end at 2999 and 3000 is the first id not found.
      members.append(QJsonObject{{"user_id", QString::number(1000 + i)}, {"group_nickname", QStringLiteral("M%1").arg(i)}});
    }
    // The same id again further down the list: the first one is the member.
    if (c.members > 1) members.append(QJsonObject{{"user_id", "1000"}, {"group_nickname", "again"}});
    QJsonArray requests;
    for (int i = 0; i < c.requests; ++i) {
      requests.append(QJsonObject{{"id", QStringLiteral("r%1").arg(i)}, {"user_id", QString::number(9000 + i)}});
    }
    answers["GET /v1/groups/12/members"] =
        ok(QJsonDocument(QJsonObject{{"members", members}}).toJson(QJsonDocument::Compact));
    answers["GET /v1/groups/12/join-requests"] =
        ok(QJsonDocument(QJsonObject{{"requests", requests}}).toJson(QJsonDocument::Compact));
    // Includes the repeated entry: 3 members make 4 entries. Duplicates stay in the list, and only
    // the lookup by id settles on the first.
    const int held = int(members.size());
    loadAndWait(3);
    // A long list is read on a pool thread: it is taken over a little later.
    ASSERT_TRUE(TestPeer::waitFor([&] { return manager->members().size() == held; }, 15000)) << c.members;
    EXPECT_EQ(manager->joinRequests().size(), std::min(c.requests, GroupManager::kJoinRequestLimit)) << c.requests;
    // With no members there is no last id to look up.
    if (c.members == 0) continue;
    const QString last = QString::number(1000 + c.members - 1);
    ASSERT_NE(manager->member(last), nullptr);
    EXPECT_EQ(manager->member(last)->userId, last);
    // M0 belongs to the first entry with id 1000; the lookup must not return the later one named
    // "again".
    EXPECT_EQ(manager->member(QStringLiteral("1000"))->groupNickname, QStringLiteral("M0"));
    EXPECT_EQ(manager->member(QString::number(1000 + c.members)), nullptr);
  }
}

TEST_F(GroupManagerTest, OnlyTheLatestLoadCountsWhenRepliesComeInReverseOrder) {
  // The first load gets the slow replies and the second the quick ones, so the outdated failure
  // and member list arrive last.
  scripted["GET /v1/groups/12"] = {delayed(failure(5000), 400), ok(info(0, "New"))};
  scripted["GET /v1/groups/12/members"] = {delayed(ok(R"({"members":[{"user_id":"1"}]})"), 400),
                                           ok(R"({"members":[{"user_id":"2"}]})")};
  const int before = finishedReplies;
  manager->load();
  manager->load();
  // Two loads with two replies each. Role 0 in the newer information means that no join requests
  // are asked for.
  ASSERT_TRUE(waitReplies(before + 4));
  EXPECT_EQ(manager->info().name, QStringLiteral("New"));
  ASSERT_EQ(manager->members().size(), 1);
  EXPECT_EQ(manager->members()[0].userId, QStringLiteral("2"));
  EXPECT_EQ(failures->size(), 0);
  // The information and the members of the second load; the late replies of the first add nothing.
  EXPECT_EQ(changes->size(), 2);
}

TEST_F(GroupManagerTest, InformationFailuresReportGoneOrTheCode) {
  struct Case {
    PeerResponse response;
    int failed;  // 0: gone
  };
  // Codes 4001 and 4002 mean the group is gone for this user. Other codes pass through, a lost
  // connection is -1, and a success whose body is no object or names another group counts as 1003.
  const Case cases[] = {{failure(4001), 0},
                        {failure(4002), 0},
                        {failure(5000), 5000},
                        {dropped(), -1},
                        {ok(R"({"id":"13"})"), 1003},
                        {ok(R"({"id":"12","conv_id":"g_13"})"), 1003},
                        {ok("[]"), 1003}};
  // Fills the manager first, so the last check in the loop has earlier information to find intact.
  loadAndWait(3);
  for (const Case& c : cases) {
    failures->clear();
    goneSpy->clear();
    // A dropped connection is retried once by the network stack: every attempt drops.
    answers["GET /v1/groups/12"] = c.response;
    // Failed information starts no join request fetch, which leaves two replies.
    loadAndWait(2);
    if (c.failed == 0) {
      EXPECT_EQ(goneSpy->size(), 1);
      EXPECT_EQ(failures->size(), 0);
    } else {
      EXPECT_EQ(goneSpy->size(), 0);
      ASSERT_EQ(failures->size(), 1) << c.failed;
      EXPECT_EQ(failures->at(0).at(0).toInt(), c.failed);
    }
    EXPECT_EQ(manager->info().id, QStringLiteral("12")) << "a failed load keeps what was there";
  }
}

TEST_F(GroupManagerTest, DemotionClearsJoinRequestsAndDropsTheOneInFlight) {
  loadAndWait(3);
  ASSERT_EQ(manager->joinRequests().size(), 1);
  // Still a manager, but the join-request reply is slow; the next load finds the user demoted.
  scripted["GET /v1/groups/12/join-requests"] = {delayed(ok(R"({"requests":[{"id":"r9","user_id":"9"}]})"), 400)};
  // Returns after the information and the members, with the slow join request reply still on its
  // way.
  loadAndWait(2);
  scripted["GET /v1/groups/12"] = {ok(info(0))};
  changes->clear();
  // Removes the earlier join request fetch from the log, so one found at the end could come only
  // from the load after the demotion.
  peer.clearRequests();
  const int before = finishedReplies;
  manager->load();
  ASSERT_TRUE(waitReplies(before + 3));  // information, members and the slow join requests
  // Both are gone: r1, which was held, and r9, which arrived after the demotion.
  EXPECT_TRUE(manager->joinRequests().isEmpty());
  EXPECT_EQ(changes->size(), 3) << "the clearing, the information, the members";
  for (const QString& request : sent()) EXPECT_FALSE(request.contains(QStringLiteral("join-requests"))) << request.toStdString();
}

TEST_F(GroupManagerTest, LocalRefusalsAnswerAtOnceAndSendNothing) {
  loadAndWait(3);
  peer.clearRequests();
  // One character over the limit. The next test sends 32 and succeeds.
  const QString long33 = QString(33, u'n');
  // setField takes a name but neither a notice, which has its own method, nor an unknown field. A
  // name of 65 and a notice of 2001 characters are too long. Member ids become part of the request
  // path, so an empty one or one with slashes is refused.
  const std::function<void(GroupManager::Done)> calls[] = {
      [&](GroupManager::Done d) { manager->setField("notice", "x", d); },
      [&](GroupManager::Done d) { manager->setField("name", QString(65, u'x'), d); },
      [&](GroupManager::Done d) { manager->setField("title", "x", d); },
      [&](GroupManager::Done d) { manager->setMyNickname(long33, d); },
      [&](GroupManager::Done d) { manager->setMyRemark(long33, d); },
      [&](GroupManager::Done d) { manager->setNotice(QString(2001, u'x'), d); },
      [&](GroupManager::Done d) { manager->setAdmin("a/../b", true, d); },
      [&](GroupManager::Done d) { manager->removeMember("", d); },
  };
  for (const auto& call : calls) {
    // Nothing waits between the call and the check, so the callback has to run inside the call.
    // Starting at 0 makes a missing answer fail.
    int code = 0;
    call([&code](int c) { code = c; });
    EXPECT_EQ(code, 1001);
  }
  // Starts at a value that cannot be a count, which shows that the refusal really passes 0.
  int added = -5;
  int codeAdd = 0;
  manager->addMembers({}, [&](int c, int a, int) { codeAdd = c; added = a; });
  EXPECT_EQ(codeAdd, 1001);
  EXPECT_EQ(added, 0);

  scripted["GET /v1/groups/12"] = {ok(info(2))};
  // The owner also gets join requests, hence three replies.
  loadAndWait(3);
  peer.clearRequests();
  int leaveCode = 0;
  manager->leave([&leaveCode](int c) { leaveCode = c; });
  EXPECT_EQ(leaveCode, 1001) << "the owner must transfer ownership or dissolve";
  settle();
  EXPECT_TRUE(sent().isEmpty()) << sent().join(", ").toStdString();
}

TEST_F(GroupManagerTest, WritesSendTheirRequestAndReloadAfterSuccess) {
  struct Case {
    std::function<void(GroupManager::Done)> call;
    const char* request;
    // A null body skips the comparison, while an empty string demands a request without a body.
    const char* body;
  };
  // Text is trimmed before it is measured and sent: 32 letters and a space are 33 characters, yet
  // the nickname passes. Each body holds just the field that changed.
  const Case cases[] = {
      {[&](GroupManager::Done d) { manager->setField("name", "  New name ", d); }, "PATCH /v1/groups/12",
       R"({"name":"New name"})"},
      {[&](GroupManager::Done d) { manager->setMyNickname(QString(32, u'n') + " ", d); }, "PATCH /v1/groups/12/members/7",
       nullptr},
      {[&](GroupManager::Done d) { manager->setMyRemark(" r ", d); }, "PATCH /v1/groups/12/members/7",
       R"({"group_remark":"r"})"},
      {[&](GroupManager::Done d) { manager->setAvatar("", d); }, "PATCH /v1/groups/12", R"({"avatar_file_id":""})"},
      {[&](GroupManager::Done d) { manager->setAvatarVideo("f1", d); }, "PATCH /v1/groups/12",
       R"({"avatar_video_file_id":"f1"})"},
      {[&](GroupManager::Done d) { manager->setNotice(" hello ", d); }, "PUT /v1/groups/12/notice",
       R"({"notice":"hello"})"},
      {[&](GroupManager::Done d) { manager->setNoticeScroll(true, d); }, "PUT /v1/groups/12/notice",
       R"({"notice_scroll":true})"},
      {[&](GroupManager::Done d) { manager->setSetting("mute_all", false, d); }, "PUT /v1/groups/12/settings",
       R"({"mute_all":false})"},
      {[&](GroupManager::Done d) { manager->setAdmin("8", true, d); }, "PATCH /v1/groups/12/members/8", R"({"role":1})"},
      {[&](GroupManager::Done d) { manager->setMemberMute("8", 1700000000000, d); }, "PATCH /v1/groups/12/members/8",
       R"({"mute_until_ms":1700000000000})"},
      {[&](GroupManager::Done d) { manager->removeMember("8", d); }, "DELETE /v1/groups/12/members/8", ""},
      {[&](GroupManager::Done d) { manager->transferOwner("8", d); }, "PUT /v1/groups/12/owner", R"({"user_id":"8"})"},
  };
  for (const Case& c : cases) {
    peer.clearRequests();
    // Taken before the write, because its reply counts too: 1 for the write and 3 for the reload
    // make the 4 awaited below.
    const int before = finishedReplies;
    EXPECT_EQ(write(c.call), 0) << c.request;
    // The write, then the reload: information, members and (for a manager) join requests.
    ASSERT_TRUE(waitReplies(before + 4)) << c.request;
    const QStringList requests = sent();
    // The write is first in the log; the order of the reload's requests is left open.
    EXPECT_EQ(requests[0], QString::fromUtf8(c.request));
    if (c.body != nullptr) {
      EXPECT_EQ(peer.requests()[0].body, QByteArray(c.body)) << c.request;
    }
    EXPECT_TRUE(requests.contains(QStringLiteral("GET /v1/groups/12"))) << c.request;
    EXPECT_TRUE(requests.contains(QStringLiteral("GET /v1/groups/12/members"))) << c.request;
  }
}

TEST_F(GroupManagerTest, LeaveAndDissolveDoNotReload) {
  loadAndWait(3);
  // Each lambda has a type of its own, so both are wrapped in std::function to fit one initializer
  // list.
  for (const auto& call : {std::function<void(GroupManager::Done)>([&](GroupManager::Done d) { manager->leave(d); }),
                           std::function<void(GroupManager::Done)>([&](GroupManager::Done d) { manager->dissolve(d); })}) {
    peer.clearRequests();
    goneSpy->clear();
    // A reload would now meet code 4002 and report the group as gone, so the missing signal is a
    // second sign that none was made.
    answers["GET /v1/groups/12"] = failure(4002);
    EXPECT_EQ(write(call), 0);
    settle();
    ASSERT_EQ(sent().size(), 1);
    EXPECT_EQ(goneSpy->size(), 0);
  }
  // The log is cleared in each round, so it holds the dissolve request alone.
  EXPECT_EQ(peer.requests().first().method, QByteArray("POST"));
  EXPECT_EQ(peer.requests().first().path, QByteArray("/v1/groups/12/dissolve"));
}

TEST_F(GroupManagerTest, FailedWritesReloadNothingButJoinDecisionsRefreshTheRequests) {
  loadAndWait(3);
  peer.clearRequests();
  answers["PATCH /v1/groups/12"] = failure(1003);
  EXPECT_EQ(write([&](GroupManager::Done d) { manager->setAvatar("f", d); }), 1003);
  // The slash in the id r/1 is sent as %2F, which keeps the id a single path segment.
  answers["POST /v1/groups/12/join-requests/r%2F1/accept"] = failure(1006);
  EXPECT_EQ(write([&](GroupManager::Done d) { manager->handleJoinRequest("r/1", true, d); }), 1006);
  answers["POST /v1/groups/12/join-requests/r1/reject"] = dropped();
  EXPECT_EQ(write([&](GroupManager::Done d) { manager->handleJoinRequest("r1", false, d); }), -1);
  settle();
  QStringList requests = sent();
  requests.removeDuplicates();  // the dropped one may have been tried twice
  // The avatar failure is followed by no reads, whereas the failed decision is followed by the
  // pending list, as that list may be out of date.
  EXPECT_EQ(requests, (QStringList{"PATCH /v1/groups/12", "POST /v1/groups/12/join-requests/r%2F1/accept",
                                 "GET /v1/groups/12/join-requests?status=pending&limit=50",
                                 "POST /v1/groups/12/join-requests/r1/reject"}));
}

TEST_F(GroupManagerTest, AddMembersAnswersCountsAfterStartingTheReload) {
  answers["POST /v1/groups/12/members"] = ok(R"({"added":2,"pending":1})");
  // Neither 0 nor an expected code, so the wait below ends with the callback and not before.
  int code = -9;
  int added = 0;
  int pending = 0;
  manager->addMembers({"8", "9"}, [&](int c, int a, int p) {
    code = c;
    added = a;
    pending = p;
  });
  ASSERT_TRUE(TestPeer::waitFor([&code] { return code != -9; }));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(added, 2);
  EXPECT_EQ(pending, 1);
  settle();
  EXPECT_EQ(jsonBody(peer.requests()[0]).value("user_ids").toArray(), (QJsonArray{"8", "9"}));
  EXPECT_TRUE(sent().contains(QStringLiteral("GET /v1/groups/12")));
}

TEST_F(GroupManagerTest, DestroyedManagerCallsNothing) {
  answers["PUT /v1/groups/12/settings"] = delayed(ok(), 200);
  bool called = false;
  manager->setSetting("mute_all", true, [&called](int) { called = true; });
  // The request is still under way. Its reply reaches the client all the same, which is what the
  // wait below counts.
  manager.reset();
  const int before = finishedReplies;
  ASSERT_TRUE(waitReplies(before + 1));
  settle();
  EXPECT_FALSE(called);
}

TEST_F(GroupManagerTest, GroupEventsReload) {
  // Near misses: no underscore, a different prefix, and a capital letter. The match is on the
  // exact prefix group_, case included.
  for (const char* type : {"groups", "channel_comment_reply", "Group_x"}) manager->onEvent(QString::fromUtf8(type));
  settle();
  EXPECT_TRUE(sent().isEmpty());
  // The rest of the name does not matter, so even a call event causes a reload.
  manager->onEvent(QStringLiteral("group_call_started"));
  settle();
  EXPECT_TRUE(sent().contains(QStringLiteral("GET /v1/groups/12")));
}

TEST_F(GroupManagerTest, ConversationWithoutAGroupIdSendsNothing) {
  // After the prefix only ".." is left, which in a path means the parent directory and is not
  // taken as a group id.
  GroupManager odd(*api, QStringLiteral("g_.."), QStringLiteral("7"), nullptr);
  QSignalSpy failed(&odd, &GroupManager::loadFailed);
  odd.load();
  // Checked without waiting: the failure is reported from within load().
  EXPECT_EQ(failed.size(), 1);
  int code = 0;
  odd.setSetting("mute_all", true, [&code](int c) { code = c; });
  EXPECT_EQ(code, 1001);
  settle();
  EXPECT_TRUE(sent().isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop::testing
