// Push dispatch: the table of events and the hooks they reach, and the road from a notification
// frame of the server to the profile reload and the update check.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QUuid>

#include "desktop/app/shell/push_dispatcher.h"
#include "desktop/directory/my_profile.h"
#include "desktop/host/api_client.h"
#include "desktop/host/engine_host.h"
#include "desktop/remote/app_updater.h"
#include "tests/desktop/app/shell/shell_test_support.h"
#include "tests/support/frame_peer.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using testing::FramePeer;
using testing::TestPeer;

// Every hook writes its name (and the payload where it gets one) into one log.
struct HookLog {
  // Entries stand in the order of the calls, which lets tests compare whole sequences. The
  // installed hooks capture this object's address, so it must stay in place while they can be
  // called.
  QStringList entries;
  // Read at each call of mainWindowExists, so a test can change it after install.
  bool mainWindow = true;

  void install(PushHooks& h) {
    // The inner lambdas outlive these local helpers, so they copy the name pointer, which refers
    // to a string literal.
    auto plain = [this](const char* name) { return [this, name] { entries << QString::fromLatin1(name); }; };
    auto payload = [this](const char* name) {
      return [this, name](const QByteArray& p) { entries << QString::fromLatin1(name) + u':' + QString::fromUtf8(p); };
    };
    // Logs the type after "@" and drops the payload, while the payload hooks use ":". The
    // different marks let everyOf pick these entries out exactly.
    auto every = [this](const char* name) {
      return [this, name](const QString& type, const QByteArray&) { entries << QString::fromLatin1(name) + u'@' + type; };
    };
    h.refreshTitles = plain("titles");
    h.loadFriendRequests = plain("requests");
    h.loadStickers = plain("stickers");
    h.loadFolders = plain("folders");
    h.loadProfile = plain("profile");
    h.reloadDeviceLock = plain("device_lock");
    h.refreshConversations = plain("conversations");
    h.loadWalletBalance = plain("wallet");
    h.cashOrderStatus = payload("cash");
    h.groupCalls = every("calls");
    h.coinStatus = every("coins");
    h.favoritesChanged = payload("favorites");
    h.mainWindowExists = [this] { return mainWindow; };
    h.refreshChannelProfile = [this](const QString& id) { entries << QStringLiteral("channel_profile:") + id; };
    h.closeConversation = [this](const QString& id, const QString& text) {
      entries << QStringLiteral("close:") + id + u':' + text;
    };
    h.notesChanged = payload("notes");
    h.groupPins = every("pins");
    h.commentReply = payload("comment");
    h.moments = every("moments");
    h.updater = every("updater");
    h.recountMomentNotices = plain("moment_notices");
    h.syncNotes = plain("notes_sync");
    h.resetCoinPending = plain("coin_pending");
    h.fetchPeerRead = plain("peer_read");
    h.refreshGroupRoles = plain("group_roles");
  }
};

// What the services that see every notification log for one type.
QStringList everyOf(const QString& type) {
  // Must match the "name@type" form that HookLog writes for the same five hooks; otherwise
  // PushTable would take their entries for steps of the case.
  return {QStringLiteral("calls@") + type, QStringLiteral("coins@") + type, QStringLiteral("pins@") + type,
          QStringLiteral("moments@") + type, QStringLiteral("updater@") + type};
}

struct PushCase {
  const char* type;
  const char* payload;
  QStringList plainSteps;    // from handlePush
  QStringList payloadSteps;  // from handlePushPayload, besides the services that see everything
};

class PushTable : public ::testing::TestWithParam<PushCase> {};

TEST_P(PushTable, ReachesTheRightServicesInOrder) {
  const PushCase& c = GetParam();
  PushDispatcher dispatcher(test::englishTables());
  HookLog log;
  log.install(dispatcher.hooks);
  const QString type = QString::fromLatin1(c.type);
  // The two entry points are checked apart, with the log cleared in between, so a step made by the
  // wrong one fails the case.
  dispatcher.handlePush(type);
  EXPECT_EQ(log.entries, c.plainSteps);
  log.entries.clear();
  dispatcher.handlePushPayload(type, QByteArray(c.payload));
  // Filtering keeps the order of what remains, so the case's own steps are compared in sequence.
  // The five common services are checked below for presence alone, not for order.
  QStringList without;
  for (const QString& e : log.entries)
    if (!everyOf(type).contains(e)) without << e;
  EXPECT_EQ(without, c.payloadSteps);
  for (const QString& e : everyOf(type)) EXPECT_TRUE(log.entries.contains(e)) << e.toStdString();
}

// For conv_changed the reason decides: "left" closes the conversation with a text from the English
// tables, "profile" refreshes the channel, and "removed" and "dissolved" add no step here. A
// payload that is not JSON adds none either, while the plain refresh of conversations still
// happens. Friend_Added shows that types are matched with their case. app_version has no step of
// its own and reaches just the services that get every type.
INSTANTIATE_TEST_SUITE_P(
    Table, PushTable,
    ::testing::Values(
        PushCase{"friend_added", "{}", {"titles", "requests"}, {}},
        PushCase{"friend_deleted", "{}", {"titles"}, {}},
        PushCase{"group_remark_changed", "{}", {"titles"}, {}},
        PushCase{"friend_requests_seen", "{}", {"requests"}, {}},
        PushCase{"stickers_changed", "{}", {"stickers"}, {}},
        PushCase{"folders_changed", "{}", {"folders"}, {}},
        PushCase{"security_changed", "{}", {"profile", "device_lock"}, {}},
        PushCase{"chat_lock_changed", "{}", {"conversations"}, {}},
        PushCase{"wallet_changed", "{}", {}, {"wallet"}},
        PushCase{"cash_order_status", R"({"id":"o1"})", {}, {R"(cash:{"id":"o1"})"}},
        PushCase{"vip_changed", "{}", {}, {"profile"}},
        PushCase{"favorites_changed", R"({"v":2})", {}, {R"(favorites:{"v":2})"}},
        PushCase{"notes_changed", "{}", {}, {"notes:{}"}},
        PushCase{"channel_comment_reply", R"({"post":1})", {}, {R"(comment:{"post":1})"}},
        PushCase{"conv_changed", R"({"conv_id":"g_5","reason":"left"})", {"conversations"},
                 {"close:g_5:You left the group."}},
        PushCase{"conv_changed", R"({"conv_id":"g_5","reason":"removed"})", {"conversations"}, {}},
        PushCase{"conv_changed", R"({"conv_id":"c_5","reason":"dissolved"})", {"conversations"}, {}},
        PushCase{"conv_changed", R"({"conv_id":"c_5","reason":"profile"})", {"conversations"},
                 {"channel_profile:c_5"}},
        PushCase{"conv_changed", "not json", {"conversations"}, {}},
        PushCase{"Friend_Added", "{}", {}, {}},
        PushCase{"app_version", "{}", {}, {}}));

TEST(PushDispatcher, ConversationNoticesNeedTheMainWindow) {
  PushDispatcher dispatcher(test::englishTables());
  HookLog log;
  log.install(dispatcher.hooks);
  // Both payloads below do produce an entry in the table, where the window exists, so their
  // absence here comes from this switch.
  log.mainWindow = false;
  dispatcher.handlePushPayload(QStringLiteral("conv_changed"), R"({"conv_id":"c_5","reason":"profile"})");
  dispatcher.handlePushPayload(QStringLiteral("conv_changed"), R"({"conv_id":"g_5","reason":"left"})");
  // Looks for the two conversation entries alone, since the services that see every type still
  // log.
  for (const QString& e : log.entries) EXPECT_FALSE(e.startsWith(QStringLiteral("close")) || e.startsWith(QStringLiteral("channel")));
}

TEST(PushDispatcher, AbsentServicesAreSkipped) {
  PushDispatcher dispatcher(test::englishTables());
  // No hook is set. The three calls cover the plain steps, the payload steps with the window
  // question, and the reload on connecting; reaching the end is the whole check.
  dispatcher.handlePush(QStringLiteral("friend_added"));
  dispatcher.handlePushPayload(QStringLiteral("conv_changed"), R"({"conv_id":"g_5","reason":"left"})");
  dispatcher.onConnectionState(4);
  SUCCEED();
}

// The first connection reloads, and so does the first reconnection; one that comes back within the
// spacing after that owes one reload, made at its end while online; one that dropped again by then
// leaves it to the next connection.
TEST(PushDispatcher, ReloadsAfterAReconnectAtMostOncePerSpacing) {
  PushDispatcher dispatcher(test::englishTables());
  // A short spacing lets the test wait for its end in real time.
  dispatcher.setReloadSpacingMs(300);
  HookLog log;
  log.install(dispatcher.hooks);
  // Of the states 0 to 7, only 4 sets off a reload.
  for (int state : {0, 1, 2, 3, 5, 6, 7}) dispatcher.onConnectionState(state);
  EXPECT_TRUE(log.entries.isEmpty());
  // One reload is these eight entries in this order. The last five come from hooks that no push
  // type in the table calls.
  const QStringList once{"conversations", "titles", "requests", "moment_notices", "notes_sync", "coin_pending", "peer_read", "group_roles"};
  dispatcher.onConnectionState(4);
  EXPECT_EQ(log.entries, once);
  // The first of the five rounds reloads at once, and the other four fall within the spacing and
  // together owe one reload. These are direct calls with no event loop turn between them, so the
  // log holds 16 entries right after.
  for (int i = 0; i < 5; ++i) {
    dispatcher.onConnectionState(5);
    dispatcher.onConnectionState(4);
  }
  EXPECT_EQ(log.entries, once + once) << "asked for again only at the spacing's end";
  // Waiting runs the event loop, which lets the owed reload arrive: 3 x 8 = 24 entries.
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.entries.size() == 3 * once.size(); }));
  EXPECT_EQ(log.entries, once + once + once);

  dispatcher.onConnectionState(5);
  // The owed reload above began a new spacing, so this connection has to wait as well.
  dispatcher.onConnectionState(4);
  dispatcher.onConnectionState(5);  // gone again before the spacing ends
  // Longer than the 300 ms spacing, so its end passes while the connection is down and must add
  // nothing.
  QTest::qWait(500);
  EXPECT_EQ(log.entries, once + once + once);
  // The spacing is over, so this connection reloads at once and brings the log to four rounds.
  dispatcher.onConnectionState(4);
  EXPECT_EQ(log.entries, once + once + once + once);
}

TEST(PushDispatcher, ReminderCaption) {
  // An empty name gives the bare caption, without the separator.
  EXPECT_EQ(reminderCaption(test::englishTables(), QString()), QStringLiteral("Message Reminder"));
  EXPECT_EQ(reminderCaption(test::englishTables(), QStringLiteral("Team")), QStringLiteral("Message Reminder · Team"));
}

// The whole road: the server's notification frame → engine host → dispatcher → services.
class PushFromServer : public ::testing::Test {
 protected:
  void SetUp() override {
    test::englishTables();
    ASSERT_TRUE(peer.start());
    peer.route("GET", "/v1/users/me", testing::PeerResponse::envelope(0, R"({"user_id":"10001","nickname":"Me"})"));
    peer.route("GET", "/v1/app/latest", testing::PeerResponse::envelope(0, R"({"has_update":false})"));
    // A random part in the name keeps runs at the same time out of each other's data.
    dataDir = QDir::tempPath() + QStringLiteral("/shell-push-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    if (qEnvironmentVariableIsSet("PELLUMO_TEST_TMP"))
      dataDir = qEnvironmentVariable("PELLUMO_TEST_TMP") + QStringLiteral("/shell-push-") +
                QUuid::createUuid().toString(QUuid::Id128).left(12);
    QDir().mkpath(dataDir);
  }

  EngineHostOptions options() const {
    EngineHostOptions o;
    // The address comes from the running peer, so SetUp must have started it before the options
    // are built.
    o.webSocketUrl = QUrl(peer.wsUrl());
    o.dataDir = dataDir;
    // The same user as in the profile answer set up above; the token is also the one the test
    // gives its API client.
    o.userId = "10001";
    o.token = "token-1";
    o.platform = 4;
    o.deviceId = "device-1";
    o.model = "test-pc";
    o.appVersion = "0.1.16";
    o.language = "en";
    o.mediaDir = (dataDir + QStringLiteral("/media")).toStdString();
    o.tickIntervalMs = 10;
    return o;
  }

  // Counts what the peer has received so far for exactly this path, whatever the method, so tests
  // can poll it.
  int requestsTo(const QByteArray& path) const {
    int n = 0;
    for (const auto& r : peer.requests()) n += r.path == path ? 1 : 0;
    return n;
  }

  TestPeer peer;
  // Holds a pointer to peer, so it is declared after it and destroyed before it.
  FramePeer frames{&peer};
  QString dataDir;
};

TEST_F(PushFromServer, SecurityChangeReloadsTheProfileAndAppVersionChecksForUpdates) {
  // Order matters here: locals go in reverse, so the dispatcher with its lambdas is destroyed
  // first, then the host, and then the updater, profile and clients they refer to.
  ApiClient api(QUrl(peer.httpUrl()), 5000);
  api.setBearerToken(QStringLiteral("token-1"));
  MyProfile profile(api, nullptr);
  ApiClient updaterApi(QUrl(peer.httpUrl()), 5000);
  AppUpdater updater(updaterApi, dataDir + QStringLiteral("/updates"), 10);
  EngineHost host(options());

  PushDispatcher dispatcher(test::englishTables());
  dispatcher.hooks.loadProfile = [&profile] { profile.load(); };
  dispatcher.hooks.updater = [&updater](const QString& type, const QByteArray& payload) { updater.onPush(type, payload); };
  // Attached before the host starts, so the first connection is not missed.
  dispatcher.attach(host);
  int onlineReloads = 0;
  // Set after attach and still reached, since the dispatcher looks at its hooks when an event
  // comes. It counts both reloads on connecting and conv_changed notices.
  dispatcher.hooks.refreshConversations = [&onlineReloads] { ++onlineReloads; };

  ASSERT_TRUE(host.start());
  ASSERT_TRUE(TestPeer::waitFor([&] { return onlineReloads == 1; })) << "going online reloads";

  ASSERT_TRUE(frames.notify("security_changed", "{}"));
  // Going online does not load the profile, so this request comes from the notice.
  ASSERT_TRUE(TestPeer::waitFor([&] { return requestsTo("/v1/users/me") >= 1; }));
  // The updater hook gets security_changed too and must not ask for a version because of it.
  EXPECT_EQ(requestsTo("/v1/app/latest"), 0);

  ASSERT_TRUE(frames.notify("app_version", R"({"platform":"windows"})"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return requestsTo("/v1/app/latest") == 1; }));

  ASSERT_TRUE(frames.notify("app_version", R"({"platform":"mac"})"));
  // Sent as a marker behind the mac notice. Once it has raised the counter to 2, the notice before
  // it has been through the dispatcher, so the unchanged request count can be checked without a
  // fixed wait.
  ASSERT_TRUE(frames.notify("conv_changed", "{}"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return onlineReloads == 2; }));
  EXPECT_EQ(requestsTo("/v1/app/latest"), 1) << "another platform's build is not ours";
}

}  // namespace
}  // namespace pellumo::desktop
