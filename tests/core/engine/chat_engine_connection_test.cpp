/*
 * Drives a chat engine through the life of a connection, with a recording transport, a local clock
 * the tests move by hand and a listener, and checks the states, frames and callbacks that result.
 * Tests either go step by step through makeEngine(), start(), onTransportOpened() and
 * answerAuth(), or take the goOnline() shortcut. Deadlines are tried by setting localMs and then
 * calling tick(). Transport calls and listener callbacks land in one shared log, so comparing
 * takeLog() with a list also checks their order; takeLog() empties the log, and is often called
 * just to drop the set-up entries.
 */
#include <algorithm>
#include <set>

#include "tests/core/engine/engine_fixture.h"

#include "core/engine/client_ids.h"

namespace pellumo::testing {
namespace {

using ChatEngineConnection = EngineFixture;
using Log = std::vector<std::string>;

TEST_F(ChatEngineConnection, FreshEngineIsIdleAndTouchesNothing) {
  makeEngine();
  EXPECT_EQ(engine->connectionState(), ConnectionState::idle);
  EXPECT_EQ(transport.opens, 0);
  EXPECT_TRUE(transport.rawFrames.empty());
  EXPECT_TRUE(log.empty());
}

// rawFrames counts the refused frame too, so two are expected. The second authentication carries
// seq 2 because the number is spent on the attempt, not on a successful send.
TEST_F(ChatEngineConnection, FrameNumbersStartAtOneAndRefusedSendsSpendTheirNumber) {
  makeEngine();
  engine->start();
  transport.accepting = false;
  engine->onTransportOpened();  // auth refused: seq 1 spent
  transport.accepting = true;
  // Two ticks are needed: the first, 10 s after the request, ends the wait for the answer, and the
  // second, a minute later, finds the back-off over and opens the transport again.
  localMs += 10000;
  engine->tick();  // auth time-out, back off
  localMs += 60000;
  engine->tick();  // next attempt
  engine->onTransportOpened();
  ASSERT_EQ(transport.rawFrames.size(), 2u);
  EXPECT_EQ(transport.last(v1::CMD_AUTH).seq, 2u);
}

TEST_F(ChatEngineConnection, AuthRequestCarriesTokenAndDeviceRecord) {
  makeEngine();
  engine->start();
  localMs = 5000;
  engine->onTransportOpened();
  const auto request = transport.last(v1::CMD_AUTH).as<v1::AuthReq>();
  EXPECT_EQ(request.token(), "token-1");
  ASSERT_TRUE(request.has_device());
  EXPECT_EQ(request.device().platform(), v1::PLATFORM_WINDOWS);
  EXPECT_EQ(request.device().device_id(), "dev-1");
  EXPECT_EQ(request.device().model(), "model-x");
  EXPECT_EQ(request.device().app_version(), "0.1.16");
  EXPECT_EQ(request.device().language(), "en");
  EXPECT_TRUE(request.device().os_version().empty());
}

// The message and the read position are both created before start(), so they have to wait in the
// engine until authentication succeeds.
TEST_F(ChatEngineConnection, SuccessfulAuthReportsOnlineThenSyncsResendsAndFlushesReads) {
  makeEngine();
  engine->sendText("g_1", 2, "offline");
  engine->markRead("g_1", 5, false);
  engine->start();
  engine->onTransportOpened();
  // Drops the entries from queuing, opening and authenticating, so that the list below holds only
  // what the answer sets off.
  takeLog();
  answerAuth(0);
  EXPECT_EQ(takeLog(), (Log{"state:online", "send:SYNC", "send:SEND_MSG", "send:READ_REPORT"}));
}

TEST_F(ChatEngineConnection, AuthAnswerSetsTheServerClockFromTheRoundTrip) {
  makeEngine();
  engine->start();
  localMs = 10000;
  engine->onTransportOpened();
  localMs = 10200;
  answerAuth(0, 50000);
  // The server time is matched with the middle of the round trip: sent at 10000 and answered at
  // 10200 gives 10100, so the offset is 50000 - 10100 = 39900 and the round trip 200.
  EXPECT_EQ(clock.offsetMs.load(), 50000 - 10100);
  EXPECT_EQ(clock.bestRttMs.load(), 200);
}

TEST_F(ChatEngineConnection, UnreadableAuthAnswerStillGoesOnlineButLeavesTheClock) {
  makeEngine();
  engine->start();
  engine->onTransportOpened();
  // The result code alone decides about going online. The payload does not parse, so there is no
  // server time to use, and the best round trip stays at INT64_MAX, the value that any real sample
  // would beat.
  respond(transport.last(v1::CMD_AUTH), 0, "\xff\xff\xff");
  EXPECT_EQ(engine->connectionState(), ConnectionState::online);
  EXPECT_EQ(clock.bestRttMs.load(), INT64_MAX);
}

TEST_F(ChatEngineConnection, RejectedTokenWaitsForSetTokenWhichReconnectsWithIt) {
  makeEngine();
  engine->start();
  engine->onTransportOpened();
  answerAuth(2001);
  EXPECT_EQ(engine->connectionState(), ConnectionState::auth_expired);
  EXPECT_EQ(transport.closes, 1);
  // An hour and a tick would end a back-off; in auth_expired they change nothing, and only
  // setToken() opens the transport again.
  localMs += 3600000;
  engine->tick();
  EXPECT_EQ(transport.opens, 1);  // never retries on its own
  engine->setToken("token-2");
  EXPECT_EQ(engine->connectionState(), ConnectionState::connecting);
  EXPECT_EQ(transport.opens, 2);
  engine->onTransportOpened();
  EXPECT_EQ(transport.last(v1::CMD_AUTH).as<v1::AuthReq>().token(), "token-2");
}

// A new token must not disturb a working connection: no frame is sent and no second open happens.
// It shows up in the next authentication, here after reconnect().
TEST_F(ChatEngineConnection, SetTokenWhileOnlineOnlyKeepsTheTokenForNextTime) {
  goOnline();
  transport.take();
  engine->setToken("token-2");
  EXPECT_EQ(engine->connectionState(), ConnectionState::online);
  EXPECT_TRUE(transport.frames.empty());
  EXPECT_EQ(transport.opens, 1);
  reconnect();
  EXPECT_EQ(transport.last(v1::CMD_AUTH).as<v1::AuthReq>().token(), "token-2");
}

TEST_F(ChatEngineConnection, OtherAuthCodesBackOffAndRetry) {
  makeEngine();
  engine->start();
  engine->onTransportOpened();
  // Unlike code 2001 above, this code leads to a timed retry with the same token, and 1200 ms are
  // enough for the first back-off to end.
  answerAuth(1003);
  EXPECT_EQ(engine->connectionState(), ConnectionState::backoff);
  localMs += 1200;
  engine->tick();
  EXPECT_EQ(engine->connectionState(), ConnectionState::connecting);
  EXPECT_EQ(transport.opens, 2);
}

TEST_F(ChatEngineConnection, KickOutClosesThenTellsTheReason) {
  goOnline();
  takeLog();
  v1::KickOut kick;
  kick.set_reason(v1::REASON_PASSWORD_CHANGED);
  engine->onFrame(frameBytes(v1::CMD_KICK_OUT, 0, 0, kick.SerializeAsString()));
  // The transport is closed first, then the state changes, and the reason comes last as its enum
  // number, so a listener told the reason already sees the final state.
  EXPECT_EQ(takeLog(), (Log{"close", "state:kicked_out", "kicked:3"}));
  // kicked_out is left neither by time nor by ticks; the count stays at the one open of the first
  // connection.
  localMs += 3600000;
  engine->tick();
  EXPECT_EQ(transport.opens, 1);
}

// An empty payload is a valid protobuf message with default fields, so the kick still takes effect
// and the reason reads 0.
TEST_F(ChatEngineConnection, KickOutWithEmptyPayloadReportsReasonZero) {
  goOnline();
  takeLog();
  engine->onFrame(frameBytes(v1::CMD_KICK_OUT, 0, 0, ""));
  EXPECT_EQ(takeLog(), (Log{"close", "state:kicked_out", "kicked:0"}));
}

TEST_F(ChatEngineConnection, HeartbeatOnScheduleAndItsAnswerKeepsTheConnection) {
  goOnline();
  const int64_t onlineAt = localMs;
  finishSync();
  transport.take();
  // Ticks at 1 s to 24 s and leaves localMs at exactly 25 s, so the single tick after the loop is
  // the first one on which a heartbeat is due.
  for (localMs = onlineAt + 1000; localMs < onlineAt + 25000; localMs += 1000) engine->tick();
  EXPECT_TRUE(transport.of(v1::CMD_HEARTBEAT).empty());
  engine->tick();  // 25 s
  ASSERT_EQ(transport.of(v1::CMD_HEARTBEAT).size(), 1u);
  const SentFrame beat = transport.last(v1::CMD_HEARTBEAT);
  EXPECT_TRUE(beat.payload.empty());
  // Answered at 59 s: the receive clock moves, so 60 s after going online is fine.
  localMs = onlineAt + 59000;
  respond(beat, 0, "");
  localMs = onlineAt + 61000;
  engine->tick();
  EXPECT_EQ(engine->connectionState(), ConnectionState::online);
  // The answer removed the request: a second frame with its seq is a push and is ignored.
  respond(beat, 0, "");
  EXPECT_EQ(engine->connectionState(), ConnectionState::online);
}

// Nothing is received after going online, so the silence is counted from there. The limit is
// inclusive: 59999 ms still passes, 60000 ms does not.
TEST_F(ChatEngineConnection, SilentServerIsGivenUpAfterSixtySeconds) {
  goOnline();
  const int64_t onlineAt = localMs;
  localMs = onlineAt + 59999;
  engine->tick();
  EXPECT_EQ(engine->connectionState(), ConnectionState::online);
  localMs = onlineAt + 60000;
  engine->tick();
  EXPECT_EQ(engine->connectionState(), ConnectionState::backoff);
  EXPECT_EQ(transport.closes, 1);
}

// Had the bad frame at 59 s moved the receive clock, the tick at 60 s would see one second of
// silence and stay online.
TEST_F(ChatEngineConnection, UnparsableFrameDoesNotCountAsTraffic) {
  goOnline();
  const int64_t onlineAt = localMs;
  localMs = onlineAt + 59000;
  engine->onFrame(std::string("\x22\x05\xff\xfe\xfd\xfc\xfb", 7));  // msg not UTF-8
  localMs = onlineAt + 60000;
  engine->tick();
  EXPECT_EQ(engine->connectionState(), ConnectionState::backoff);
}

TEST_F(ChatEngineConnection, ClosedTransportFailsOpenOperationsButShutdownDropsThemQuietly) {
  goOnline();
  const std::string op1 = engine->recall("g_1", 5);
  const std::string op2 = engine->edit("g_1", 6, "x");
  const uint64_t query = engine->queryReadMembers("g_1", 5);
  ASSERT_FALSE(op1.empty());
  ASSERT_NE(query, 0u);
  takeLog();
  engine->onTransportClosed();
  // Here the lost requests are reported before the state changes, operations first and then member
  // queries, each with code -1.
  EXPECT_EQ(takeLog(), (Log{"op:g_1:" + op1 + ":-1", "op:g_1:" + op2 + ":-1",
                            "members:" + std::to_string(query) + ":-1", "state:backoff"}));
  // A failed query still names its conversation and sequence.
  ASSERT_EQ(listener.members.size(), 1u);
  EXPECT_EQ(listener.members[0].convId, "g_1");
  EXPECT_EQ(listener.members[0].seq, 5u);

  // The clock is not moved, so this new connection does not wait for the back-off to run out.
  engine->start();
  engine->onTransportOpened();
  answerAuth(0);
  engine->recall("g_1", 5);
  engine->queryReadMembers("g_1", 5);
  takeLog();
  engine->shutdown();
  EXPECT_EQ(takeLog(), (Log{"close", "state:idle"}));
  engine->onTransportClosed();  // nothing left to report
  EXPECT_TRUE(takeLog().empty());
}

TEST_F(ChatEngineConnection, ConnectionEndedByTheEngineItselfAlsoReportsLostRequests) {
  // Time-outs and kick-outs close the transport without a closed event; what was in flight
  // must not wait forever.
  goOnline();
  const std::string op = engine->recall("g_1", 5);
  const uint64_t query = engine->queryReadMembers("g_1", 5);
  takeLog();
  localMs += 60000;
  engine->tick();
  // The order differs from a closed event: the close and the new state come first, then the lost
  // requests. After a kick-out the reason follows them as the last entry.
  EXPECT_EQ(takeLog(), (Log{"close", "state:backoff", "op:g_1:" + op + ":-1",
                            "members:" + std::to_string(query) + ":-1"}));

  engine->start();
  engine->onTransportOpened();
  answerAuth(0);
  const std::string op2 = engine->edit("g_1", 5, "x");
  takeLog();
  engine->onFrame(frameBytes(v1::CMD_KICK_OUT, 0, 0, ""));
  EXPECT_EQ(takeLog(), (Log{"close", "state:kicked_out", "op:g_1:" + op2 + ":-1", "kicked:0"}));
}

// Losing the network does not change the state by itself; it decides where the closed event leads,
// waiting_network instead of backoff. Its return connects at once, without a tick.
TEST_F(ChatEngineConnection, NetworkLossWhileOnlineWaitsForTheNetwork) {
  goOnline();
  engine->setNetworkAvailable(false);
  EXPECT_EQ(engine->connectionState(), ConnectionState::online);
  engine->onTransportClosed();  // what the host does after closing the socket itself
  EXPECT_EQ(engine->connectionState(), ConnectionState::waiting_network);
  engine->setNetworkAvailable(true);
  EXPECT_EQ(engine->connectionState(), ConnectionState::connecting);
  EXPECT_EQ(transport.opens, 2);
}

// The recall is still unanswered when the engine goes, yet the destructor neither reports it nor
// closes the transport.
TEST_F(ChatEngineConnection, DestroyingWithoutShutdownMakesNoCalls) {
  goOnline();
  engine->recall("g_1", 1);
  takeLog();
  engine.reset();
  EXPECT_TRUE(log.empty());
}

TEST_F(ChatEngineConnection, UnknownCommandsAndUntrackedAnswersAreIgnored) {
  goOnline();
  engine->sendTyping("g_1");
  const SentFrame typing = transport.last(v1::CMD_TYPING);
  takeLog();
  respond(typing, 0, "");  // an answer to an untracked frame is a push of its command
  engine->onFrame(frameBytes(99, 0, 0, "abc"));
  engine->onFrame(std::string());
  // Only the typing answer leaves an entry, with both fields empty because its payload is empty.
  // The unknown command and the empty frame leave none.
  EXPECT_EQ(takeLog(), (Log{"typing::"}));
  EXPECT_EQ(engine->connectionState(), ConnectionState::online);
}

// The set drops duplicates, so 100 entries at the end mean that no id came twice.
TEST(ChatEngineIds, DefaultGeneratorGivesDistinct32DigitHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = newClientId();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// Messages and operations draw from the same generator, so the second call gets id2 whatever its
// kind. The id returned to the caller is also the one in the frame.
TEST_F(ChatEngineConnection, CustomIdGeneratorNamesMessagesAndOperations) {
  goOnline();
  EXPECT_EQ(engine->sendText("g_1", 2, "a"), "id1");
  EXPECT_EQ(engine->recall("g_1", 3), "id2");
  EXPECT_EQ(transport.last(v1::CMD_MSG_OP).as<v1::MsgOp>().client_op_id(), "id2");
}

}  // namespace
}  // namespace pellumo::testing
