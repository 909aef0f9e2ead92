// The chat history's sync as a user meets it, against a service that loses pushes, answers a sync
// with an error, ends every connection soon after sign-in, or pushes into a busy chat.
#include <QDateTime>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "core/engine/chat_engine.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/window/main_window.h"
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

constexpr const char* kListOfOne =
    R"({"conversations":[{"conv_id":"s_10001_20002","conv_type":1,"version":1}],"has_more":false})";

class AppControllerSync : public ControllerTest {
 protected:
  // Ann's session is stored, its tokens renew and the service lists `list`.
  void signInReady(const QByteArray& list = kListOfOne) {
    peer.route("GET", "/v1/conversations", PeerResponse::envelope(0, list));
    ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
  }

  // Signed in and online with the engine on a clock only the test moves.
  void onlineOnADrivenClock() {
    signInReady();
    AppControllerOptions o = options();
    o.engineClock = [this] { return engineMs.load(); };
    makeController(o);
    start();
    ASSERT_TRUE(waitMain());
    ASSERT_TRUE(waitOnline());
  }

  bool waitOnline() {
    return TestPeer::waitFor(
        [&] { return engineHost() && engineHost()->engine() && engineHost()->engine()->connectionState() == ConnectionState::online; },
        8000);
  }

  // Moves the engine's clock by `ms` and lets it tick, with what the peer answered meanwhile.
  void step(long long ms) {
    engineMs += ms;
    if (engineHost() && engineHost()->engine()) engineHost()->engine()->tick();
    QTest::qWait(5);
  }

  std::vector<uint64_t> storedSeqs() const {
    std::vector<uint64_t> out;
    for (const StoredMessage& row : engineHost()->store()->history(kChat.toStdString(), 0, 1000)) out.push_back(row.seq);
    return out;
  }

  int listRequests() const { return int(peer.requestsTo("/v1/conversations").size()); }

  std::atomic<long long> engineMs{QDateTime::currentMSecsSinceEpoch()};
};

// Pushes lost on an open connection for a while, then pushes again: the chat fetches what was
// lost, and shows every message once, in order, with nothing missing.
TEST_F(AppControllerSync, PushesLostOnAnOpenConnectionComeBackStoredOnceInOrder) {
  signInReady();
  frames.setKeepHistory(true);
  startOnline();
  mainWindow()->showConversation(kChat);
  ChatPanel* panel = mainWindow()->chatPanel();
  ASSERT_NE(panel, nullptr);
  const auto pushText = [&](int n) {
    EXPECT_TRUE(frames.pushMessage(frames.makeIncoming(kChat.toStdString(), "20002", "message " + std::to_string(n))));
  };
  for (int n = 1; n <= 3; ++n) pushText(n);
  ASSERT_TRUE(TestPeer::waitFor([&] { return storedSeqs().size() == 3; }, 8000));

  frames.setLosePushes(true);
  for (int n = 4; n <= 8; ++n) pushText(n);
  frames.setLosePushes(false);
  ASSERT_EQ(frames.lostPushes(), 5);
  for (int n = 9; n <= 11; ++n) pushText(n);

  std::vector<uint64_t> all;
  for (uint64_t seq = 1; seq <= 11; ++seq) all.push_back(seq);
  // One row per message: the rows are the sequences 1 to 11, each once.
  ASSERT_TRUE(TestPeer::waitFor([&] { return storedSeqs() == all; }, 8000)) << storedSeqs().size();
  std::set<std::string> texts;
  for (const StoredMessage& row : engineHost()->store()->history(kChat.toStdString(), 0, 1000)) texts.insert(row.text);
  EXPECT_EQ(texts.size(), 11u);
  EXPECT_TRUE(TestPeer::waitFor([&] { return panel->messageList()->rowCount() == 11; }, 8000))
      << panel->messageList()->rowCount();
}

// A sync answered with an error is asked again by the engine's ticks, within two minutes and with a
// growing wait: no storm.
TEST_F(AppControllerSync, ASyncAnsweredWithAnErrorIsAskedAgainByTheTicksWithoutAStorm) {
  ASSERT_NO_FATAL_FAILURE(onlineOnADrivenClock());
  ASSERT_TRUE(TestPeer::waitFor([&] { return listRequests() >= 1 && !ofAccount(&Account::conversationSync)->isSyncing(); }));
  QTest::qWait(100);
  frames.setSyncCode(1003);
  const int before = frames.count(v1::CMD_SYNC);
  // A new conversation in the list asks for a sync of it.
  peer.route("GET", "/v1/conversations",
             PeerResponse::envelope(0, R"({"conversations":[{"conv_id":"s_10001_20002","conv_type":1,"version":1},)"
                                       R"({"conv_id":"g_77","conv_type":2,"version":2,"max_seq":4}],"has_more":false})"));
  ASSERT_TRUE(frames.notify("conv_changed", "{}"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.count(v1::CMD_SYNC) == before + 1; }));
  std::vector<long long> askedAt;
  for (int second = 0; second < 120; ++second) {
    const int seen = frames.count(v1::CMD_SYNC);
    step(1000);
    if (frames.count(v1::CMD_SYNC) == seen) continue;
    askedAt.push_back(engineMs.load());
    v1::SyncReq request;
    ASSERT_TRUE(request.ParseFromString(frames.framesOf(v1::CMD_SYNC).back().payload()));
    bool named = false;
    for (const v1::ConvSeq& entry : request.convs()) named = named || entry.conv_id() == "g_77";
    EXPECT_TRUE(named);
  }
  ASSERT_GE(askedAt.size(), 2u);
  EXPECT_LE(askedAt.size(), 8u);
  for (size_t i = 2; i < askedAt.size(); ++i) {
    const long long before = askedAt[i - 1] - askedAt[i - 2];
    if (before < 40000) {
      EXPECT_GT(askedAt[i] - askedAt[i - 1], before) << i;
    }
  }
}

// A service that closes every connection 100 ms after it opened: each wait before connecting again
// is longer than the one before, and the lists are not asked for again at every connection.
TEST_F(AppControllerSync, ConnectionsClosedSoonAfterOpeningWaitLongerEachTime) {
  ASSERT_NO_FATAL_FAILURE(onlineOnADrivenClock());
  ASSERT_TRUE(TestPeer::waitFor([&] { return listRequests() >= 1 && !ofAccount(&Account::conversationSync)->isSyncing(); }));
  QTest::qWait(500);
  QObject::connect(&peer, &TestPeer::webSocketConnected, &peer,
                   [this] { QTimer::singleShot(100, &peer, [this] { peer.dropWebSockets(); }); });
  const int listsBefore = listRequests();
  peer.dropWebSockets();
  ChatEngine* engine = engineHost()->engine();
  std::vector<long long> waits;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(TestPeer::waitFor([&] { return engine->connectionState() == ConnectionState::backoff; }, 8000)) << i;
    const long long closedAt = engineMs.load();
    const int connections = peer.webSocketConnectionsSeen();
    while (peer.webSocketConnectionsSeen() == connections) {
      step(100);
      ASSERT_LT(engineMs.load() - closedAt, 120000) << "never connected again";
    }
    waits.push_back(engineMs.load() - closedAt);
    ASSERT_TRUE(waitOnline()) << i;
  }
  for (size_t i = 1; i < waits.size(); ++i) EXPECT_GT(waits[i], waits[i - 1]) << i;
  // The first reconnection asks for the lists again; those within the minute after it do not.
  EXPECT_LE(listRequests() - listsBefore, 1);
}

// Messages pushed into a busy chat a few tenths of a second apart: the conversation list is asked
// for soon after the first and once more for the rest, not once per message.
TEST_F(AppControllerSync, ThePushesOfABusyChatAskForTheListOnceForMany) {
  signInReady();
  startOnline();
  ASSERT_TRUE(TestPeer::waitFor([&] { return listRequests() >= 1 && !ofAccount(&Account::conversationSync)->isSyncing(); }));
  QTest::qWait(500);
  const int before = listRequests();
  for (int n = 1; n <= 5; ++n) {
    ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kChat.toStdString(), "20002", "busy " + std::to_string(n))));
    QTest::qWait(400);
  }
  ASSERT_TRUE(TestPeer::waitFor([&] { return storedSeqs().size() == 5; }));
  EXPECT_LE(listRequests() - before, 2);
  // The list still follows: the last message's pass comes.
  EXPECT_TRUE(TestPeer::waitFor([&] { return listRequests() - before == 2; }, 8000));
}

}  // namespace
}  // namespace pellumo::desktop::test
