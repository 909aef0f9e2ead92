// A sync answer of any length is stored a bounded slice per turn, with the request in flight until
// its last slice; pushes, a replaced store, an ended connection and a failed write between slices.
// A long push is stored the same way, with what comes meanwhile waiting behind it.
#include <google/protobuf/message_lite.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/core/engine/engine_fixture.h"

#include "core/engine/message_rows.h"
#include "core/engine/part_reader.h"
#include "tests/support/failing_writes.h"

namespace pellumo::testing {
namespace {

const std::string kLong = "g_1";
constexpr uint64_t kAnswered = 20000;
// The most a slice may store: the engine's own bound is below it.
constexpr int32_t kMostPerSlice = 1000;

// Counts the engine's requests for another turn; with `decodesAway`, takes the long frames to decode
// as a host with threads does, keeping each with its ticket and the name of the message it is.
class TurnListener : public RecordingListener {
 public:
  using RecordingListener::RecordingListener;
  void onWorkLeft() override { ++asked; }
  bool decodeFrame(uint64_t ticket, std::string& payload, const google::protobuf::MessageLite& prototype) override {
    if (!decodesAway) return false;
    handed.emplace_back(ticket, std::move(payload));
    handedTypes.push_back(prototype.GetTypeName());
    return true;
  }
  int asked = 0;
  bool decodesAway = false;
  std::vector<std::pair<uint64_t, std::string>> handed;
  std::vector<std::string> handedTypes;
};

// The full disk exists before the store opens, so that the store's file goes through it.
struct WithFailingWrites {
  FailingWrites writes;
};

class ChatEngineSyncSlices : public WithFailingWrites, public EngineFixture {
 protected:
  ChatEngine& makeTurnEngine(size_t maxWaitingBytes = ChatEngine::Config().maxWaitingBytes) {
    ChatEngine::Config config{kSelf, "token-1", 4, "dev-1", "model-x", "0.1.16", "en", dir + "/files", maxWaitingBytes};
    engine = std::make_unique<ChatEngine>(std::move(config), store.get(), &transport, &turns, &clock,
                                          [this] { return "id" + std::to_string(++nextId); });
    return *engine;
  }

  void goOnlineWithTurns() {
    makeTurnEngine();
    goOnline();
  }

  v1::SyncReq lastRequest() { return transport.last(v1::CMD_SYNC).as<v1::SyncReq>(); }

  static std::map<std::string, uint64_t> positions(const v1::SyncReq& request) {
    std::map<std::string, uint64_t> out;
    for (const v1::ConvSeq& entry : request.convs()) out[entry.conv_id()] = entry.seq();
    return out;
  }

  // Messages `from`..`to` of the long conversation, as the service answers them, one page; the
  // newest first when `descending`.
  static std::string answer(uint64_t from, uint64_t to, bool hasMore, bool descending = false) {
    v1::SyncResp page;
    for (uint64_t seq = from; seq <= to; ++seq) {
      const uint64_t at = descending ? to - (seq - from) : seq;
      *page.add_messages() = textMessage(kLong, at, "m" + std::to_string(at));
    }
    page.set_has_more(hasMore);
    return page.SerializeAsString();
  }

  // Messages 1..count of the long conversation with texts of 100 letters, one page; `broken`: a
  // letter well past the second part made invalid UTF-8, so that the page does not parse.
  static std::string longTextAnswer(uint64_t count, bool broken) {
    v1::SyncResp page;
    for (uint64_t seq = 1; seq <= count; ++seq) *page.add_messages() = textMessage(kLong, seq, std::string(100, 'x'));
    return breakPastTwoParts(page.SerializeAsString(), broken);
  }

  static std::string breakPastTwoParts(std::string bytes, bool broken) {
    const size_t at = bytes.find(std::string(100, 'x'), 2 * PartReader::kPartBytes);
    EXPECT_NE(at, std::string::npos);
    if (broken && at != std::string::npos) bytes[at] = '\xff';
    return bytes;
  }

  [[nodiscard]] int32_t stored(const std::string& convId = kLong) const { return store->countAfter(convId, 0, 1 << 30); }
  [[nodiscard]] int32_t storedAbove(uint64_t seq) const { return store->countAfter(kLong, seq, 1 << 30); }

  // Every sequence from..to is stored, each once.
  void expectStoredOnce(uint64_t from, uint64_t to) {
    EXPECT_EQ(stored(), int32_t(to - from + 1));
    std::set<uint64_t> seqs;
    for (const StoredMessage& row : store->history(kLong, 0, int32_t(to + 10))) {
      EXPECT_TRUE(seqs.insert(row.seq).second) << row.seq;
    }
    ASSERT_FALSE(seqs.empty());
    EXPECT_EQ(*seqs.begin(), from);
    EXPECT_EQ(*seqs.rbegin(), to);
  }

  // Takes the turns the engine asks for until its work is done; the number of turns.
  int finishTurns() {
    int taken = 0;
    while (engine->hasWorkLeft() && taken < 1000) {
      engine->continueWork();
      ++taken;
    }
    return taken;
  }

  // Each turn costs the next of `costs` (ms, the last one again once they run out) on the clock the
  // engine reads, spent while the listener hears of the slice; `first` is the turn that starts the
  // work, `count` what is stored so far. The messages each turn stored, until the work is done.
  template <typename First, typename Count>
  std::vector<int32_t> turnsCosting(const std::vector<int64_t>& costs, First first, Count count) {
    int64_t cost = 0;
    turns.onChanged = [this, &cost](const std::string&) {
      localMs += cost;
      cost = 0;
    };
    std::vector<int32_t> perTurn;
    int32_t before = count();
    for (size_t turn = 0; perTurn.empty() || engine->hasWorkLeft(); ++turn) {
      cost = costs[std::min(turn, costs.size() - 1)];
      if (turn == 0) {
        first();
      } else {
        engine->continueWork();
      }
      perTurn.push_back(count() - before);
      before = count();
      if (perTurn.size() > 1000) break;
    }
    turns.onChanged = nullptr;
    return perTurn;
  }

  TurnListener turns{&log};
};

// A page of 20,000 messages goes into the store over several turns, each a bounded slice following
// the one before, and the request for the next page goes out only after the last slice.
TEST_F(ChatEngineSyncSlices, ALongPageIsStoredInBoundedSlicesInOrderBeforeTheNextRequest) {
  goOnlineWithTurns();
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
  respond(transport.last(v1::CMD_SYNC), 0, answer(1, kAnswered, true));

  int slices = 1;
  int32_t before = 0;
  while (true) {
    const int32_t now = stored();
    EXPECT_GT(now, before) << "slice " << slices;
    EXPECT_LE(now - before, kMostPerSlice) << "slice " << slices;
    EXPECT_EQ(storedAbove(uint64_t(now)), 0) << "slice " << slices << " skipped ahead";
    before = now;
    if (!engine->hasWorkLeft()) break;
    EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 1u) << "asked on before slice " << slices + 1;
    // Another event of the host between slices finds the request still in flight.
    engine->addSyncConversations({"g_new"});
    engine->tick();
    EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
    EXPECT_EQ(turns.asked, slices);
    engine->continueWork();
    ++slices;
  }
  EXPECT_GE(slices, int(kAnswered / kMostPerSlice));
  expectStoredOnce(1, kAnswered);
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 2u);
  EXPECT_EQ(positions(lastRequest()), (std::map<std::string, uint64_t>{{kLong, kAnswered}, {"g_new", 0}}));
  EXPECT_EQ(store->meta("sync_cursor"), "g_1\t" + std::to_string(kAnswered) + "\n");

  respond(transport.last(v1::CMD_SYNC), 0, answer(kAnswered + 1, kAnswered + 5, false));
  EXPECT_FALSE(engine->hasWorkLeft());
  expectStoredOnce(1, kAnswered + 5);
  EXPECT_EQ(store->meta("sync_cursor"), "");
  EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 2u);
}

// Pushes between slices take the usual way: stored at once, a message the answer also carries
// stored once, and one far ahead left to the sync that follows the last slice.
TEST_F(ChatEngineSyncSlices, PushesBetweenSlicesAreStoredOnceAndTheFarOneAskedForAfterTheLast) {
  goOnlineWithTurns();
  respond(transport.last(v1::CMD_SYNC), 0, answer(1, kAnswered, false));
  ASSERT_TRUE(engine->hasWorkLeft());
  const int32_t first = stored();
  engine->onFrame(pushFrame({textMessage("g_2", 1, "elsewhere"), textMessage(kLong, uint64_t(first) + 100, "early"),
                             textMessage(kLong, kAnswered + 1, "far ahead")}));
  EXPECT_EQ(stored("g_2"), 1);
  EXPECT_EQ(storedAbove(uint64_t(first)), 1);
  EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);

  finishTurns();
  expectStoredOnce(1, kAnswered);
  // The pushed copy was kept, not stored a second time under the answer's.
  EXPECT_EQ(store->message(kLong, uint64_t(first) + 100)->text, "early");
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 2u);
  EXPECT_EQ(positions(lastRequest()).at(kLong), kAnswered);
  respond(transport.last(v1::CMD_SYNC), 0, answer(kAnswered + 1, kAnswered + 1, false));
  expectStoredOnce(1, kAnswered + 1);
}

// A store replaced between slices: the rest of the answer belonged to the old file and goes nowhere;
// the sync of all asks the new file's conversations from the start.
TEST_F(ChatEngineSyncSlices, AStoreReplacedBetweenSlicesDropsTheRestAndAsksAgainFromTheNewFile) {
  goOnlineWithTurns();
  respond(transport.last(v1::CMD_SYNC), 0, answer(1, kAnswered, false));
  ASSERT_TRUE(engine->hasWorkLeft());
  store->close();
  ASSERT_TRUE(store->open(dir + "/rebuilt.db")) << store->lastError();
  transport.take();

  engine->storeReplaced();

  EXPECT_FALSE(engine->hasWorkLeft());
  EXPECT_EQ(finishTurns(), 0);
  EXPECT_EQ(stored(), 0);
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
  EXPECT_EQ(positions(lastRequest()), (std::map<std::string, uint64_t>{{kLong, 0}}));
  respond(transport.last(v1::CMD_SYNC), 0, answer(1, kAnswered, false));
  finishTurns();
  expectStoredOnce(1, kAnswered);
}

// The connection ends between slices, or the engine with it: the rest counts for nothing, and the
// sync after the next authentication asks for the conversation from where the request stood, also
// when the answer came newest first and the store already holds its highest sequence.
TEST_F(ChatEngineSyncSlices, AnAnswerCutOffBetweenSlicesIsAskedForAgainFromWhereTheRequestStood) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "engine restarted" : "connection ended");
    store->close();
    ASSERT_TRUE(store->open(dir + (restart ? "/restart.db" : "/reconnect.db"))) << store->lastError();
    for (uint64_t seq = 1; seq <= 10; ++seq) {
      const v1::Message m = textMessage(kLong, seq, "stored");
      ASSERT_TRUE(store->upsert(toStoredMessage(m, m.SerializeAsString())));
    }
    transport.take();
    goOnlineWithTurns();
    ASSERT_EQ(positions(lastRequest()), (std::map<std::string, uint64_t>{{kLong, 10}}));
    respond(transport.last(v1::CMD_SYNC), 0, answer(11, kAnswered, false, true));
    engine->continueWork();
    ASSERT_TRUE(engine->hasWorkLeft());
    EXPECT_GT(stored(), 10 + kMostPerSlice / 2);

    engine->onTransportClosed();
    EXPECT_FALSE(engine->hasWorkLeft());
    transport.take();
    if (restart) {
      engine->shutdown();
      engine.reset();
      goOnlineWithTurns();
    } else {
      engine->start();
      engine->onTransportOpened();
      answerAuth(0);
    }
    ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
    EXPECT_EQ(positions(lastRequest()), (std::map<std::string, uint64_t>{{kLong, 10}}));
    respond(transport.last(v1::CMD_SYNC), 0, answer(11, kAnswered, false));
    finishTurns();
    expectStoredOnce(1, kAnswered);
    EXPECT_EQ(store->meta("sync_cursor"), "");
    engine->shutdown();
    engine.reset();
  }
}

// An answer of many own operations applies them over several slices; cut off, it raises no
// version, so the next sync brings every one again, and whole, the highest.
TEST_F(ChatEngineSyncSlices, OperationsOfALongAnswerRaiseTheirVersionWithTheLastSlice) {
  goOnlineWithTurns();
  v1::SyncResp page;
  for (uint64_t seq = 1; seq <= 10; ++seq) *page.add_messages() = textMessage(kLong, seq, "m");
  constexpr uint64_t kOps = 5000;
  for (uint64_t version = 1; version <= kOps; ++version) {
    v1::MsgOp* op = page.add_ops();
    op->set_type(v1::OP_DELETE_SELF);
    op->set_conv_id(kLong);
    op->add_seqs(version % 10 + 1);
    op->set_op_version(version);
  }
  for (const bool cutOff : {true, false}) {
    SCOPED_TRACE(cutOff ? "cut off" : "whole");
    respond(transport.last(v1::CMD_SYNC), 0, page.SerializeAsString());
    engine->continueWork();
    ASSERT_TRUE(engine->hasWorkLeft());
    EXPECT_EQ(store->meta("self_op_ver"), "");
    if (cutOff) {
      transport.take();
      reconnect();
      EXPECT_EQ(lastRequest().op_version(), 0u);
      continue;
    }
    finishTurns();
    EXPECT_EQ(store->meta("self_op_ver"), std::to_string(kOps));
    EXPECT_EQ(stored(), 0);
  }
}

// One deletion from another device naming 20,000 stored messages, pushed or in a sync answer:
// each turn deletes a bounded part, in order, and the operation's version rises with the last.
TEST_F(ChatEngineSyncSlices, ADeletionOfManyMessagesIsAppliedInBoundedPartsWithItsVersionLast) {
  goOnlineWithTurns();
  uint64_t version = 8;
  for (const bool pushed : {true, false}) {
    SCOPED_TRACE(pushed ? "pushed" : "in a sync answer");
    const std::string convId = pushed ? kLong : "g_2";
    std::vector<StoredMessage> rows;
    for (uint64_t seq = 1; seq <= kAnswered; ++seq) {
      const v1::Message message = textMessage(convId, seq, "m");
      rows.push_back(toStoredMessage(message, message.SerializeAsString()));
    }
    (void)store->upsertAll(rows);
    ASSERT_EQ(stored(convId), int32_t(kAnswered));
    v1::MsgOp op;
    op.set_type(v1::OP_DELETE_SELF);
    op.set_conv_id(convId);
    for (uint64_t seq = kAnswered; seq >= 1; --seq) op.add_seqs(seq);
    op.set_op_version(++version);
    const int askedBefore = turns.asked;
    if (pushed) {
      engine->onFrame(frameBytes(v1::CMD_MSG_OP, 0, 0, op.SerializeAsString()));
    } else {
      v1::SyncResp page;
      *page.add_ops() = op;
      page.set_op_version(version);
      respond(transport.last(v1::CMD_SYNC), 0, page.SerializeAsString());
      engine->continueWork();
    }
    // Every turn so far deleted at most a slice, the newest first, as the operation names them.
    int32_t left = stored(convId);
    EXPECT_GE(left, int32_t(kAnswered) - 2 * kMostPerSlice);
    EXPECT_LT(left, int32_t(kAnswered));
    EXPECT_EQ(store->countAfter(convId, uint64_t(left), 1 << 30), 0);
    EXPECT_TRUE(engine->hasWorkLeft());
    EXPECT_GT(turns.asked, askedBefore);
    EXPECT_EQ(store->meta("self_op_ver"), pushed ? "" : "9");
    int taken = 0;
    while (engine->hasWorkLeft() && taken < 1000) {
      engine->continueWork();
      ++taken;
      EXPECT_GE(stored(convId), left - kMostPerSlice);
      left = stored(convId);
    }
    EXPECT_EQ(stored(convId), 0);
    EXPECT_EQ(store->meta("self_op_ver"), std::to_string(version));
  }
}

// The operations of a sync, 20,000 deletions of one message each as another device sends them:
// each turn applies a bounded slice, and the end is the same as one deletion naming them all.
TEST_F(ChatEngineSyncSlices, ManySmallOperationsAreAppliedABoundedSliceAPerTurnAsOneWhole) {
  goOnlineWithTurns();
  for (const std::string& convId : {kLong, std::string("g_2")}) {
    std::vector<StoredMessage> rows;
    for (uint64_t seq = 1; seq <= kAnswered; ++seq) {
      const v1::Message message = textMessage(convId, seq, "m");
      rows.push_back(toStoredMessage(message, message.SerializeAsString()));
    }
    (void)store->upsertAll(rows);
  }
  v1::SyncResp many;
  v1::MsgOp whole;
  whole.set_type(v1::OP_DELETE_SELF);
  whole.set_conv_id("g_2");
  for (uint64_t i = 0; i < kAnswered; ++i) {
    v1::MsgOp* op = many.add_ops();
    op->set_type(v1::OP_DELETE_SELF);
    op->set_conv_id(kLong);
    op->add_seqs(kAnswered - i);
    op->set_op_version(i + 1);
    whole.add_seqs(kAnswered - i);
  }
  whole.set_op_version(kAnswered + 1);
  many.set_op_version(kAnswered);
  respond(transport.last(v1::CMD_SYNC), 0, many.SerializeAsString());
  int32_t left = stored();
  EXPECT_GE(left, int32_t(kAnswered) - kMostPerSlice);
  int taken = 0;
  while (engine->hasWorkLeft() && taken < 1000) {
    EXPECT_EQ(store->meta("self_op_ver"), "");
    engine->continueWork();
    ++taken;
    EXPECT_GE(stored(), left - kMostPerSlice);
    left = stored();
  }
  EXPECT_GE(taken, int(kAnswered / kMostPerSlice) - 1);
  EXPECT_EQ(stored(), 0);
  EXPECT_EQ(store->meta("self_op_ver"), std::to_string(kAnswered));

  engine->onFrame(frameBytes(v1::CMD_MSG_OP, 0, 0, whole.SerializeAsString()));
  finishTurns();
  EXPECT_EQ(stored("g_2"), 0);
  // Both leave every message deleted for good: none comes back with a later page.
  for (const std::string& convId : {kLong, std::string("g_2")}) {
    for (const uint64_t seq : {uint64_t(1), kAnswered / 2, kAnswered}) {
      EXPECT_TRUE(store->isSuppressed(convId, seq)) << convId << " " << seq;
    }
  }
}

// A slice that cannot be written: the others still go in, the sync waits for writes to work
// again, then asks from below the first message missing and stores the rest once.
TEST_F(ChatEngineSyncSlices, ASliceThatCannotBeWrittenIsAskedForAgainOnceWritesWork) {
  goOnlineWithTurns();
  respond(transport.last(v1::CMD_SYNC), 0, answer(1, kAnswered, false));
  const int32_t first = stored();
  writes.setFailing(true);
  engine->continueWork();
  writes.setFailing(false);
  EXPECT_EQ(stored(), first);
  finishTurns();
  EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
  EXPECT_EQ(store->meta("sync_cursor"), "g_1\t" + std::to_string(first) + "\n");

  engine->onStoreWritable();
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 2u);
  EXPECT_EQ(positions(lastRequest()).at(kLong), uint64_t(first));
  respond(transport.last(v1::CMD_SYNC), 0, answer(uint64_t(first) + 1, kAnswered, false));
  finishTurns();
  expectStoredOnce(1, kAnswered);
  EXPECT_EQ(store->meta("sync_cursor"), "");
}

// An answer longer than a part is read over several turns before any of it is stored, its request in
// flight all along, then stored in slices; what was asked for meanwhile goes out after its last.
TEST_F(ChatEngineSyncSlices, ALongAnswerIsReadAPartPerTurnWithItsRequestInFlight) {
  goOnlineWithTurns();
  const std::string page = longTextAnswer(kAnswered, false);
  ASSERT_GT(page.size(), 2 * PartReader::kPartBytes);
  respond(transport.last(v1::CMD_SYNC), 0, page);
  int reading = 0;
  while (stored() == 0 && engine->hasWorkLeft()) {
    engine->addSyncConversations({"g_new"});
    engine->tick();
    EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
    engine->continueWork();
    ++reading;
  }
  EXPECT_GE(reading, 2);  // a turn per part past the first, the last also storing
  finishTurns();
  expectStoredOnce(1, kAnswered);
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 2u);
  EXPECT_EQ(positions(lastRequest()), (std::map<std::string, uint64_t>{{"g_new", 0}}));
}

// A long answer the host decodes on a thread of its own: until it comes back the engine asks for no
// turn and stores nothing, its request in flight; then it is stored in order, a bounded slice a turn,
// the cursor held at the request until the last slice moves it and asks for the next page. The same
// answer handed back twice is stored once.
TEST_F(ChatEngineSyncSlices, ALongAnswerDecodedAwayIsStoredInOrderOverSeveralTurnsWithTheCursorMovedLast) {
  turns.decodesAway = true;
  goOnlineWithTurns();
  v1::SyncResp page;
  for (uint64_t seq = 1; seq <= kAnswered; ++seq) *page.add_messages() = textMessage(kLong, seq, std::string(100, 'x'));
  page.set_has_more(true);
  ASSERT_GT(page.ByteSizeLong(), PartReader::kPartBytes);
  respond(transport.last(v1::CMD_SYNC), 0, page.SerializeAsString());

  ASSERT_EQ(turns.handed.size(), 1u);
  const auto [ticket, payload] = turns.handed.front();
  EXPECT_EQ(payload, page.SerializeAsString());
  EXPECT_FALSE(engine->hasWorkLeft());
  EXPECT_EQ(turns.asked, 0);
  engine->continueWork();
  engine->addSyncConversations({"g_new"});
  engine->tick();
  EXPECT_EQ(stored(), 0);
  EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);

  v1::SyncResp decoded = page;
  engine->onFrameDecoded(ticket, &decoded);
  EXPECT_EQ(stored(), 0);
  int slices = 0;
  int32_t before = 0;
  while (engine->hasWorkLeft() && slices < 1000) {
    EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 1u) << "asked on before slice " << slices + 1;
    EXPECT_EQ(turns.asked, slices + 1);
    engine->continueWork();
    ++slices;
    const int32_t now = stored();
    EXPECT_GT(now, before) << "slice " << slices;
    EXPECT_LE(now - before, kMostPerSlice) << "slice " << slices;
    EXPECT_EQ(storedAbove(uint64_t(now)), 0) << "slice " << slices << " skipped ahead";
    before = now;
    if (engine->hasWorkLeft()) {
      EXPECT_EQ(store->meta("sync_cursor"), "g_1\t0\n") << "slice " << slices;
    }
  }
  EXPECT_GE(slices, int(kAnswered / kMostPerSlice));
  expectStoredOnce(1, kAnswered);
  EXPECT_EQ(store->meta("sync_cursor"), "g_1\t" + std::to_string(kAnswered) + "\n");
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 2u);
  EXPECT_EQ(positions(lastRequest()), (std::map<std::string, uint64_t>{{kLong, kAnswered}, {"g_new", 0}}));

  v1::SyncResp again = page;
  engine->onFrameDecoded(ticket, &again);
  EXPECT_FALSE(engine->hasWorkLeft());
  expectStoredOnce(1, kAnswered);
  EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 2u);
}

// A long answer decoded away that does not parse ends its sync as one read here does: nothing stored,
// the next sync goes out when asked for. One whose request was dropped while it was decoded (the
// connection ended) counts for nothing, and the sync after the next authentication asks again.
TEST_F(ChatEngineSyncSlices, ALongAnswerDecodedAwayThatFailsOrCameTooLateStoresNothing) {
  turns.decodesAway = true;
  for (const bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "request dropped" : "does not parse");
    goOnlineWithTurns();
    const std::string page = longTextAnswer(kAnswered, false);
    const size_t handedBefore = turns.handed.size();
    respond(transport.last(v1::CMD_SYNC), 0, page);
    ASSERT_EQ(turns.handed.size(), handedBefore + 1);
    const uint64_t ticket = turns.handed.back().first;
    transport.take();
    if (dropped) {
      reconnect();
      ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
      v1::SyncResp decoded;
      ASSERT_TRUE(decoded.ParseFromString(page));
      engine->onFrameDecoded(ticket, &decoded);
      EXPECT_FALSE(engine->hasWorkLeft());
      EXPECT_EQ(stored(), 0);
      respond(transport.last(v1::CMD_SYNC), 0, answer(1, 5, false));
      expectStoredOnce(1, 5);
    } else {
      engine->onFrameDecoded(ticket, nullptr);
      EXPECT_FALSE(engine->hasWorkLeft());
      EXPECT_EQ(stored(), 0);
      EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 0u);
      engine->addSyncConversations({"g_5"});
      EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
    }
    engine->shutdown();
    engine.reset();
  }
}

// An answer that does not parse in a later part stores nothing and ends its sync as one that does
// not parse at all does: the next sync goes out when asked for.
TEST_F(ChatEngineSyncSlices, ALongAnswerBrokenInALaterPartStoresNothing) {
  goOnlineWithTurns();
  respond(transport.last(v1::CMD_SYNC), 0, longTextAnswer(kAnswered, true));
  EXPECT_TRUE(engine->hasWorkLeft());
  finishTurns();
  EXPECT_EQ(stored(), 0);
  EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
  engine->addSyncConversations({"g_5"});
  EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 2u);
}

// A slice that took long makes the next ones smaller, in proportion, down to a floor; quick ones let
// them grow back, at most doubling, up to the bound. The answer still goes in whole and in order, and
// the next page is asked for after its last slice.
TEST_F(ChatEngineSyncSlices, SlowSlicesMakeTheNextOnesSmallerAndQuickOnesGrowThemBack) {
  goOnlineWithTurns();
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
  const SentFrame request = transport.last(v1::CMD_SYNC);
  const std::vector<int32_t> perTurn = turnsCosting(
      {500, 500, 0, 0, 0, 0, 0, 100, 0}, [&] { respond(request, 0, answer(1, 6000, true)); },
      [this] { return stored(); });
  EXPECT_EQ(perTurn, (std::vector<int32_t>{1000, 100, 100, 200, 400, 800, 1000, 1000, 500, 900}));
  expectStoredOnce(1, 6000);
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 2u);
  EXPECT_EQ(positions(lastRequest()), (std::map<std::string, uint64_t>{{kLong, 6000}}));
}

// A push of many conversations' messages, each conversation's in order: sequences 1..kPushedSeqs of
// kPushedConvs conversations, round after round, so that none lies far beyond what its
// conversation has seen.
constexpr int kPushedConvs = 40;
constexpr uint64_t kPushedSeqs = 500;

class ChatEnginePushSlices : public ChatEngineSyncSlices {
 protected:
  static std::string convOf(int i) { return "p_" + std::to_string(i); }

  static std::string bigPush(const std::string& text = "pushed") {
    std::vector<v1::Message> messages;
    for (uint64_t seq = 1; seq <= kPushedSeqs; ++seq) {
      for (int i = 0; i < kPushedConvs; ++i) messages.push_back(textMessage(convOf(i), seq, text));
    }
    return pushFrame(messages);
  }

  [[nodiscard]] int32_t storedOfPush() const {
    int32_t total = 0;
    for (int i = 0; i < kPushedConvs; ++i) total += stored(convOf(i));
    return total;
  }

  // Every pushed conversation holds 1..n without a hole, for its own n.
  void expectEachHeldFromTheStart() const {
    for (int i = 0; i < kPushedConvs; ++i) {
      const int32_t n = stored(convOf(i));
      EXPECT_EQ(store->countAfter(convOf(i), uint64_t(n), 1 << 30), 0) << convOf(i) << " skipped ahead";
    }
  }

  // Per conversation the highest sequence acknowledged so far.
  std::map<std::string, uint64_t> acked() {
    std::map<std::string, uint64_t> out;
    for (const SentFrame& frame : transport.of(v1::CMD_PUSH_ACK)) {
      const v1::PushAck ack = frame.as<v1::PushAck>();
      uint64_t& at = out[ack.conv_id()];
      at = std::max(at, ack.seq());
    }
    return out;
  }

  // Nothing acknowledged that is not stored.
  void expectAckedOnlyWhatIsStored() {
    for (const auto& [convId, seq] : acked()) EXPECT_LE(seq, uint64_t(stored(convId))) << convId;
  }

  // The stored sequences of a conversation, each expected once.
  std::set<uint64_t> storedSeqs(const std::string& convId) {
    std::set<uint64_t> seqs;
    for (const StoredMessage& row : store->history(convId, 0, int32_t(kPushedSeqs + 10))) {
      EXPECT_TRUE(seqs.insert(row.seq).second) << convId << " " << row.seq;
    }
    return seqs;
  }

  static std::set<uint64_t> upTo(uint64_t last) {
    std::set<uint64_t> seqs;
    for (uint64_t seq = 1; seq <= last; ++seq) seqs.insert(seq);
    return seqs;
  }

  // Every pushed conversation holds 1..kPushedSeqs, each once, but for the exceptions given.
  void expectPushStoredOnce(const std::map<std::string, std::set<uint64_t>>& exceptions = {}) {
    for (int i = 0; i < kPushedConvs; ++i) {
      const auto exception = exceptions.find(convOf(i));
      EXPECT_EQ(storedSeqs(convOf(i)), exception != exceptions.end() ? exception->second : upTo(kPushedSeqs)) << convOf(i);
    }
  }
};

// A push of 20,000 messages goes into the store over several turns, each a bounded slice that
// follows the one before in every conversation, acknowledged as far as it is stored; nothing in it
// counts as a gap, so no sync is asked for.
TEST_F(ChatEnginePushSlices, ALongPushIsStoredInBoundedSlicesInOrderAndAcknowledgedAsFarAsStored) {
  goOnlineWithTurns();
  finishSync();
  ASSERT_FALSE(engine->hasWorkLeft());
  engine->onFrame(bigPush());

  int slices = 1;
  int32_t before = 0;
  while (true) {
    const int32_t now = storedOfPush();
    EXPECT_GT(now, before) << "slice " << slices;
    EXPECT_LE(now - before, kMostPerSlice) << "slice " << slices;
    expectEachHeldFromTheStart();
    expectAckedOnlyWhatIsStored();
    EXPECT_EQ(turns.asked, engine->hasWorkLeft() ? slices : slices - 1);
    before = now;
    if (!engine->hasWorkLeft()) break;
    engine->continueWork();
    ++slices;
  }
  EXPECT_GE(slices, int(kPushedConvs * kPushedSeqs / kMostPerSlice));
  expectPushStoredOnce();
  for (const auto& [convId, seq] : acked()) EXPECT_EQ(seq, kPushedSeqs) << convId;
  EXPECT_EQ(acked().size(), size_t(kPushedConvs));
  localMs += 3600 * 1000;
  engine->tick();
  EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
}

// A push longer than a part is read over several turns before any of it is stored or acknowledged,
// then stored as any other; a push coming meanwhile waits behind it. Broken in a later part, none
// of it is stored or acknowledged, and the push behind it still is.
TEST_F(ChatEnginePushSlices, ALongPushIsReadAPartPerTurnBeforeItIsStored) {
  for (const bool broken : {false, true}) {
    SCOPED_TRACE(broken ? "broken" : "whole");
    store->close();
    ASSERT_TRUE(store->open(dir + "/long" + std::to_string(int(broken)) + ".db")) << store->lastError();
    transport.take();
    goOnlineWithTurns();
    finishSync();
    v1::Frame frame;
    ASSERT_TRUE(frame.ParseFromString(bigPush(std::string(100, 'x'))));
    const std::string payload = breakPastTwoParts(frame.payload(), broken);
    ASSERT_GT(payload.size(), 2 * PartReader::kPartBytes);
    engine->onFrame(frameBytes(v1::CMD_PUSH_MSG, 0, 0, payload));
    int reading = 0;
    while (storedOfPush() == 0 && engine->hasWorkLeft() && stored("g_2") == 0) {
      EXPECT_TRUE(transport.of(v1::CMD_PUSH_ACK).empty());
      if (reading == 0) engine->onFrame(pushFrame({textMessage("g_2", 1, "later")}));
      engine->continueWork();
      ++reading;
    }
    EXPECT_GE(reading, 2);
    EXPECT_EQ(stored("g_2"), broken ? 1 : 0);
    finishTurns();
    EXPECT_EQ(stored("g_2"), 1);
    if (broken) {
      EXPECT_EQ(storedOfPush(), 0);
      EXPECT_EQ(acked().count(convOf(0)), 0u);
    } else {
      expectPushStoredOnce();
      for (const auto& [convId, seq] : acked()) EXPECT_EQ(seq, convId == "g_2" ? 1u : kPushedSeqs) << convId;
    }
  }
}

// Slow slices of a push make the next ones smaller too; what is stored is acknowledged, and nothing more.
TEST_F(ChatEnginePushSlices, SlowSlicesOfAPushMakeTheNextOnesSmaller) {
  goOnlineWithTurns();
  finishSync();
  ASSERT_FALSE(engine->hasWorkLeft());
  std::vector<int32_t> perTurn = turnsCosting(
      {200, 0}, [this] { engine->onFrame(bigPush()); },
      [this] {
        expectAckedOnlyWhatIsStored();
        return storedOfPush();
      });
  ASSERT_GE(perTurn.size(), 6u);
  perTurn.resize(6);
  EXPECT_EQ(perTurn, (std::vector<int32_t>{1000, 250, 500, 1000, 1000, 1000}));
  expectPushStoredOnce();
  for (const auto& [convId, seq] : acked()) EXPECT_EQ(seq, kPushedSeqs) << convId;
}

// What comes while a long push is stored waits behind it and is stored once after it, in order: a
// later push (its sequences are not taken ahead of the long one's), an own operation, and the
// sync answer, whose request stays in flight; the pushed copies are the ones kept.
TEST_F(ChatEnginePushSlices, PushesAnOperationAndAnAnswerComingMeanwhileWaitBehindItInOrder) {
  goOnlineWithTurns();
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
  const SentFrame request = transport.last(v1::CMD_SYNC);
  engine->onFrame(bigPush());
  ASSERT_TRUE(engine->hasWorkLeft());
  const int32_t first = storedOfPush();

  engine->onFrame(pushFrame({textMessage(convOf(0), kPushedSeqs + 1, "later"), textMessage("g_2", 1, "later")}));
  v1::MsgOp own;
  own.set_type(v1::OP_DELETE_SELF);
  own.set_conv_id(convOf(kPushedConvs - 1));
  own.add_seqs(kPushedSeqs);
  own.set_op_version(7);
  engine->onFrame(frameBytes(v1::CMD_MSG_OP, 0, 0, own.SerializeAsString()));
  v1::SyncResp page;
  for (uint64_t seq = 1; seq <= kPushedSeqs + 1; ++seq) *page.add_messages() = textMessage(convOf(0), seq, "synced");
  *page.add_messages() = textMessage("g_3", 1, "synced");
  respond(request, 0, page.SerializeAsString());

  // Nothing of them yet, and the request is still in flight.
  EXPECT_EQ(storedOfPush(), first);
  EXPECT_EQ(stored("g_2"), 0);
  EXPECT_EQ(stored("g_3"), 0);
  EXPECT_EQ(store->countAfter(convOf(0), kPushedSeqs, 1 << 30), 0);
  EXPECT_EQ(store->meta("self_op_ver"), "");
  engine->addSyncConversations({"g_new"});
  engine->tick();
  EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);

  // The long push's slices come first; the later push right after its last.
  while (engine->hasWorkLeft() && stored("g_2") == 0) {
    EXPECT_EQ(stored("g_3"), 0);
    engine->continueWork();
  }
  EXPECT_EQ(storedOfPush(), int32_t(kPushedConvs * kPushedSeqs) + 1);
  EXPECT_EQ(store->meta("self_op_ver"), "");
  finishTurns();

  std::set<uint64_t> deleted = upTo(kPushedSeqs);
  deleted.erase(kPushedSeqs);
  expectPushStoredOnce({{convOf(0), upTo(kPushedSeqs + 1)}, {convOf(kPushedConvs - 1), deleted}});
  EXPECT_EQ(stored("g_2"), 1);
  EXPECT_EQ(stored("g_3"), 1);
  EXPECT_EQ(store->message(convOf(0), kPushedSeqs + 1)->text, "later");
  for (const StoredMessage& row : store->history(convOf(0), 0, int32_t(kPushedSeqs + 10))) {
    EXPECT_NE(row.text, "synced") << row.seq;
  }
  EXPECT_FALSE(store->message(convOf(kPushedConvs - 1), kPushedSeqs).has_value());
  EXPECT_EQ(store->meta("self_op_ver"), "7");
  // The answer ended its request; what was asked for meanwhile goes out now.
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 2u);
  EXPECT_EQ(positions(lastRequest()).count("g_new"), 1u);
}

// A long push cut off by an ended connection, a quit or a replaced store: the rest, and the push
// waiting behind it, count for nothing; nothing is acknowledged that was not stored, and the
// sync that follows asks for each conversation from where its stored messages end, so that every
// message is stored, each once.
TEST_F(ChatEnginePushSlices, APushCutOffIsAskedForAgainFromWhereEachConversationStands) {
  enum class Cut { closed, restarted, replaced };
  for (const Cut cut : {Cut::closed, Cut::restarted, Cut::replaced}) {
    SCOPED_TRACE(cut == Cut::closed ? "connection ended" : cut == Cut::restarted ? "engine restarted" : "store replaced");
    store->close();
    ASSERT_TRUE(store->open(dir + "/cut" + std::to_string(int(cut)) + ".db")) << store->lastError();
    transport.take();
    goOnlineWithTurns();
    finishSync();
    engine->onFrame(bigPush());
    engine->continueWork();
    engine->onFrame(pushFrame({textMessage("g_2", 1, "behind")}));
    ASSERT_TRUE(engine->hasWorkLeft());
    const int32_t kept = storedOfPush();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, int32_t(kPushedConvs * kPushedSeqs));
    expectAckedOnlyWhatIsStored();
    transport.take();

    if (cut == Cut::closed) {
      engine->onTransportClosed();
      EXPECT_FALSE(engine->hasWorkLeft());
      engine->start();
      engine->onTransportOpened();
      answerAuth(0);
    } else if (cut == Cut::restarted) {
      engine->shutdown();
      EXPECT_FALSE(engine->hasWorkLeft());
      engine.reset();
      goOnlineWithTurns();
    } else {
      store->close();
      ASSERT_TRUE(store->open(dir + "/rebuilt" + std::to_string(int(cut)) + ".db")) << store->lastError();
      engine->storeReplaced();
      EXPECT_FALSE(engine->hasWorkLeft());
    }
    EXPECT_EQ(finishTurns(), 0);
    EXPECT_EQ(stored("g_2"), 0);
    EXPECT_EQ(storedOfPush(), cut == Cut::replaced ? 0 : kept);

    ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
    const std::map<std::string, uint64_t> asked = positions(lastRequest());
    v1::SyncResp page;
    for (int i = 0; i < kPushedConvs; ++i) {
      ASSERT_EQ(asked.count(convOf(i)), 1u) << convOf(i);
      EXPECT_EQ(asked.at(convOf(i)), uint64_t(stored(convOf(i)))) << convOf(i);
      for (uint64_t seq = asked.at(convOf(i)) + 1; seq <= kPushedSeqs; ++seq) {
        *page.add_messages() = textMessage(convOf(i), seq, "synced");
      }
    }
    respond(transport.last(v1::CMD_SYNC), 0, page.SerializeAsString());
    finishTurns();
    expectPushStoredOnce();
    EXPECT_EQ(store->meta("sync_cursor"), "");
    engine->shutdown();
    engine.reset();
  }
}

// The payload of a frame the engine handed away, decoded as the host's thread does.
template <typename Message>
Message decodedAway(const std::string& payload) {
  Message message;
  EXPECT_TRUE(message.ParseFromString(payload));
  return message;
}

// An own deletion longer than a part: 220,000 sequences of five bytes each in `convId`.
std::string longOwnDeletion(const std::string& convId, uint64_t version) {
  v1::MsgOp op;
  op.set_type(v1::OP_DELETE_SELF);
  op.set_conv_id(convId);
  for (uint64_t seq = uint64_t(1) << 28; op.seqs_size() < 220000; ++seq) op.add_seqs(seq);
  op.set_op_version(version);
  return op.SerializeAsString();
}

// A push longer than a part is decoded away when the host can: until it is back the engine asks for
// no turn and stores or acknowledges nothing, and what comes meanwhile waits behind it (a short push,
// an own deletion of one of the long push's messages, a long own deletion). Then the long push is
// stored whole, a bounded slice a turn, and the rest after it in the order it came; the long
// deletion, once its turn comes, is decoded away too. A ticket handed back again counts for nothing.
TEST_F(ChatEnginePushSlices, ALongPushDecodedAwayIsStoredWholeBeforeWhatCameAfterIt) {
  turns.decodesAway = true;
  goOnlineWithTurns();
  finishSync();
  ASSERT_FALSE(engine->hasWorkLeft());
  const std::string payload = decodedAway<v1::Frame>(bigPush(std::string(100, 'x'))).payload();
  ASSERT_GT(payload.size(), PartReader::kPartBytes);
  engine->onFrame(frameBytes(v1::CMD_PUSH_MSG, 0, 0, payload));
  ASSERT_EQ(turns.handed.size(), 1u);
  EXPECT_EQ(turns.handed[0].second, payload);
  EXPECT_EQ(turns.handedTypes[0], "pellumo.v1.PushMsg");
  const uint64_t pushTicket = turns.handed[0].first;
  EXPECT_FALSE(engine->hasWorkLeft());
  EXPECT_EQ(turns.asked, 0);

  engine->onFrame(pushFrame({textMessage(convOf(0), kPushedSeqs + 1, "later"), textMessage("g_2", 1, "later")}));
  v1::MsgOp own;
  own.set_type(v1::OP_DELETE_SELF);
  own.set_conv_id(convOf(kPushedConvs - 1));
  own.add_seqs(kPushedSeqs);
  own.set_op_version(7);
  engine->onFrame(frameBytes(v1::CMD_MSG_OP, 0, 0, own.SerializeAsString()));
  const std::string longOwn = longOwnDeletion("g_2", 8);
  ASSERT_GT(longOwn.size(), PartReader::kPartBytes);
  engine->onFrame(frameBytes(v1::CMD_MSG_OP, 0, 0, longOwn));
  // A turn given anyway and a tick take nothing of them.
  engine->continueWork();
  engine->tick();
  EXPECT_EQ(turns.handed.size(), 1u);
  EXPECT_EQ(storedOfPush(), 0);
  EXPECT_EQ(stored("g_2"), 0);
  EXPECT_TRUE(transport.of(v1::CMD_PUSH_ACK).empty());
  EXPECT_EQ(store->meta("self_op_ver"), "");

  v1::PushMsg push = decodedAway<v1::PushMsg>(turns.handed[0].second);
  engine->onFrameDecoded(pushTicket, &push);
  EXPECT_EQ(turns.asked, 1);
  int slices = 0;
  int32_t before = 0;
  while (engine->hasWorkLeft() && slices < 1000) {
    engine->continueWork();
    ++slices;
    if (stored("g_2") != 0) break;
    const int32_t now = storedOfPush();
    EXPECT_GT(now, before) << "slice " << slices;
    EXPECT_LE(now - before, kMostPerSlice) << "slice " << slices;
    expectEachHeldFromTheStart();
    expectAckedOnlyWhatIsStored();
    before = now;
  }
  EXPECT_GE(slices, int(kPushedConvs * kPushedSeqs / kMostPerSlice));
  // The short push came right after the long one's last slice.
  EXPECT_EQ(storedOfPush(), int32_t(kPushedConvs * kPushedSeqs) + 1);
  EXPECT_EQ(store->meta("self_op_ver"), "");

  finishTurns();
  EXPECT_EQ(store->meta("self_op_ver"), "7");
  ASSERT_EQ(turns.handed.size(), 2u);
  EXPECT_EQ(turns.handed[1].second, longOwn);
  EXPECT_EQ(turns.handedTypes[1], "pellumo.v1.MsgOp");
  EXPECT_FALSE(engine->hasWorkLeft());
  EXPECT_EQ(stored("g_2"), 1);
  v1::MsgOp longOp = decodedAway<v1::MsgOp>(turns.handed[1].second);
  engine->onFrameDecoded(turns.handed[1].first, &longOp);
  finishTurns();
  EXPECT_EQ(store->meta("self_op_ver"), "8");
  EXPECT_EQ(stored("g_2"), 1);

  std::set<uint64_t> deleted = upTo(kPushedSeqs);
  deleted.erase(kPushedSeqs);
  expectPushStoredOnce({{convOf(0), upTo(kPushedSeqs + 1)}, {convOf(kPushedConvs - 1), deleted}});
  EXPECT_EQ(store->message(convOf(0), kPushedSeqs + 1)->text, "later");
  for (const auto& [convId, seq] : acked()) EXPECT_EQ(seq, convId == convOf(0) ? kPushedSeqs + 1 : convId == "g_2" ? 1u : kPushedSeqs) << convId;
  EXPECT_EQ(acked().size(), size_t(kPushedConvs) + 1);

  const size_t acks = transport.of(v1::CMD_PUSH_ACK).size();
  v1::PushMsg again = decodedAway<v1::PushMsg>(payload);
  engine->onFrameDecoded(pushTicket, &again);
  EXPECT_FALSE(engine->hasWorkLeft());
  expectPushStoredOnce({{convOf(0), upTo(kPushedSeqs + 1)}, {convOf(kPushedConvs - 1), deleted}});
  EXPECT_EQ(transport.of(v1::CMD_PUSH_ACK).size(), acks);
}

// A long push decoded away whose connection ended, whose engine was shut down or whose store was
// replaced meanwhile counts for nothing when it comes back, nor does the push that waited behind it.
// One that does not parse is let go as one read here is, and the push behind it is stored.
TEST_F(ChatEnginePushSlices, ALongPushDecodedAwayThatCameTooLateOrFailedStoresNothingOfIt) {
  enum class Cut { closed, shutDown, replaced, unparsed };
  turns.decodesAway = true;
  const std::string payload = decodedAway<v1::Frame>(bigPush(std::string(100, 'x'))).payload();
  for (const Cut cut : {Cut::closed, Cut::shutDown, Cut::replaced, Cut::unparsed}) {
    SCOPED_TRACE(int(cut));
    store->close();
    ASSERT_TRUE(store->open(dir + "/away" + std::to_string(int(cut)) + ".db")) << store->lastError();
    transport.take();
    goOnlineWithTurns();
    finishSync();
    const size_t handedBefore = turns.handed.size();
    engine->onFrame(frameBytes(v1::CMD_PUSH_MSG, 0, 0, payload));
    ASSERT_EQ(turns.handed.size(), handedBefore + 1);
    const uint64_t ticket = turns.handed.back().first;
    engine->onFrame(pushFrame({textMessage("g_2", 1, "behind")}));
    transport.take();

    if (cut == Cut::closed) {
      reconnect();
    } else if (cut == Cut::shutDown) {
      engine->shutdown();
    } else if (cut == Cut::replaced) {
      store->close();
      ASSERT_TRUE(store->open(dir + "/replaced" + std::to_string(int(cut)) + ".db")) << store->lastError();
      engine->storeReplaced();
    }
    EXPECT_FALSE(engine->hasWorkLeft());
    v1::PushMsg push = decodedAway<v1::PushMsg>(payload);
    engine->onFrameDecoded(ticket, cut == Cut::unparsed ? nullptr : &push);
    EXPECT_EQ(finishTurns(), cut == Cut::unparsed ? 1 : 0);
    EXPECT_EQ(storedOfPush(), 0);
    EXPECT_EQ(stored("g_2"), cut == Cut::unparsed ? 1 : 0);
    for (int i = 0; i < kPushedConvs; ++i) EXPECT_EQ(acked().count(convOf(i)), 0u) << convOf(i);
    EXPECT_EQ(acked().count("g_2"), cut == Cut::unparsed ? 1u : 0u);
    engine->shutdown();
    engine.reset();
  }
}

// Messages from..to of a conversation, in one push.
std::string pushOf(const std::string& convId, uint64_t from, uint64_t to, const std::string& text) {
  std::vector<v1::Message> messages;
  for (uint64_t seq = from; seq <= to; ++seq) messages.push_back(textMessage(convId, seq, text));
  return pushFrame(messages);
}

// A push that finds no room behind a long one is not kept, so that a service sending faster than
// the store writes cannot fill the memory: what it held is asked for by a sync, a conversation
// new to the engine too, and every message is stored once; pushes with room wait as before.
TEST_F(ChatEnginePushSlices, APushFindingNoRoomBehindALongOneIsAskedForByASync) {
  makeTurnEngine(64 << 10);
  goOnline();
  finishSync();
  engine->onFrame(bigPush());
  ASSERT_TRUE(engine->hasWorkLeft());
  engine->onFrame(pushOf("g_2", 1, 100, "fits"));
  engine->onFrame(pushOf("g_3", 1, 400, std::string(300, 'x')));
  engine->onFrame(pushOf("g_2", 101, 105, "fits"));

  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 2u);
  EXPECT_EQ(positions(lastRequest()), (std::map<std::string, uint64_t>{{"g_3", 0}}));
  EXPECT_EQ(std::count_if(turns.lines.begin(), turns.lines.end(),
                          [](const std::string& line) { return line.find("left to a sync") != std::string::npos; }),
            1);
  finishTurns();
  expectPushStoredOnce();
  EXPECT_EQ(stored("g_2"), 105);
  EXPECT_EQ(stored("g_3"), 0);

  v1::SyncResp page;
  for (uint64_t seq = 1; seq <= 400; ++seq) *page.add_messages() = textMessage("g_3", seq, "synced");
  respond(transport.last(v1::CMD_SYNC), 0, page.SerializeAsString());
  finishTurns();
  EXPECT_EQ(stored("g_3"), 400);
  EXPECT_EQ(store->countAfter("g_3", 400, 1 << 30), 0);
  EXPECT_EQ(stored("g_2"), 105);
}

}  // namespace
}  // namespace pellumo::testing
