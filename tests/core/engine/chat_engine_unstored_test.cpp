// Messages the store could not write: neither acknowledged nor counted as seen, asked for again
// by the next sync, and stored once when writes work again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/core/engine/engine_fixture.h"
#include "tests/support/failing_writes.h"

namespace pellumo::testing {
namespace {

const std::string kConv = "g_1";
// Past the wait after a first failure to store (about a second), within the connection's receive
// time-out.
constexpr int64_t kLongAfterTheFirstWaitMs = 30000;

enum class Delivery { push, syncPage };
enum class Fault { commitFails, oneUpsertFails };

struct Case {
  const char* name;
  Delivery delivery;
  Fault fault;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The full disk exists before the store opens, so that the store's file goes through it.
struct WithFailingWrites {
  FailingWrites writes;
};

class ChatEngineUnstored : public ::testing::WithParamInterface<Case>,
                           public WithFailingWrites,
                           public EngineFixture {
 protected:
  // A second connection changes the file's schema: the store's own statements pick it up.
  void execOnFile(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir + "/pellumo.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  void breakWrites(Fault fault) {
    if (fault == Fault::commitFails) {
      writes.setFailing(true);
    } else {
      execOnFile("CREATE TRIGGER refuse_5 BEFORE INSERT ON messages WHEN new.seq = 5 "
                 "BEGIN SELECT RAISE(ABORT, 'no room for this one'); END;");
    }
  }

  void repairWrites(Fault fault) {
    if (fault == Fault::commitFails) {
      writes.setFailing(false);
    } else {
      execOnFile("DROP TRIGGER refuse_5;");
    }
  }

  std::vector<v1::PushAck> acks() const {
    std::vector<v1::PushAck> out;
    for (const SentFrame& f : transport.of(v1::CMD_PUSH_ACK)) out.push_back(f.as<v1::PushAck>());
    return out;
  }

  // The sequence the conversation is asked from by the latest sync request; -1 when not named.
  int64_t askedFrom(const v1::SyncReq& request) const {
    for (const v1::ConvSeq& entry : request.convs()) {
      if (entry.conv_id() == kConv) return static_cast<int64_t>(entry.seq());
    }
    return -1;
  }

  std::vector<uint64_t> storedSeqs() {
    std::vector<uint64_t> seqs;
    for (const StoredMessage& m : rows(kConv)) seqs.push_back(m.seq);
    return seqs;
  }

  static v1::SyncResp page(const std::vector<uint64_t>& seqs) {
    v1::SyncResp resp;
    for (uint64_t seq : seqs) *resp.add_messages() = textMessage(kConv, seq, "m" + std::to_string(seq));
    resp.set_has_more(false);
    return resp;
  }
};

TEST_P(ChatEngineUnstored, IsNotAcknowledgedAndComesBackWithTheNextSync) {
  const Case& c = GetParam();
  goOnline();
  finishSync();
  engine->onFrame(pushFrame({textMessage(kConv, 1, "m1"), textMessage(kConv, 2, "m2"), textMessage(kConv, 3, "m3")}));
  ASSERT_EQ(storedSeqs(), (std::vector<uint64_t>{1, 2, 3}));
  transport.take();

  // 4, 5 and 6 arrive while the store cannot take them (all of them, or only 5).
  breakWrites(c.fault);
  const std::vector<v1::Message> arriving = {textMessage(kConv, 4, "m4"), textMessage(kConv, 5, "m5"),
                                             textMessage(kConv, 6, "m6")};
  if (c.delivery == Delivery::push) {
    engine->onFrame(pushFrame(arriving));
  } else {
    reconnect();
    ASSERT_EQ(askedFrom(transport.last(v1::CMD_SYNC).as<v1::SyncReq>()), 3);
    respond(transport.last(v1::CMD_SYNC), 0, page({4, 5, 6}).SerializeAsString());
  }
  const uint64_t firstUnstored = c.fault == Fault::commitFails ? 4 : 5;
  const uint64_t lastStored = firstUnstored - 1;
  for (const v1::PushAck& ack : acks()) {
    EXPECT_EQ(ack.conv_id(), kConv);
    EXPECT_LT(ack.seq(), firstUnstored);
  }
  EXPECT_EQ(acks().size(), c.fault == Fault::commitFails ? 0u : 1u);
  if (c.fault == Fault::oneUpsertFails) {
    EXPECT_EQ(storedSeqs(), (std::vector<uint64_t>{1, 2, 3, 4, 6}));
  } else {
    EXPECT_EQ(storedSeqs(), (std::vector<uint64_t>{1, 2, 3}));
  }
  // Asking on at once would fetch the same page into the same failure.
  EXPECT_TRUE(transport.of(v1::CMD_SYNC).size() <= 1u);

  // Writes work again; at the latest the retry asks for the rest, from the last stored message.
  repairWrites(c.fault);
  transport.take();
  localMs += kLongAfterTheFirstWaitMs;
  engine->tick();
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
  EXPECT_EQ(askedFrom(transport.last(v1::CMD_SYNC).as<v1::SyncReq>()), static_cast<int64_t>(lastStored));
  std::vector<uint64_t> rest;
  for (uint64_t seq = lastStored + 1; seq <= 6; ++seq) rest.push_back(seq);
  respond(transport.last(v1::CMD_SYNC), 0, page(rest).SerializeAsString());

  EXPECT_EQ(storedSeqs(), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
  std::set<std::string> ids;
  for (const StoredMessage& m : rows(kConv)) ids.insert(m.clientMsgId);
  EXPECT_EQ(ids.size(), 6u);
  ASSERT_FALSE(acks().empty());
  EXPECT_EQ(acks().back().seq(), 6u);
  EXPECT_EQ(store->meta("sync_cursor"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChatEngineUnstored,
    ::testing::Values(Case{"PushCommitFails", Delivery::push, Fault::commitFails},
                      Case{"PushOneUpsertFails", Delivery::push, Fault::oneUpsertFails},
                      Case{"SyncPageCommitFails", Delivery::syncPage, Fault::commitFails},
                      Case{"SyncPageOneUpsertFails", Delivery::syncPage, Fault::oneUpsertFails}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

class ChatEngineFullDisk : public WithFailingWrites, public EngineFixture {};

// The conversation list changes every 0.3 s (each change names the conversations to sync), and
// every answer brings a message that cannot be stored: the sync waits longer after each failure
// instead of asking again with each change, and goes out at once when a write works again.
TEST_F(ChatEngineFullDisk, ASyncWhoseAnswerCannotBeStoredWaitsLongerEachTimeAndGoesOutWhenWritesWork) {
  goOnline();
  finishSync();
  transport.take();
  writes.setFailing(true);
  uint64_t seq = 0;
  std::vector<long long> sentAt;
  const long long startMs = localMs;
  engine->onFrame(pushFrame({textMessage(kConv, ++seq, "no room")}));
  for (; localMs < startMs + 20000; localMs += 300) {
    engine->addSyncConversations({kConv});
    engine->tick();
    for (const SentFrame& request : transport.take()) {
      if (request.cmd != v1::CMD_SYNC) continue;
      sentAt.push_back(localMs);
      v1::SyncResp page;
      *page.add_messages() = textMessage(kConv, ++seq, "no room either");
      respond(request, 0, page.SerializeAsString());
    }
  }
  // Waits of about 1, 2, 4 and 8 s: a handful of requests in 20 s, not one per change.
  ASSERT_GE(sentAt.size(), 3u);
  EXPECT_LE(sentAt.size(), 6u);
  for (size_t i = 2; i < sentAt.size(); ++i) EXPECT_GT(sentAt[i] - sentAt[i - 1], sentAt[i - 1] - sentAt[i - 2]) << i;
  EXPECT_TRUE(rows(kConv).empty());

  writes.setFailing(false);
  engine->onStoreWritable();
  ASSERT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
  v1::SyncResp page;
  for (uint64_t s = 1; s <= seq; ++s) *page.add_messages() = textMessage(kConv, s, "m" + std::to_string(s));
  respond(transport.last(v1::CMD_SYNC), 0, page.SerializeAsString());
  EXPECT_EQ(rows(kConv).size(), seq);
  // Stored, the next change of the list that brings something new syncs at once again.
  transport.take();
  engine->addSyncConversations({"g_new"});
  EXPECT_EQ(transport.of(v1::CMD_SYNC).size(), 1u);
}

class ChatEngineGaps : public EngineFixture {};

TEST_F(ChatEngineGaps, AMessageDeletedHereBeforeIsAcknowledgedAndNotAskedForAgain) {
  goOnline();
  finishSync();
  ASSERT_TRUE(store->deleteSeqs(kConv, {2}));
  engine->onFrame(pushFrame({textMessage(kConv, 1, "m1"), textMessage(kConv, 2, "m2"), textMessage(kConv, 3, "m3")}));
  std::vector<uint64_t> seqs;
  for (const StoredMessage& m : rows(kConv)) seqs.push_back(m.seq);
  EXPECT_EQ(seqs, (std::vector<uint64_t>{1, 3}));
  ASSERT_EQ(transport.of(v1::CMD_PUSH_ACK).size(), 1u);
  EXPECT_EQ(transport.last(v1::CMD_PUSH_ACK).as<v1::PushAck>().seq(), 3u);
  transport.take();
  localMs += kLongAfterTheFirstWaitMs;
  engine->tick();
  EXPECT_TRUE(transport.of(v1::CMD_SYNC).empty());
}

}  // namespace
}  // namespace pellumo::testing
