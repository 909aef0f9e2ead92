// Client message ids travel to every member of a conversation: a received message that
// reuses one never rewrites another sender's message, whichever way it arrives.
#include <algorithm>
#include <optional>

#include "tests/core/engine/engine_fixture.h"

#include "core/util/base64.h"

namespace pellumo::testing {
namespace {

enum class Path { push, sync, history };

const char* pathName(Path path) {
  switch (path) {
    case Path::push: return "push";
    case Path::sync: return "sync page";
    case Path::history: return "history page";
  }
  return "";
}

constexpr Path kPaths[] = {Path::push, Path::sync, Path::history};

class ChatEngineIdentity : public EngineFixture {
 protected:
  // A new engine over a new store file, online, its first sync request still unanswered.
  void restart(const std::string& name) {
    engine.reset();
    store = std::make_unique<MessageStore>();
    ASSERT_TRUE(store->open(dir + "/" + name + ".db")) << store->lastError();
    transport.take();
    log.clear();
    listener.changed.clear();
    goOnline();
    syncRequest_ = transport.last(v1::CMD_SYNC);
  }

  // Delivers messages of one conversation the given way; the sync way answers the
  // outstanding sync request with its last page.
  HistoryImport deliver(Path path, const std::string& convId, const std::vector<v1::Message>& messages) {
    HistoryImport result;
    switch (path) {
      case Path::push:
        engine->onFrame(pushFrame(messages));
        break;
      case Path::sync: {
        v1::SyncResp page;
        for (const v1::Message& m : messages) *page.add_messages() = m;
        respond(syncRequest_, 0, page.SerializeAsString());
        break;
      }
      case Path::history: {
        std::string text = "{\"messages_pb\":[";
        for (size_t i = 0; i < messages.size(); ++i) {
          text += (i ? ",\"" : "\"") + base64Encode(messages[i].SerializeAsString()) + "\"";
        }
        result = engine->importHistory(convId, text + "],\"has_more\":false}");
        break;
      }
    }
    return result;
  }

  // Everything a user sees of a row.
  static std::string describe(const StoredMessage& r) {
    return std::to_string(r.seq) + "|" + r.clientMsgId + "|" + r.senderId + "|" + std::to_string(r.status) +
           "|" + std::to_string(r.failCode) + "|" + r.text + "|" + base64Encode(r.body) + "|" +
           std::to_string(r.sendTimeMs) + "|" + (r.recalled ? "R" : "-") + (r.edited ? "E" : "-") + "|" +
           r.recalledBy;
  }

  std::optional<StoredMessage> rowOf(const std::string& convId, const std::string& sender) {
    for (const StoredMessage& r : rows(convId)) {
      if (r.senderId == sender) return r;
    }
    return std::nullopt;
  }

  std::optional<uint64_t> ackedSeq(const std::string& convId) {
    std::optional<uint64_t> seq;
    for (const SentFrame& f : transport.of(v1::CMD_PUSH_ACK)) {
      const v1::PushAck ack = f.as<v1::PushAck>();
      if (ack.conv_id() == convId) seq = ack.seq();
    }
    return seq;
  }

  bool announced(const std::string& convId) const {
    return std::find(listener.changed.begin(), listener.changed.end(), convId) != listener.changed.end();
  }

  static std::string ackPayload(uint64_t seq, int64_t timeMs) {
    v1::SendMsgAck ack;
    ack.set_seq(seq);
    ack.set_send_time_ms(timeMs);
    return ack.SerializeAsString();
  }

 private:
  SentFrame syncRequest_;
};

// A member (u3) reuses the client id of the user's own message, pending or sent, or of
// another member's (u2) message: that row keeps its text, sender and status, and the
// reusing message is stored, acknowledged and announced as a message of its own.
TEST_F(ChatEngineIdentity, ReusedClientIdNeverRewritesAnotherSendersMessage) {
  enum class Target { ownPending, ownSent, othersMessage };
  const struct {
    const char* name;
    Target target;
  } targets[] = {{"own pending", Target::ownPending},
                 {"own sent", Target::ownSent},
                 {"another member's", Target::othersMessage}};
  int n = 0;
  for (const Path path : kPaths) {
    for (const auto& t : targets) {
      SCOPED_TRACE(std::string(pathName(path)) + ", " + t.name);
      restart("case" + std::to_string(n++));
      const std::string conv = "g_1";
      const std::string owner = t.target == Target::othersMessage ? "u2" : "u1";
      std::string cid;
      if (t.target == Target::othersMessage) {
        cid = "their-id";
        engine->onFrame(pushFrame({textMessage(conv, 5, "theirs", "u2", cid)}));
      } else {
        cid = engine->sendText(conv, 2, "mine");
        if (t.target == Target::ownSent) {
          respond(transport.last(v1::CMD_SEND_MSG), 0, ackPayload(5, 1700000000005LL));
        }
      }
      const std::optional<StoredMessage> before = rowOf(conv, owner);
      ASSERT_TRUE(before);
      ASSERT_EQ(rows(conv).size(), 1u);
      listener.changed.clear();

      const HistoryImport imported = deliver(path, conv, {textMessage(conv, 9, "forged", "u3", cid)});

      ASSERT_EQ(rows(conv).size(), 2u);
      EXPECT_EQ(describe(*rowOf(conv, owner)), describe(*before));
      const std::optional<StoredMessage> forged = store->message(conv, 9);
      ASSERT_TRUE(forged);
      EXPECT_EQ(forged->senderId, "u3");
      EXPECT_EQ(forged->clientMsgId, cid);
      EXPECT_EQ(forged->text, "forged");
      EXPECT_EQ(forged->status, kMessageStored);
      EXPECT_TRUE(announced(conv));
      if (path == Path::history) {
        EXPECT_EQ(imported.count, 1u);
      } else {
        EXPECT_EQ(ackedSeq(conv), std::optional<uint64_t>(9));
      }

      if (t.target == Target::ownPending) {
        // The send's acknowledgement still reaches the own row, and only it.
        respond(transport.last(v1::CMD_SEND_MSG), 0, ackPayload(7, 1700000000007LL));
        EXPECT_EQ(rowOf(conv, "u1")->seq, 7u);
        EXPECT_EQ(rowOf(conv, "u1")->status, kMessageStored);
        EXPECT_EQ(describe(*store->message(conv, 9)), describe(*forged));
      }
      if (t.target == Target::othersMessage) {
        EXPECT_EQ(store->message(conv, 5)->text, "theirs");
      }
    }
  }
}

// The server's copy of the user's own message still turns the pending row into the sent
// one on every path, with no second row; the later acknowledgement changes nothing more.
TEST_F(ChatEngineIdentity, HonestEchoStillMergesIntoThePendingRow) {
  int n = 0;
  for (const Path path : kPaths) {
    SCOPED_TRACE(pathName(path));
    restart("echo" + std::to_string(n++));
    const std::string id = engine->sendText("g_1", 2, "mine");
    const SentFrame send = transport.last(v1::CMD_SEND_MSG);
    listener.changed.clear();

    const HistoryImport imported = deliver(path, "g_1", {textMessage("g_1", 12, "mine", "u1", id)});

    ASSERT_EQ(rows("g_1").size(), 1u);
    StoredMessage row = rows("g_1")[0];
    EXPECT_EQ(row.clientMsgId, id);
    EXPECT_EQ(row.senderId, "u1");
    EXPECT_EQ(row.seq, 12u);
    EXPECT_EQ(row.status, kMessageStored);
    EXPECT_TRUE(store->pendingMessages().empty());
    EXPECT_TRUE(announced("g_1"));
    if (path == Path::history) {
      EXPECT_EQ(imported.count, 1u);
    } else {
      EXPECT_EQ(ackedSeq("g_1"), std::optional<uint64_t>(12));
    }
    respond(send, 0, ackPayload(12, 1700000000012LL));
    ASSERT_EQ(rows("g_1").size(), 1u);
    EXPECT_EQ(rows("g_1")[0].seq, 12u);
    EXPECT_EQ(rows("g_1")[0].status, kMessageStored);
  }
}

// In one frame: an honest message, a reuse of the own pending message's client id and the
// echo of that message. All are stored as one after the other would be, acknowledged once
// per conversation and announced once.
TEST_F(ChatEngineIdentity, MixedFrameKeepsEachMessageWithItsSender) {
  restart("mixed");
  const std::string id = engine->sendText("g_1", 2, "mine");
  takeLog();
  engine->onFrame(pushFrame({textMessage("g_1", 20, "hello", "u2", "their-id"),
                             textMessage("g_1", 21, "forged", "u3", id),
                             textMessage("g_1", 22, "mine", "u1", id),
                             textMessage("g_1", 23, "forged too", "u3", "their-id")}));
  std::vector<std::string> seen;
  for (const StoredMessage& r : rows("g_1")) seen.push_back(std::to_string(r.seq) + "|" + r.senderId + "|" + r.text);
  EXPECT_EQ(seen, (std::vector<std::string>{"20|u2|hello", "21|u3|forged", "22|u1|mine", "23|u3|forged too"}));
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"send:PUSH_ACK", "changed:g_1"}));
  EXPECT_EQ(ackedSeq("g_1"), std::optional<uint64_t>(23));
}

}  // namespace
}  // namespace pellumo::testing
