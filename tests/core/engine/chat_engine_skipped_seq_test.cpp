// Pushes lost while the connection stays open, syncs that end short or fail, a store replaced while
// a sync is out, a conversation list ahead of the service, and a service that ends every
// connection soon after sign-in: no message is lost for good, and nothing is asked for in a storm.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/core/engine/engine_fixture.h"

#include "core/engine/message_rows.h"

namespace pellumo::testing {
namespace {

using Positions = std::map<std::string, uint64_t>;

const std::string kGroup = "g_1";

class ChatEngineSkippedSeqs : public EngineFixture {
 protected:
  void storeMessage(const std::string& convId, uint64_t seq) {
    const v1::Message m = textMessage(convId, seq, "stored");
    ASSERT_TRUE(store->upsert(toStoredMessage(m, m.SerializeAsString())));
  }

  void push(std::initializer_list<uint64_t> seqs, const std::string& convId = kGroup) {
    std::vector<v1::Message> messages;
    for (uint64_t seq : seqs) messages.push_back(textMessage(convId, seq, "m" + std::to_string(seq)));
    engine->onFrame(pushFrame(messages));
  }

  static Positions positions(const SentFrame& frame) {
    Positions out;
    const v1::SyncReq request = frame.as<v1::SyncReq>();
    for (const v1::ConvSeq& entry : request.convs()) out[entry.conv_id()] = entry.seq();
    return out;
  }

  std::vector<SentFrame> syncs() const { return transport.of(v1::CMD_SYNC); }

  void answer(const SentFrame& request, const std::vector<v1::Message>& messages, bool more = false) {
    v1::SyncResp page;
    for (const v1::Message& m : messages) *page.add_messages() = m;
    page.set_has_more(more);
    respond(request, 0, page.SerializeAsString());
  }

  // The messages the service holds of the conversation, above `from`.
  std::vector<v1::Message> held(uint64_t from, uint64_t to, const std::set<uint64_t>& never = {}) const {
    std::vector<v1::Message> out;
    for (uint64_t seq = from + 1; seq <= to; ++seq) {
      if (never.count(seq) == 0) out.push_back(textMessage(kGroup, seq, "m" + std::to_string(seq)));
    }
    return out;
  }

  std::vector<uint64_t> storedSeqs(const std::string& convId = kGroup) {
    std::vector<uint64_t> out;
    for (const StoredMessage& row : rows(convId)) out.push_back(row.seq);
    return out;
  }

  // Ticks once a second for `ms`, answering heartbeats; each sync request found is handed to `serve`,
  // and its time noted.
  std::vector<long long> tickFor(long long ms, const std::function<void(const SentFrame&)>& serve) {
    std::vector<long long> sentAt;
    const long long end = localMs + ms;
    while (localMs < end) {
      localMs += 1000;
      engine->tick();
      for (const SentFrame& request : transport.take()) {
        if (request.cmd == v1::CMD_HEARTBEAT) respond(request, 0, "");  // the connection stays up
        if (request.cmd != v1::CMD_SYNC) continue;
        sentAt.push_back(localMs);
        serve(request);
      }
    }
    return sentAt;
  }

  // Each wait longer than the one before, until they reach the longest (48 to 60 s).
  static void expectGrowing(const std::vector<long long>& sentAt) {
    for (size_t i = 2; i < sentAt.size(); ++i) {
      const long long before = sentAt[i - 1] - sentAt[i - 2];
      const long long after = sentAt[i] - sentAt[i - 1];
      if (before < 40000) {
        EXPECT_GT(after, before) << i;
      } else {
        EXPECT_GE(after, 48000) << i;
      }
    }
  }

  // Starts over on an empty store of its own.
  void freshStore(const std::string& name) {
    engine.reset();
    transport.take();
    store->close();
    ASSERT_TRUE(store->open(dir + "/" + name + ".db")) << store->lastError();
  }

  static std::vector<uint64_t> seqs(uint64_t from, uint64_t to) {
    std::vector<uint64_t> out;
    for (uint64_t seq = from; seq <= to; ++seq) out.push_back(seq);
    return out;
  }

  // Online with 1..3 of the conversation stored and the sync of all over.
  void onlineWithThree() {
    goOnline();
    finishSync();
    push({1, 2, 3});
    transport.take();
  }
};

// 4..6 never came; 7 and the pushes after it did. Soon after, and once, the conversation is asked
// for from 3; every message ends up stored once, in order.
TEST_F(ChatEngineSkippedSeqs, APushThatSkipsSequencesAsksSoonAndOnceFromBelowTheFirstMissing) {
  onlineWithThree();
  push({7});
  push({8});
  EXPECT_TRUE(syncs().empty()) << "not at once: the skipped ones may still come";
  int requests = 0;
  const std::vector<long long> sentAt = tickFor(60000, [&](const SentFrame& request) {
    ++requests;
    EXPECT_EQ(positions(request), (Positions{{kGroup, 3}}));
    push({9});  // still arriving meanwhile
    answer(request, held(3, 9));
  });
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(storedSeqs(), seqs(1, 9));
  push({10});
  EXPECT_EQ(storedSeqs(), seqs(1, 10));
  std::set<std::string> ids;
  for (const StoredMessage& row : rows(kGroup)) ids.insert(row.clientMsgId);
  EXPECT_EQ(ids.size(), 10u);
  EXPECT_EQ(store->meta("sync_gaps"), "");
}

// However the next sync comes (the wait's end, a reconnection, a restart), it asks from below the
// gap, not from the highest sequence seen.
TEST_F(ChatEngineSkippedSeqs, EverySyncStandsAtTheLastMessageBeforeTheGap) {
  enum class Next { reconnect, restart, listAhead };
  for (const Next next : {Next::reconnect, Next::restart, Next::listAhead}) {
    SCOPED_TRACE(static_cast<int>(next));
    freshStore("next" + std::to_string(static_cast<int>(next)));
    onlineWithThree();
    push({6, 7});
    if (next == Next::reconnect) {
      reconnect();
    } else if (next == Next::restart) {
      engine->shutdown();
      engine.reset();
      transport.take();
      goOnline();  // a new engine over the same store
    } else {
      engine->addListedConversations({{kGroup, 7}});
      localMs += 1500;  // the wait for skipped pushes
      engine->tick();
    }
    ASSERT_FALSE(syncs().empty());
    EXPECT_EQ(positions(syncs().back()).at(kGroup), 3u);
    answer(syncs().back(), held(3, 7));
    EXPECT_EQ(storedSeqs(), seqs(1, 7));
    transport.take();
  }
}

// Sequences the service never had (deleted, never used) leave a gap its answer does not fill: the
// answer counts as complete up to its last message, so nothing is asked for again. Deleted
// messages and operations in the gap fill it as any other.
TEST_F(ChatEngineSkippedSeqs, WhatTheServiceNeverHadIsNotAskedForAgain) {
  onlineWithThree();
  push({9});
  std::vector<v1::Message> answered{textMessage(kGroup, 4, "to recall")};
  v1::Message deleted = textMessage(kGroup, 6, "deleted for both");
  deleted.set_deleted(true);
  answered.push_back(deleted);
  answered.push_back(opMessage(kGroup, 7, v1::OP_RECALL, {4}));
  answered.push_back(textMessage(kGroup, 9, "m9"));  // 5 and 8 never existed
  int requests = 0;
  tickFor(5 * 60000, [&](const SentFrame& request) {
    ++requests;
    EXPECT_EQ(positions(request), (Positions{{kGroup, 3}}));
    answer(request, answered);
  });
  EXPECT_EQ(requests, 1);
  EXPECT_FALSE(store->message(kGroup, 6));
  ASSERT_TRUE(store->message(kGroup, 4));
  EXPECT_TRUE(store->message(kGroup, 4)->recalled);
  push({10});
  reconnect();
  EXPECT_EQ(positions(syncs().back()).at(kGroup), 10u);
}

// A service whose answers keep ending below what it pushed is asked again with a growing wait, a few
// times; then the rest counts as filled, and later pushes go on as before.
TEST_F(ChatEngineSkippedSeqs, AServiceThatKeepsAnsweringShortIsAskedAFewTimesWithAGrowingWait) {
  onlineWithThree();
  push({20});
  const std::vector<long long> sentAt = tickFor(10 * 60000, [&](const SentFrame& request) {
    EXPECT_EQ(positions(request), (Positions{{kGroup, 3}}));
    answer(request, {});
  });
  ASSERT_GE(sentAt.size(), 3u);
  EXPECT_LE(sentAt.size(), 8u);
  expectGrowing(sentAt);
  EXPECT_EQ(store->meta("sync_gaps"), "");
  push({21});
  EXPECT_EQ(storedSeqs(), (std::vector<uint64_t>{1, 2, 3, 20, 21}));
  reconnect();
  EXPECT_EQ(positions(syncs().back()).at(kGroup), 21u);
}

// Pushes that only came out of order close the gap themselves: nothing is asked for.
TEST_F(ChatEngineSkippedSeqs, PushesThatComeOutOfOrderAskForNothing) {
  onlineWithThree();
  push({5});
  push({4});
  // An own message's sequence ahead of others' pushes still on their way.
  const std::string id = engine->sendText(kGroup, 2, "mine");
  v1::SendMsgAck ack;
  ack.set_client_msg_id(id);
  ack.set_seq(8);
  respond(transport.last(v1::CMD_SEND_MSG), 0, ack.SerializeAsString());
  push({6, 7});
  transport.take();
  EXPECT_TRUE(tickFor(60000, [](const SentFrame&) {}).empty());
  EXPECT_EQ(storedSeqs(), seqs(1, 8));
}

// A store moved aside while the sync of all is out: that request's answer was meant for the old
// file and counts for nothing; the next request names every known conversation from what the new
// file holds, at once.
TEST_F(ChatEngineSkippedSeqs, AStoreReplacedWhileTheSyncOfAllIsOutAsksForEverythingFromTheNewFile) {
  storeMessage("g_1", 30);
  storeMessage("g_2", 8);
  storeMessage("s_1_2", 5);
  goOnline();
  const SentFrame old = syncs().back();
  EXPECT_EQ(positions(old), (Positions{{"g_1", 30}, {"g_2", 8}, {"s_1_2", 5}}));
  transport.take();
  store->close();
  ASSERT_TRUE(store->open(dir + "/rebuilt.db")) << store->lastError();
  ASSERT_TRUE(store->clearUpTo("g_2", 6));  // what the user cleared here came over

  engine->storeReplaced();
  ASSERT_EQ(syncs().size(), 1u);
  const SentFrame fresh = syncs().back();
  EXPECT_EQ(positions(fresh), (Positions{{"g_1", 0}, {"g_2", 6}, {"s_1_2", 0}}));

  // The old request's last page: nothing of it is stored, nothing ends the sync of all.
  answer(old, {textMessage("g_1", 31, "old answer")});
  EXPECT_TRUE(rows("g_1").empty());
  EXPECT_EQ(syncs().size(), 1u);
  std::vector<v1::Message> all;
  for (uint64_t seq = 1; seq <= 31; ++seq) all.push_back(textMessage("g_1", seq, "m"));
  answer(fresh, all);
  EXPECT_EQ(rows("g_1").size(), 31u);
  transport.take();
  reconnect();
  EXPECT_EQ(positions(syncs().back()).at("g_1"), 31u);
}

// A sync that got an error answer is asked again by the ticks alone, with a growing wait, from where
// it stood, though pushes that skip sequences arrive meanwhile.
TEST_F(ChatEngineSkippedSeqs, AnErrorAnswerIsAskedAgainByTheTicksWithAGrowingWait) {
  struct Case {
    const char* name;
    bool full;
  };
  for (const Case c : {Case{"a sync of all", true}, Case{"a sync of one conversation", false}}) {
    SCOPED_TRACE(c.name);
    freshStore(c.full ? "full" : "one");
    storeMessage(kGroup, 3);
    goOnline();
    if (!c.full) {
      finishSync();
      push({4, 5});
      engine->addSyncConversations({"g_new"});
    }
    const SentFrame first = syncs().back();
    respond(first, 1003, "");
    push({9});
    transport.take();
    const std::vector<long long> sentAt = tickFor(2 * 60000, [&](const SentFrame& request) {
      const Positions named = positions(request);
      EXPECT_EQ(named.at(kGroup), c.full ? 3u : 5u);
      if (!c.full) {
        EXPECT_EQ(named.at("g_new"), 0u);
      }
      respond(request, 1003, "");
    });
    ASSERT_GE(sentAt.size(), 2u);
    EXPECT_LE(sentAt.size(), 8u) << "no storm";
    expectGrowing(sentAt);
  }
}

// The conversation list shows a conversation ahead of what is held. A last page ending below it
// asks again after a wait, until the listed sequence is there; a list shown again with the same
// sequence asks nothing more.
TEST_F(ChatEngineSkippedSeqs, AConversationListedAheadIsAskedAgainUntilItsListedSequenceCame) {
  storeMessage(kGroup, 10);
  goOnline();
  finishSync();
  transport.take();
  engine->addListedConversations({{kGroup, 15}});
  ASSERT_EQ(syncs().size(), 1u);
  EXPECT_EQ(positions(syncs().back()), (Positions{{kGroup, 10}}));
  answer(syncs().back(), held(10, 12));  // the service lags behind its list
  transport.take();
  engine->addListedConversations({{kGroup, 15}});
  EXPECT_TRUE(syncs().empty()) << "asked for already";
  std::vector<Positions> named;
  tickFor(60000, [&](const SentFrame& request) {
    named.push_back(positions(request));
    answer(request, held(12, 15));
  });
  EXPECT_EQ(named, (std::vector<Positions>{{{kGroup, 12}}}));
  EXPECT_EQ(storedSeqs(), seqs(10, 15));
}

// A list read while the sync of all after a reconnection is out shows every conversation ahead; the
// sync of all brings them, and no second request follows.
TEST_F(ChatEngineSkippedSeqs, AListUpdateDuringTheSyncOfAllAsksForNothingMore) {
  storeMessage("g_1", 10);
  storeMessage("g_2", 5);
  goOnline();
  finishSync();
  reconnect();
  const SentFrame all = transport.last(v1::CMD_SYNC);
  transport.take();
  engine->addListedConversations({{"g_1", 20}, {"g_2", 9}});
  std::vector<v1::Message> missed;
  for (uint64_t seq = 11; seq <= 20; ++seq) missed.push_back(textMessage("g_1", seq, "m"));
  for (uint64_t seq = 6; seq <= 9; ++seq) missed.push_back(textMessage("g_2", seq, "m"));
  answer(all, missed);
  EXPECT_TRUE(syncs().empty());
  EXPECT_TRUE(tickFor(60000, [](const SentFrame&) {}).empty());
}

// A service that ends every connection soon after sign-in, its sync of all answered or not: each wait
// is longer than the one before; a connection that stays up a while after its sync of all starts
// the waits short again.
TEST_F(ChatEngineSkippedSeqs, ConnectionsEndedSoonAfterSignInWaitLongerEachTime) {
  goOnline();
  std::vector<long long> waits;
  for (int i = 0; i < 6; ++i) {
    if (i % 2 == 1) finishSync();
    localMs += 100;
    engine->tick();
    engine->onTransportClosed();
    const long long closedAt = localMs;
    const int opens = transport.opens;
    while (transport.opens == opens) {
      localMs += 100;
      engine->tick();
    }
    waits.push_back(localMs - closedAt);
    engine->onTransportOpened();
    answerAuth(0);
  }
  for (size_t i = 1; i < waits.size(); ++i) EXPECT_GT(waits[i], waits[i - 1]) << i;
  finishSync();
  for (int second = 0; second < 5; ++second) {
    localMs += 1000;
    engine->tick();
  }
  engine->onTransportClosed();
  const int opens = transport.opens;
  const long long closedAt = localMs;
  while (transport.opens == opens) {
    localMs += 100;
    engine->tick();
  }
  EXPECT_LE(localMs - closedAt, 1300);
}

}  // namespace
}  // namespace pellumo::testing
