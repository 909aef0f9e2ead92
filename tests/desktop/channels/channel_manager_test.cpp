// ChannelManager against the test peer: loads, stale replies, writes, local refusals by role.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "desktop/channels/channel_manager.h"
#include "tests/desktop/channels/channels_test_support.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;

// Checks ChannelManager without any widgets, against the same kind of test peer. Loads end in one
// of three signals, `changed`, `loadFailed` or `gone`, while writes report a code to a callback
// and may also change the record. Many tests turn on order: a slow reply is overtaken by a newer
// request and must then be dropped. Callback codes start at -5, which no answer here gives, so a
// wait can tell that the callback has run. The id is a parameter of this helper so that a reply
// can carry another channel's record.
QByteArray channelJson(const QByteArray& id, const QByteArray& name, int role = 2, const QByteArray& extra = "") {
  return "{\"id\":\"" + id + "\",\"name\":\"" + name + "\",\"my_role\":" + QByteArray::number(role) + extra + "}";
}

class ChannelManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fx.started); }
  // Loads the record named `name` with the given role.
  void loadAs(ChannelManager& manager, int role, const QByteArray& extra = "") {
    // The role matters because the manager refuses some operations itself, judging by the record
    // it last loaded. A test that writes loads a fitting role first.
    fx.peer.route("GET", "/v1/channels/12", PeerResponse::envelope(0, channelJson("12", "News", role, extra)));
    QSignalSpy changed(&manager, &ChannelManager::changed);
    manager.load();
    ASSERT_TRUE(test::waitUntil([&] { return changed.size() == 1; }));
    fx.peer.clearRequests();
  }
  test::PeerFixture fx;
};

TEST_F(ChannelManagerTest, LoadAppliesTheRecordAndReportsFailures) {
  ChannelManager manager(*fx.api, QStringLiteral("c_12"));
  EXPECT_EQ(manager.channelId(), QStringLiteral("12"));
  EXPECT_EQ(manager.channel().myRole, -1);
  QSignalSpy changed(&manager, &ChannelManager::changed);
  QSignalSpy failed(&manager, &ChannelManager::loadFailed);
  QSignalSpy gone(&manager, &ChannelManager::gone);

  // All rows go through one manager, and only the first changes its record. A reply with code 0
  // still fails with 1003 if the record has no id or belongs to channel 13. The 1 is this table's
  // own mark for `gone`, not a server code.
  const struct {
    PeerResponse response;
    int failure;  // 0: changed, 1: gone, else loadFailed with this code
  } cases[] = {
      {PeerResponse::envelope(0, channelJson("12", "News", 0)), 0},
      {PeerResponse::envelope(4001), 1},
      {PeerResponse::envelope(4003), 4003},
      {PeerResponse::envelope(0, R"({"name":"no id"})"), 1003},
      {PeerResponse::envelope(0, channelJson("13", "Other", 2)), 1003},
  };
  int step = 0;
  for (const auto& c : cases) {
    fx.peer.route("GET", "/v1/channels/12", c.response);
    manager.load();
    // Each load must end in exactly one signal, so the three counts together grow by one per step.
    // A load that gave two signals would break the count.
    ASSERT_TRUE(test::waitUntil([&] { return changed.size() + failed.size() + gone.size() == step + 1; })) << step;
    ++step;
    if (c.failure == 0) {
      EXPECT_EQ(changed.size(), 1);
    } else if (c.failure == 1) {
      EXPECT_EQ(gone.size(), 1);
    } else {
      EXPECT_EQ(failed.last().at(0).toInt(), c.failure);
    }
  }
  // Failures and another channel's record leave the first record in place.
  EXPECT_EQ(manager.channel().name, QStringLiteral("News"));
  EXPECT_EQ(manager.channel().id, QStringLiteral("12"));

  fx.peer.dropHttpConnections();
  fx.api = std::make_unique<ApiClient>(QUrl(QStringLiteral("http://127.0.0.1:1")), 2000);
  ChannelManager offline(*fx.api, QStringLiteral("c_12"));
  QSignalSpy offlineFailed(&offline, &ChannelManager::loadFailed);
  offline.load();
  ASSERT_TRUE(test::waitUntil([&] { return offlineFailed.size() == 1; }));
  // With nobody answering the connection there is no server code to pass on, and the failure is
  // reported as -1.
  EXPECT_EQ(offlineFailed.at(0).at(0).toInt(), -1);
}

TEST_F(ChannelManagerTest, RepliesInReverseOrderApplyOnlyTheNewer) {
  ChannelManager manager(*fx.api, QStringLiteral("c_12"));
  int served = 0;
  fx.peer.setHandler([&](const PeerRequest&) {
    ++served;
    PeerResponse r = PeerResponse::envelope(0, channelJson("12", served == 1 ? "First" : "Second", 0));
    if (served == 1) r.delayMs = 1000;
    return r;
  });
  QSignalSpy changed(&manager, &ChannelManager::changed);
  manager.load();
  // Waits until the peer has the first request, so that it is surely the one delayed by a second.
  // The second load then overtakes it.
  ASSERT_TRUE(test::waitUntil([&] { return served == 1; }));
  manager.load();
  ASSERT_TRUE(test::waitUntil([&] { return changed.size() == 1; }));
  EXPECT_EQ(manager.channel().name, QStringLiteral("Second"));
  // Lasts longer than the 1000 ms delay, so the older reply has come in by now. It must neither
  // replace the name nor emit `changed` again.
  test::settle(1300);
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(manager.channel().name, QStringLiteral("Second"));
}

TEST_F(ChannelManagerTest, ReloadDiscardsTheRecordOfAnEarlierWrite) {
  ChannelManager manager(*fx.api, QStringLiteral("c_12"));
  loadAs(manager, 2);
  fx.peer.route("PATCH", "/v1/channels/12",
                [] {
                  PeerResponse r = PeerResponse::envelope(0, channelJson("12", "Written", 2));
                  r.delayMs = 1000;
                  return r;
                }());
  fx.peer.route("GET", "/v1/channels/12", PeerResponse::envelope(0, channelJson("12", "Reloaded", 2)));
  QSignalSpy changed(&manager, &ChannelManager::changed);
  int done = -5;
  manager.updateInfo(QStringLiteral("name"), QStringLiteral("  Written  "), [&](int code) { done = code; });
  // Called while the slow PATCH is still on its way. The write's callback still gets code 0, but
  // its record is older than the reload and is dropped, so `changed` fires once, for "Reloaded".
  manager.reload();
  ASSERT_TRUE(test::waitUntil([&] { return done != -5 && changed.size() == 1; }));
  EXPECT_EQ(done, 0);
  EXPECT_EQ(manager.channel().name, QStringLiteral("Reloaded"));
  EXPECT_EQ(changed.size(), 1);
  const auto patches = fx.peer.requestsTo("/v1/channels/12");
  bool sawPatch = false;
  // The peer lists every request to this path, and the reload's GET is among them, so only the
  // PATCH bodies are compared. The name was trimmed before sending.
  for (const PeerRequest& r : patches) {
    if (r.method != "PATCH") continue;
    sawPatch = true;
    EXPECT_EQ(r.body, QByteArray(R"({"name":"Written"})"));
  }
  EXPECT_TRUE(sawPatch);
}

TEST_F(ChannelManagerTest, WriteAppliesItsRecordOrLoadsAgain) {
  ChannelManager manager(*fx.api, QStringLiteral("c_12"));
  loadAs(manager, 2);
  QSignalSpy changed(&manager, &ChannelManager::changed);
  fx.peer.route("PUT", "/v1/channels/12/settings",
                PeerResponse::envelope(0, channelJson("12", "News", 2, R"(,"settings":{"comments_enabled":true})")));
  int done = -5;
  manager.setSetting(QStringLiteral("comments_enabled"), true, [&](int code) { done = code; });
  ASSERT_TRUE(test::waitUntil([&] { return done == 0; }));
  EXPECT_EQ(changed.size(), 1);
  EXPECT_TRUE(manager.channel().setting(QStringLiteral("comments_enabled")));
  EXPECT_EQ(fx.peer.requests().last().body, QByteArray(R"({"comments_enabled":true})"));

  // A write answered with another channel's record loads ours instead of applying it.
  fx.peer.clearRequests();
  fx.peer.route("PATCH", "/v1/channels/12", PeerResponse::envelope(0, channelJson("99", "Intruder", 2)));
  fx.peer.route("GET", "/v1/channels/12", PeerResponse::envelope(0, channelJson("12", "Ours", 2)));
  done = -5;
  manager.setAvatarFileId(QStringLiteral("f1"), [&](int code) { done = code; });
  // Waits for both, since the write's own answer and the load that follows it are separate
  // replies. `changed` goes from 1 to 2 only when our record is in, and the foreign one emits
  // nothing.
  ASSERT_TRUE(test::waitUntil([&] { return done == 0 && changed.size() == 2; }));
  EXPECT_EQ(manager.channel().name, QStringLiteral("Ours"));
  EXPECT_EQ(fx.peer.requests().first().body, QByteArray(R"({"avatar_file_id":"f1"})"));

  // A failed write leaves the record and answers the server's code.
  fx.peer.route("PUT", "/v1/channels/12/settings", PeerResponse::envelope(4003));
  done = -5;
  manager.setDiscussionGroup(QStringLiteral("7"), [&](int code) { done = code; });
  ASSERT_TRUE(test::waitUntil([&] { return done != -5; }));
  EXPECT_EQ(done, 4003);
  EXPECT_EQ(changed.size(), 2);
}

TEST_F(ChannelManagerTest, RoleGatedOperationsAnswer1001WithoutARequest) {
  const struct {
    int role;
    bool discussion;
    bool unsubscribe;
    // Role -1 stands for a manager that has loaded nothing. Setting a discussion group needs role
    // 1 or 2, unsubscribing 0 or 1, and deleting only 2.
    bool remove;
  } cases[] = {{-1, false, false, false}, {0, false, true, false}, {1, true, true, false}, {2, true, false, true}};
  for (const auto& c : cases) {
    ChannelManager manager(*fx.api, QStringLiteral("c_12"));
    if (c.role >= 0) loadAs(manager, c.role);
    // Code 7001 marks an operation that did reach the server, which keeps it apart from the
    // manager's own refusal, 1001.
    fx.peer.route("PUT", "/v1/channels/12/settings", PeerResponse::envelope(7001));
    fx.peer.route("DELETE", "/v1/channels/12/subscribe", PeerResponse::envelope(7001));
    fx.peer.route("DELETE", "/v1/channels/12", PeerResponse::envelope(7001));
    int discussion = -5, unsubscribe = -5, remove = -5;
    manager.setDiscussionGroup(QStringLiteral("7"), [&](int code) { discussion = code; });
    manager.unsubscribe([&](int code) { unsubscribe = code; });
    manager.deleteChannel([&](int code) { remove = code; });
    // Local refusals answer inside the call.
    EXPECT_EQ(discussion == 1001, !c.discussion) << c.role;
    EXPECT_EQ(unsubscribe == 1001, !c.unsubscribe) << c.role;
    EXPECT_EQ(remove == 1001, !c.remove) << c.role;
    ASSERT_TRUE(test::waitUntil([&] { return discussion != -5 && unsubscribe != -5 && remove != -5; }));
    // One request for each allowed operation and none for a refused one. Role 2, for example, may
    // set the group and delete, which makes two.
    EXPECT_EQ(fx.peer.requests().size(), int(c.discussion) + int(c.unsubscribe) + int(c.remove)) << c.role;
    fx.peer.clearRequests();
  }
  ChannelManager manager(*fx.api, QStringLiteral("c_12"));
  int code = -5;
  // The checks follow straight after the calls, because these refusals too are answered inside the
  // call. The quiet time at the end shows that none of them sent a request later.
  manager.setSetting(QStringLiteral("Reactions_enabled"), true, [&](int c) { code = c; });
  EXPECT_EQ(code, 1001);
  manager.updateInfo(QStringLiteral("name"), QStringLiteral("   "), [&](int c) { code = c; });
  EXPECT_EQ(code, 1001);
  code = -5;
  manager.updateInfo(QStringLiteral("notice"), QStringLiteral("x"), [&](int c) { code = c; });
  EXPECT_EQ(code, 1001);
  test::settle();
  EXPECT_TRUE(fx.peer.requests().isEmpty());
}

TEST_F(ChannelManagerTest, JoinDiscussionAnswersAtOnceWhenJoinedElsePosts) {
  ChannelManager manager(*fx.api, QStringLiteral("c_12"));
  loadAs(manager, 0, R"(,"discussion_group_id":55,"discussion_group_name":"Talk")");
  fx.peer.route("POST", "/v1/channels/12/discussion/join", PeerResponse::envelope(0, R"({"status":"joined"})"));
  int code = -5;
  QString status, group;
  manager.joinDiscussion([&](int c, const QString& s, const QString& g) {
    code = c;
    status = s;
    group = g;
  });
  ASSERT_TRUE(test::waitUntil([&] { return code != -5; }));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(status, QStringLiteral("joined"));
  // The reply holds only a status, so the group id comes from the loaded record, where the number
  // 55 is read as the string "55".
  EXPECT_EQ(group, QStringLiteral("55"));
  EXPECT_EQ(fx.peer.requests().size(), 1);
  EXPECT_EQ(fx.peer.requests().at(0).body, QByteArray("{}"));
  EXPECT_TRUE(manager.channel().discussionJoined);

  code = -5;
  // The first join set discussionJoined, so this call answers before it returns. There is no wait
  // here, and the request count stays at 1.
  manager.joinDiscussion([&](int c, const QString& s, const QString&) {
    code = c;
    status = s;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(status, QStringLiteral("joined"));
  EXPECT_EQ(fx.peer.requests().size(), 1);
}

TEST_F(ChannelManagerTest, OwnedGroupsAndDestroyedManagers) {
  auto manager = std::make_unique<ChannelManager>(*fx.api, QStringLiteral("c_12"));
  fx.peer.route("GET", "/v1/groups/mine",
                PeerResponse::envelope(0, R"({"groups":[{"id":3,"name":"G","my_role":2,"status":0}]})"));
  int code = -5;
  QList<OwnedGroup> groups;
  manager->loadOwnedGroups([&](int c, const QList<OwnedGroup>& g) {
    code = c;
    groups = g;
  });
  ASSERT_TRUE(test::waitUntil([&] { return code != -5; }));
  EXPECT_EQ(code, 0);
  ASSERT_EQ(groups.size(), 1);
  EXPECT_EQ(groups.at(0).id, QStringLiteral("3"));

  PeerResponse slow = PeerResponse::envelope(0, channelJson("12", "Late", 2));
  slow.delayMs = 100;
  fx.peer.route("GET", "/v1/channels/12", slow);
  bool called = false;
  manager->load();
  manager->loadOwnedGroups([&](int, const QList<OwnedGroup>&) { called = true; });
  // Destroys the manager with two requests under way. The wait outlasts the 100 ms delay, so
  // replies have had time to come in, and the callback must not run for a manager that is gone.
  manager.reset();
  test::settle(300);
  EXPECT_FALSE(called);
}

TEST_F(ChannelManagerTest, EncodesTheChannelIdInPaths) {
  ChannelManager manager(*fx.api, QStringLiteral("c_a/b"));
  manager.load();
  ASSERT_TRUE(test::waitUntil([&] { return !fx.peer.requests().isEmpty(); }));
  // Only the prefix c_ is taken off, and the slash in a/b is encoded as %2F. Left bare it would
  // split the id into two path segments and address something else.
  EXPECT_EQ(fx.peer.requests().at(0).path, QByteArray("/v1/channels/a%2Fb"));
}

}  // namespace
}  // namespace pellumo::desktop
