/*
 * Drives the connection state machine with invented times and no real network: every event call
 * carries a millisecond clock value, and a recording object logs the actions and state reports
 * that come back. A test feeds in transport, sign-in and tick events in the order a connection
 * would produce them, then takes the log and compares it, so the order of actions is checked as
 * well as their presence. Time-outs and due retries show only when a test ticks at or past the
 * deadline. The jitter is a fixture field, which makes every delay an exact number.
 */
#include "core/engine/connection_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pellumo {
namespace {

// Records every action as a short word, states by name.
class RecordingActions : public ConnectionActions {
 public:
  void openTransport() override { log.push_back("open"); }
  void closeTransport() override { log.push_back("close"); }
  void sendAuth() override { log.push_back("auth"); }
  void sendHeartbeat() override { log.push_back("heartbeat"); }
  // The state name goes into the same log as the actions, so a test can see that "close" came
  // before "backoff". The infos are kept apart and take() does not empty them: their indexes count
  // from the first report of the test.
  void onConnectionState(ConnectionState state, const ConnectionInfo& info) override {
    log.push_back(connectionStateName(state));
    infos.push_back(info);
  }
  std::vector<std::string> take() {
    // The move leaves the member vector in an unspecified state, so it is cleared before it
    // records again.
    auto out = std::move(log);
    log.clear();
    return out;
  }
  std::vector<std::string> log;
  std::vector<ConnectionInfo> infos;
};

using Log = std::vector<std::string>;

class ConnectionMachineTest : public ::testing::Test {
 protected:
  // The lambda reads the jitter field at each call, so a test may change it after the machine
  // exists.
  ConnectionMachineTest() : machine(&actions, ConnectionMachine::Options{}, [this] { return jitter; }) {}

  // Drives the machine from idle to online at the given time.
  void goOnline(int64_t now) {
    // Opening and sign-in happen at the same instant, so both clocks, heartbeat and silence, count
    // from now. The final take() drops the log of the way up; a test then sees only its own
    // events.
    machine.start(now);
    machine.onTransportOpened(now);
    machine.onAuthResult(0, now);
    actions.take();
  }

  RecordingActions actions;
  // At 0.0 the factor is 0.8: a nominal first wait of 1000 ms becomes 800 ms. Declared before the
  // machine, as the actions are, so that both exist before it and outlive it.
  double jitter = 0.5;  // factor 1.0: nominal delays
  ConnectionMachine machine;
};

TEST_F(ConnectionMachineTest, NewMachineIsIdleWithNetworkAndUnknownTimes) {
  EXPECT_EQ(machine.state(), ConnectionState::idle);
  EXPECT_TRUE(machine.networkAvailable());
  EXPECT_EQ(machine.info().connectMs, -1);
  EXPECT_EQ(machine.info().authMs, -1);
  EXPECT_EQ(machine.info().attempt, 0);
  EXPECT_TRUE(actions.log.empty());
}

TEST_F(ConnectionMachineTest, StartOpensOnceAndRepeatedStartsDoNothing) {
  machine.start(100);
  EXPECT_EQ(actions.take(), (Log{"connecting", "open"}));
  EXPECT_EQ(machine.info().attempt, 1);
  machine.start(200);
  machine.onTransportOpened(300);
  EXPECT_EQ(actions.take(), (Log{"authenticating", "auth"}));
  // 300 - 100: the time runs from the first start; the ignored one at 200 did not restart it.
  EXPECT_EQ(machine.info().connectMs, 200);
  machine.start(400);
  machine.onAuthResult(0, 450);
  EXPECT_EQ(actions.take(), (Log{"online"}));
  EXPECT_EQ(machine.info().authMs, 150);
  // Going online sets the count of attempts back to zero, even if the connection then lasts only a
  // moment.
  EXPECT_EQ(machine.info().attempt, 0);
  machine.start(500);
  EXPECT_TRUE(actions.take().empty());
}

TEST_F(ConnectionMachineTest, StateNamesAndUnknown) {
  EXPECT_STREQ(connectionStateName(ConnectionState::waiting_network), "waiting_network");
  EXPECT_STREQ(connectionStateName(ConnectionState::kicked_out), "kicked_out");
  EXPECT_STREQ(connectionStateName(static_cast<ConnectionState>(9)), "unknown");
}

TEST_F(ConnectionMachineTest, ConnectTimeoutClosesAndFirstRetryWaitsAboutOneSecond) {
  jitter = 0.0;
  machine.start(0);
  actions.take();
  // The limit is 10000 ms from the start and includes its last millisecond: nothing at 9999,
  // closed at 10000.
  machine.tick(9999);
  EXPECT_TRUE(actions.take().empty());
  machine.tick(10000);
  EXPECT_EQ(actions.take(), (Log{"close", "backoff"}));
  // 10000 + 1000 * 0.8, the shortest first wait the jitter allows.
  EXPECT_EQ(machine.backoffDeadlineMs(), 10800);
  machine.tick(10799);
  EXPECT_TRUE(actions.take().empty());
  machine.tick(10800);
  EXPECT_EQ(actions.take(), (Log{"connecting", "open"}));
  EXPECT_EQ(machine.info().attempt, 2);
}

TEST_F(ConnectionMachineTest, AuthTimeoutIsNotEndedByFrames) {
  machine.start(0);
  machine.onTransportOpened(1000);
  actions.take();
  // The sign-in limit runs from the opening, 1000 + 10000 = 11000. If a frame restarted it, a
  // server that talks without answering the sign-in could hold the machine here.
  machine.onFrameReceived(5000);
  machine.tick(10999);
  EXPECT_TRUE(actions.take().empty());
  machine.tick(11000);
  EXPECT_EQ(actions.take(), (Log{"close", "backoff"}));
}

TEST_F(ConnectionMachineTest, HeartbeatsEveryIntervalAndSilentServerIsGivenUp) {
  goOnline(0);
  machine.tick(24999);
  EXPECT_TRUE(actions.take().empty());
  machine.tick(25500);
  EXPECT_EQ(actions.take(), (Log{"heartbeat"}));
  // The heartbeat went out late, at 25500, and the next one counts from there: due at 50500, not
  // at 50000.
  machine.tick(50000);
  EXPECT_TRUE(actions.take().empty());
  machine.tick(50500);
  EXPECT_EQ(actions.take(), (Log{"heartbeat"}));
  // No frame has come since going online at 0. Heartbeats sent do not count as signs of life, so
  // 60 s of silence end the connection.
  machine.tick(60000);
  EXPECT_EQ(actions.take(), (Log{"close", "backoff"}));
}

TEST_F(ConnectionMachineTest, TrafficKeepsTheConnectionButNotTheHeartbeatClock) {
  goOnline(0);
  for (int64_t t = 1000; t <= 120000; t += 1000) {
    machine.onFrameReceived(t);
    machine.tick(t);
  }
  const Log log = actions.take();
  EXPECT_EQ(std::count(log.begin(), log.end(), "heartbeat"), 4);  // 25, 50, 75, 100 s
  EXPECT_EQ(std::count(log.begin(), log.end(), "close"), 0);
}

TEST_F(ConnectionMachineTest, AuthResultsLeadToTheirStates) {
  struct Case {
    int code;
    ConnectionState state;
  };
  for (const Case& c : {Case{2001, ConnectionState::auth_expired}, Case{2002, ConnectionState::kicked_out},
                        Case{1003, ConnectionState::backoff}}) {
    // A machine and log of its own for each code, so that no state carries over between the cases.
    RecordingActions rec;
    ConnectionMachine m(&rec, {}, [] { return 0.5; });
    m.start(0);
    m.onTransportOpened(0);
    rec.take();
    m.onAuthResult(c.code, 10);
    EXPECT_EQ(rec.take(), (Log{"close", connectionStateName(c.state)})) << c.code;
    // Neither refusal retries on its own.
    m.tick(1000000);
    // Backoff is left out since this tick lies far past its deadline and opens the transport
    // again.
    if (c.state != ConnectionState::backoff) {
      EXPECT_TRUE(rec.take().empty()) << c.code;
    }
  }
}

TEST_F(ConnectionMachineTest, SetTokenStyleStartLeavesAuthExpiredAtOnce) {
  machine.start(0);
  machine.onTransportOpened(0);
  machine.onAuthResult(2001, 0);
  actions.take();
  machine.start(5);
  EXPECT_EQ(actions.take(), (Log{"connecting", "open"}));
}

TEST_F(ConnectionMachineTest, LostNetworkWhileOnlineWaitsForTheNetworkAndReconnectsOnReturn) {
  goOnline(0);
  // Word of a lost network does not end a live connection; only its closure does. The machine then
  // waits without a deadline, so even a very late tick opens nothing.
  machine.setNetworkAvailable(false, 10);
  EXPECT_TRUE(actions.take().empty());
  EXPECT_EQ(machine.state(), ConnectionState::online);
  machine.onTransportClosed(20);
  EXPECT_EQ(actions.take(), (Log{"waiting_network"}));
  machine.tick(1000000);
  EXPECT_TRUE(actions.take().empty());
  machine.setNetworkAvailable(true, 30);
  EXPECT_EQ(actions.take(), (Log{"connecting", "open"}));
}

TEST_F(ConnectionMachineTest, NetworkDownDuringBackoffWaitsAndStopNeedsNoClose) {
  machine.start(0);
  machine.onTransportClosed(5);
  EXPECT_EQ(machine.state(), ConnectionState::backoff);
  actions.take();
  // In backoff no transport is left to lose, so the state changes at once instead of at a closure.
  machine.setNetworkAvailable(false, 6);
  EXPECT_EQ(actions.take(), (Log{"waiting_network"}));
  machine.start(7);  // already waiting: no report
  EXPECT_TRUE(actions.take().empty());
  // The transport is already closed here, so stop reports idle without a "close" before it.
  machine.stop();
  EXPECT_EQ(actions.take(), (Log{"idle"}));
  machine.stop();
  EXPECT_TRUE(actions.take().empty());
}

TEST_F(ConnectionMachineTest, StopFromLiveStatesClosesFirst) {
  goOnline(0);
  machine.stop();
  EXPECT_EQ(actions.take(), (Log{"close", "idle"}));
}

TEST_F(ConnectionMachineTest, StartInBackoffReconnectsAndResetsTheDelay) {
  jitter = 0.5;
  machine.start(0);
  machine.onTransportClosed(0);  // 1000
  machine.tick(1000);
  machine.onTransportClosed(1000);  // 2000
  EXPECT_EQ(machine.backoffDeadlineMs(), 3000);
  actions.take();
  // A start before the deadline of 3000 does not wait for it, and it forgets the earlier failures:
  // the next closure at 1600 waits 1000 ms, until 2600, where a third failure in a row would wait
  // 4000.
  machine.start(1500);
  EXPECT_EQ(actions.take(), (Log{"connecting", "open"}));
  EXPECT_EQ(machine.info().attempt, 1);
  machine.onTransportClosed(1600);
  EXPECT_EQ(machine.backoffDeadlineMs(), 2600);
}

TEST_F(ConnectionMachineTest, KickOutClosesUnlessIdleOrAlreadyKicked) {
  // Never started, the machine has no session to lose and stays idle.
  machine.onKickedOut();
  EXPECT_TRUE(actions.take().empty());
  goOnline(0);
  machine.onKickedOut();
  EXPECT_EQ(actions.take(), (Log{"close", "kicked_out"}));
  machine.onKickedOut();
  EXPECT_TRUE(actions.take().empty());
}

TEST_F(ConnectionMachineTest, LateEventsOutsideTheirStatesAreIgnored) {
  machine.onTransportOpened(0);
  machine.onAuthResult(0, 0);
  machine.onTransportClosed(0);
  EXPECT_TRUE(actions.take().empty());
  machine.start(0);
  machine.tick(10000);  // time-out closes and backs off
  actions.take();
  machine.onTransportClosed(10001);  // the closure of the same failure: no second retry
  // A late opening must not begin a sign-in on a transport the machine has given up.
  machine.onTransportOpened(10002);
  EXPECT_TRUE(actions.take().empty());
}

TEST_F(ConnectionMachineTest, ReportsCarryTheInfoOfTheNewState) {
  machine.start(0);
  machine.onTransportOpened(40);
  machine.onAuthResult(0, 100);
  // The three reports are connecting, authenticating and online, in that order.
  ASSERT_EQ(actions.infos.size(), 3u);
  EXPECT_EQ(actions.infos[1].connectMs, 40);
  EXPECT_EQ(actions.infos[2].connectMs, 40);
  EXPECT_EQ(actions.infos[2].authMs, 60);
  machine.onTransportClosed(200);
  machine.tick(100000);  // next attempt clears the times
  EXPECT_EQ(actions.infos.back().connectMs, -1);
  EXPECT_EQ(actions.infos.back().authMs, -1);
  EXPECT_EQ(actions.infos.back().attempt, 1);  // counted afresh after going online
}

TEST_F(ConnectionMachineTest, RepeatedFailuresGrowUntilAConnectionLasts) {
  jitter = 0.5;
  std::vector<int64_t> delays;
  int64_t now = 0;
  machine.start(now);
  // Each round fails the running attempt and ticks exactly at the deadline, which opens the next
  // one. The wait doubles from 1000; the seventh would be 64000 and is cut to 60000.
  for (int i = 0; i < 8; ++i) {
    machine.onTransportClosed(now);
    delays.push_back(machine.backoffDeadlineMs() - now);
    now = machine.backoffDeadlineMs();
    machine.tick(now);
  }
  EXPECT_EQ(delays, (std::vector<int64_t>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}));
  // Signed in, then closed soon after: the wait goes on growing.
  machine.onTransportOpened(now);
  // Signing in alone does not shorten the wait. Otherwise a server that accepts and soon drops
  // each client would be called again every second.
  machine.onAuthResult(0, now);
  machine.tick(now + 100);
  machine.onTransportClosed(now + 100);
  EXPECT_EQ(machine.backoffDeadlineMs() - (now + 100), 60000);

  // A connection that stayed up a while starts it afresh: 30 s, or 5 s once its first sync of all
  // ended.
  const struct {
    const char* name;
    int64_t upForMs;
    bool synced;
    int64_t nextDelay;
  } cases[] = {{"closed after 29 s", 29000, false, 60000},
               {"up for 30 s", 30000, false, 1000},
               {"synced, closed after 0.1 s", 100, true, 60000},
               {"synced, up for 5 s", 5000, true, 1000},
               {"synced after 6 s, closed then", 6000, true, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // After a case that ended at 1000 ms the seven failures wait 2000, 4000, 8000, 16000, 32000,
    // 60000 and 60000, so each case starts from the cap.
    for (int i = 0; i < 7; ++i) {  // back at the longest wait
      now = machine.backoffDeadlineMs();
      machine.tick(now);
      machine.onTransportClosed(now);
    }
    now = machine.backoffDeadlineMs();
    machine.tick(now);
    machine.onTransportOpened(now);
    machine.onAuthResult(0, now);
    // Only the 6000 ms case syncs at its end. That report comes after the last tick and right
    // before the closure, so the wait must start afresh without a further tick.
    const bool syncedAtEnd = c.upForMs > 5000;
    if (c.synced && !syncedAtEnd) machine.onSyncedAll(now);
    for (int64_t at = now + 1000; at < now + c.upForMs; at += 1000) {
      machine.onFrameReceived(at);
      machine.tick(at);
    }
    now += c.upForMs;
    // The loop stops short of the end: for 30000 its last tick is at 29000, and this one reaches
    // the full 30 s. For 100 ms the loop does not run at all.
    machine.tick(now);
    if (c.synced && syncedAtEnd) machine.onSyncedAll(now);
    machine.onTransportClosed(now);
    EXPECT_EQ(machine.backoffDeadlineMs() - now, c.nextDelay);
  }
}

}  // namespace
}  // namespace pellumo
