// A sync answer of any length is stored a bounded slice per turn, with the request in flight until
// its last slice; pushes, a replaced store, an ended connection and a failed write between slices.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/core/engine/engine_fixture.h"

#include "core/engine/message_rows.h"
#include "tests/support/failing_writes.h"

namespace pellumo::testing {
namespace {

const std::string kLong = "g_1";
constexpr uint64_t kAnswered = 20000;
// The most a slice may store: the engine's own bound is below it.
constexpr int32_t kMostPerSlice = 2000;

// Counts the engine's requests for another turn.
class TurnListener : public RecordingListener {
 public:
  using RecordingListener::RecordingListener;
  void onWorkLeft() override { ++asked; }
  int asked = 0;
};

// The full disk exists before the store opens, so that the store's file goes through it.
struct WithFailingWrites {
  FailingWrites writes;
};

class ChatEngineSyncSlices : public WithFailingWrites, public EngineFixture {
 protected:
  ChatEngine& makeTurnEngine() {
    ChatEngine::Config config{kSelf, "token-1", 4, "dev-1", "model-x", "0.1.16", "en", dir + "/files"};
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

}  // namespace
}  // namespace pellumo::testing
