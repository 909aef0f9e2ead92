/*
 * Drives the writes of MessageStore against real SQLite files and checks the rows, tombstones,
 * floors, error texts and search results they leave. Most tests write through store_ and read back
 * over raw_, a second connection that sees committed data only, so a passing check also shows that
 * the write was committed. The same few rules recur: a row is identified by conversation, client
 * id and sender, or by seq where it has no client id; a later copy merges into that row; cleared
 * or deleted seqs are refused. The last part stores the same messages one by one and through
 * upsertAll in two separate files and requires equal results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "core/store/message_store.h"
#include "tests/core/store/store_test_support.h"

namespace pellumo {
namespace {

using testing_store::freshDir;
using testing_store::pendingMessage;
using testing_store::RawDb;
using testing_store::serverMessage;

// SQLite's text for SQLITE_DONE. It follows the store's own prefix when an update ran to its end
// but matched no row, so such a false result reads differently from a real SQL error such as a
// broken UNIQUE constraint.
constexpr const char* kSuccessTail = "：no more rows available";

// Keeps two connections on one file: store_ is under test, raw_ looks at the tables directly and
// in a few tests writes what the store itself is not asked to.
class MessageStoreWrites : public ::testing::Test {
 protected:
  // A failed ASSERT here leaves raw_ null, but gtest then skips the test body, so the tests use
  // raw_ without checking it.
  void SetUp() override {
    path_ = freshDir() + "/pellumo.db";
    ASSERT_TRUE(store_.open(path_)) << store_.lastError();
    raw_ = std::make_unique<RawDb>(path_);
  }

  // "id|seq|status|fail_code|body|text|recalled|edited|recalled_by" of every row of a client id.
  std::vector<std::string> rowsOf(const std::string& conv, const std::string& cid) {
    // quote() keeps a NULL body apart from an empty one (NULL against X'') and shows other bodies
    // in hex. Both ids go into the SQL text as they are, so pass ids without a single quote.
    // Ordering by id puts the oldest row at [0], which several tests rely on when two senders
    // share a client id.
    return raw_->rows("SELECT id, seq, status, fail_code, quote(body), text, recalled, edited, "
                      "recalled_by FROM messages WHERE conv_id = '" + conv +
                      "' AND client_msg_id = '" + cid + "' ORDER BY id");
  }
  // The default condition "1" is true for every row, so count() gives the size of the whole table.
  int64_t count(const std::string& where = "1") {
    return raw_->integer("SELECT count(*) FROM messages WHERE " + where);
  }

  std::string path_;
  MessageStore store_;
  // Declared after store_, so it is destroyed first and the second connection is gone before the
  // store goes.
  std::unique_ptr<RawDb> raw_;
};

// Seq 0 marks a row the server has not numbered yet. The expected row reads id 1, seq 0, status 0
// (pending), fail code 0.
TEST_F(MessageStoreWrites, PendingRowIsStoredWithSeqZeroAndEmptyBlob) {
  auto m = pendingMessage("c", "m1", "hi");
  // An empty body has to arrive as a zero-length blob, X'', because NULL is what recall() leaves
  // behind.
  m.body.clear();
  ASSERT_TRUE(store_.insertPending(m));
  EXPECT_EQ(rowsOf("c", "m1"), (std::vector<std::string>{"1|0|0|0|X''|hi|0|0|"}));
  EXPECT_EQ(raw_->text("SELECT sender_id || '/' || type || '/' || send_time_ms FROM messages"),
            "u_me/1/1000");
}

// Both messages come from the same sender, so conversation, client id and sender all coincide and
// the second insert breaks the UNIQUE constraint instead of replacing the first row.
TEST_F(MessageStoreWrites, SecondPendingWithSameIdFails) {
  ASSERT_TRUE(store_.insertPending(pendingMessage("c", "m1", "a")));
  EXPECT_FALSE(store_.insertPending(pendingMessage("c", "m1", "b")));
  EXPECT_EQ(store_.lastError(),
            "保存待发消息失败：UNIQUE constraint failed: messages.conv_id, messages.client_msg_id, "
            "messages.sender_id");
  // The same client id in another conversation is another message.
  EXPECT_TRUE(store_.insertPending(pendingMessage("d", "m1", "b")));
}

// Walks one row through its states, shown in the third column: 0 pending, 2 failed, 1 stored. The
// calls differ when no row is in the right state: markFailed and markRetry still return true,
// while deleteUnsentFailed and updatePendingBody return false.
TEST_F(MessageStoreWrites, SendStateTransitions) {
  ASSERT_TRUE(store_.insertPending(pendingMessage("c", "m1", "a")));
  // markRetry on a pending row changes nothing and succeeds.
  EXPECT_TRUE(store_.markRetry("c", "m1"));
  EXPECT_TRUE(store_.markFailed("c", "m1", -7));
  EXPECT_EQ(rowsOf("c", "m1")[0], "1|0|2|-7|X'626F64793A61'|a|0|0|");
  // markFailed on a failed row leaves its code.
  EXPECT_TRUE(store_.markFailed("c", "m1", 3));
  EXPECT_EQ(rowsOf("c", "m1")[0], "1|0|2|-7|X'626F64793A61'|a|0|0|");
  // Back to pending also resets the fail code, from -7 to 0.
  EXPECT_TRUE(store_.markRetry("c", "m1"));
  EXPECT_EQ(rowsOf("c", "m1")[0], "1|0|0|0|X'626F64793A61'|a|0|0|");
  // deleteUnsentFailed only removes failed rows.
  EXPECT_FALSE(store_.deleteUnsentFailed("c", "m1"));
  EXPECT_EQ(count(), 1);
  ASSERT_TRUE(store_.markFailed("c", "m1", 9));
  // Replacing the body of a failed row makes it pending again as well: status 2 and code 9 become
  // 0 and 0. 6E6577 is the hex of "new"; the text column keeps "a", since only the body is passed.
  EXPECT_TRUE(store_.updatePendingBody("c", "m1", "new"));
  EXPECT_EQ(rowsOf("c", "m1")[0], "1|0|0|0|X'6E6577'|a|0|0|");
  ASSERT_TRUE(store_.markFailed("c", "m1", 9));
  // The row is in the failed state here, so an acknowledgement that arrives after a failure still
  // wins: seq 42, status 1, code 0.
  EXPECT_TRUE(store_.markSent("c", "m1", 42, 5555));
  EXPECT_EQ(rowsOf("c", "m1")[0], "1|42|1|0|X'6E6577'|a|0|0|");
  // Stored rows are neither failed, retried nor given a new pending body.
  EXPECT_TRUE(store_.markFailed("c", "m1", 1));
  EXPECT_FALSE(store_.updatePendingBody("c", "m1", "x"));
  EXPECT_EQ(store_.lastError(), std::string("更新待发消息失败") + kSuccessTail);
  EXPECT_EQ(rowsOf("c", "m1")[0], "1|42|1|0|X'6E6577'|a|0|0|");
}

TEST_F(MessageStoreWrites, DeleteUnsentFailedRemovesTheFailedRow) {
  ASSERT_TRUE(store_.insertPending(pendingMessage("c", "m1", "a")));
  ASSERT_TRUE(store_.markFailed("c", "m1", 5));
  // Gives lastError() a settled value before the deletes. The second delete finds nothing and
  // returns false, yet must leave that value alone, so callers can't take the error text as the
  // reason.
  store_.setMeta("k", "v");
  const std::string before = store_.lastError();
  EXPECT_TRUE(store_.deleteUnsentFailed("c", "m1"));
  EXPECT_EQ(count(), 0);
  EXPECT_FALSE(store_.deleteUnsentFailed("c", "m1"));
  EXPECT_EQ(store_.lastError(), before);
}

// Unlike markFailed, markSent reports a missing row, both by its result and by an error text.
TEST_F(MessageStoreWrites, MarkSentWithoutRowReportsSuccessMessage) {
  EXPECT_FALSE(store_.markSent("c", "nope", 1, 1));
  EXPECT_EQ(store_.lastError(), std::string("更新发送状态失败") + kSuccessTail);
}

// The echo merges because conversation, client id and sender all match. The row keeps id 1 and its
// own type 2, takes seq 9 and time 4242 from the server, and loses the failed status together with
// code 77.
TEST_F(MessageStoreWrites, ServerCopyOfOwnPendingMessageTakesItsRow) {
  auto own = pendingMessage("c", "m1", "hello");
  // The two types differ (2 here, 5 in the copy) so that the check on the merged row can tell
  // which side was kept.
  own.type = 2;
  ASSERT_TRUE(store_.insertPending(own));
  ASSERT_TRUE(store_.markFailed("c", "m1", 77));
  auto copy = serverMessage("c", 9, "m1", "hello", 4242);
  copy.senderId = "u_me";  // the server's echo of the own message
  copy.type = 5;
  ASSERT_TRUE(store_.upsert(copy));
  EXPECT_EQ(rowsOf("c", "m1"), (std::vector<std::string>{
                                   "1|9|1|0|X'626F64793A68656C6C6F'|hello|0|0|"}));
  auto row = store_.message("c", 9);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->senderId, "u_me");
  EXPECT_EQ(row->type, 2);
  EXPECT_EQ(row->sendTimeMs, 4242);
  EXPECT_EQ(row->status, kMessageStored);
}

// Client ids travel to every member: a copy that reuses the client id of a row from another
// sender never changes that row, whatever it carries, and is kept as a message of its own.
TEST_F(MessageStoreWrites, CopyFromAnotherSenderNeverRewritesTheStoredRow) {
  // One starting state of the row the copy collides with. An ASSERT inside make returns from that
  // lambda only; the check for exactly one row before the copy is what stops the test then.
  struct Stored {
    const char* name;
    std::function<void(MessageStore&)> make;  // stores the row of client id "m" in "c"
  };
  const auto pending = [](MessageStore& s) { ASSERT_TRUE(s.insertPending(pendingMessage("c", "m", "mine"))); };
  const Stored stored[] = {
      {"own pending", pending},
      {"own failed", [&](MessageStore& s) { pending(s); ASSERT_TRUE(s.markFailed("c", "m", 5)); }},
      {"own sent", [&](MessageStore& s) { pending(s); ASSERT_TRUE(s.markSent("c", "m", 3, 2000)); }},
      {"another member's", [](MessageStore& s) { ASSERT_TRUE(s.upsert(serverMessage("c", 3, "m", "theirs"))); }},
      {"recalled", [](MessageStore& s) {
         ASSERT_TRUE(s.upsert(serverMessage("c", 3, "m", "theirs")));
         ASSERT_TRUE(s.recall("c", 3, "u_peer"));
       }},
  };
  // What the colliding copy claims about itself. Recalled and edited are tried because those flags
  // change how a copy merges when it does belong to the row.
  struct Copy {
    const char* name;
    bool recalled;
    bool edited;
  };
  const Copy copies[] = {{"plain", false, false}, {"edited", false, true}, {"recalled", true, false}};
  const std::string dir = freshDir();
  int n = 0;
  for (const Stored& row : stored) {
    for (const bool grouped : {false, true}) {
      for (const Copy& copy : copies) {
        SCOPED_TRACE(std::string(row.name) + ", " + copy.name + (grouped ? ", grouped" : ""));
        // Five starting states, stored singly or grouped, with three kinds of copy make 30
        // combinations. Each gets a file of its own, so ids and the search index start from
        // nothing.
        const std::string path = dir + "/f" + std::to_string(n++) + ".db";
        MessageStore store;
        ASSERT_TRUE(store.open(path));
        row.make(store);
        RawDb raw(path);
        // Takes every column, so a change to any field of the first row shows up in the
        // comparison.
        const std::string all = "SELECT * FROM messages ORDER BY id";
        const std::vector<std::string> before = raw.rows(all);
        ASSERT_EQ(before.size(), 1u);

        // Seq 40 is used by none of the starting rows, so message("c", 40) can only find the copy.
        StoredMessage forged = serverMessage("c", 40, "m", "forged words", 9000);
        forged.senderId = "u_evil";
        forged.recalled = copy.recalled;
        forged.recalledBy = copy.recalled ? "u_evil" : "";
        forged.edited = copy.edited;
        if (grouped) {
          // The same copy twice in one call: the second merges into the row the first made, so
          // both report true and the table still holds two rows, not three.
          EXPECT_EQ(store.upsertAll({forged, forged}), (std::vector<bool>{true, true}));
        } else {
          EXPECT_TRUE(store.upsert(forged)) << store.lastError();
        }
        std::vector<std::string> after = raw.rows(all);
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[0], before[0]);
        const std::optional<StoredMessage> kept = store.message("c", 40);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->senderId, "u_evil");
        // A copy that arrives already recalled is stored without its text, and so the search must
        // not find it either.
        EXPECT_EQ(kept->text, copy.recalled ? "" : "forged words");
        EXPECT_EQ(store.search("forged", 10).size(), copy.recalled ? 0u : 1u);
        // This insert stores no row: it is the full-text index's own check command, and the
        // statement fails if the index is found to be inconsistent.
        raw.exec("INSERT INTO messages_fts (messages_fts) VALUES ('integrity-check')");
      }
    }
  }
}

// The acknowledgement and the other writes addressed by client id reach the own row only.
TEST_F(MessageStoreWrites, ClientIdWritesLeaveAnotherSendersRowAlone) {
  // None of the calls below takes a sender, although two rows share conversation "c" and client id
  // "m1". The own row has id 1 and is therefore rowsOf()[0].
  ASSERT_TRUE(store_.insertPending(pendingMessage("c", "m1", "mine")));
  auto forged = serverMessage("c", 7, "m1", "forged");
  forged.senderId = "u_evil";
  ASSERT_TRUE(store_.upsert(forged));
  const std::string theirs = "SELECT * FROM messages WHERE sender_id = 'u_evil'";
  const std::vector<std::string> before = raw_->rows(theirs);

  EXPECT_TRUE(store_.markFailed("c", "m1", 4));
  EXPECT_TRUE(store_.updatePendingBody("c", "m1", "new body"));
  // Needed a second time because updatePendingBody put the row back to pending; without it
  // markRetry would have nothing to change.
  EXPECT_TRUE(store_.markFailed("c", "m1", 4));
  EXPECT_TRUE(store_.markRetry("c", "m1"));
  EXPECT_TRUE(store_.markSent("c", "m1", 9, 5555));
  EXPECT_EQ(rowsOf("c", "m1")[0], "1|9|1|0|X'6E657720626F6479'|mine|0|0|");
  // Again for the same seq, as when the server's echo came first: still the own row.
  EXPECT_TRUE(store_.markSent("c", "m1", 9, 5556));
  // A different seq for a stored row finds no row to change.
  EXPECT_FALSE(store_.markSent("c", "m1", 10, 5557));
  EXPECT_EQ(store_.lastError(), std::string("更新发送状态失败") + kSuccessTail);
  // False because the own row is stored by now, not failed; the other sender's row must not be
  // taken in its place.
  EXPECT_FALSE(store_.deleteUnsentFailed("c", "m1"));
  EXPECT_EQ(raw_->rows(theirs), before);
  EXPECT_EQ(count(), 2);
  // The honest copy of the own message still merges into the own row.
  auto echo = serverMessage("c", 9, "m1", "mine", 5556);
  // With the sender set to the own one, the echo matches the own row, and the count stays at 2.
  echo.senderId = "u_me";
  ASSERT_TRUE(store_.upsert(echo));
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(store_.message("c", 9)->senderId, "u_me");
}

// Without a client id the seq is the identity; a copy of that seq from another sender is
// still not the same message.
TEST_F(MessageStoreWrites, SeqCopyFromAnotherSenderIsKeptApart) {
  auto notice = serverMessage("c", 10, "", "server notice");
  ASSERT_TRUE(store_.upsert(notice));
  auto other = serverMessage("c", 10, "", "other notice");
  other.senderId = "u_evil";
  ASSERT_TRUE(store_.upsert(other));
  // The sender is unchanged, so this third copy merges into row 1 although row 2 has the same seq.
  // Seq alone is thus not unique within a conversation.
  notice.text = "server notice again";
  ASSERT_TRUE(store_.upsert(notice));
  EXPECT_EQ(raw_->rows("SELECT id, seq, sender_id, text FROM messages ORDER BY id"),
            (std::vector<std::string>{"1|10|u_peer|server notice again", "2|10|u_evil|other notice"}));
}

// The merge rules of a later copy over the stored row, as a table of cases.
TEST_F(MessageStoreWrites, UpsertMergeRules) {
  // The fields of a copy that the merge rules look at. Client id, seq and sender are the same for
  // both copies of a case, so the second one meets the first one's row.
  struct Copy {
    const char* body;
    bool recalled;
    bool edited;
    const char* recaller;
  };
  // Two copies stored in order, and the single row they must end up as.
  struct Case {
    const char* name;
    Copy first;
    Copy second;
    const char* expected;  // quote(body)|text|recalled|edited|recalled_by
  };
  // A recall sticks and empties body and text; an edit gives way only to another edit or to a
  // recall. For the last case: "a" edited, then a recalled copy from u4, gives X'' and no text,
  // recalled 1, and edited still 1. A copy merged as recalled leaves an empty blob, where recall()
  // leaves NULL.
  const Case cases[] = {
      {"plain copy replaces", {"a", false, false, ""}, {"b", false, false, ""}, "X'62'|b|0|0|"},
      {"unrecalled copy after recall", {"a", true, false, "u1"}, {"b", false, false, ""},
       "X''||1|0|u1"},
      {"unedited copy after edit", {"a", false, true, ""}, {"b", false, false, ""},
       "X'61'|a|0|1|"},
      {"edited copy after edit", {"a", false, true, ""}, {"b", false, true, ""}, "X'62'|b|0|1|"},
      {"recall without recaller keeps it", {"a", true, false, "u1"}, {"b", true, false, ""},
       "X''||1|0|u1"},
      {"recall with other recaller replaces", {"a", true, false, "u1"}, {"b", true, false, "u2"},
       "X''||1|0|u2"},
      {"recalled copy clears", {"a", false, false, ""}, {"b", true, false, "u3"},
       "X''||1|0|u3"},
      {"recalled copy clears an edited row", {"a", false, true, ""}, {"b", true, false, "u4"},
       "X''||1|1|u4"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases all use seq 7 and client id "m", so a conversation per case keeps them from
    // merging with one another.
    const std::string conv = "conv" + std::to_string(n++);
    for (const Copy* copy : {&c.first, &c.second}) {
      StoredMessage m = serverMessage(conv, 7, "m", copy->body);
      // Sets the body to the bare letter, so the expected value can name its hex directly: "b" is
      // X'62'.
      m.body = copy->body;
      m.recalled = copy->recalled;
      m.edited = copy->edited;
      m.recalledBy = copy->recaller;
      ASSERT_TRUE(store_.upsert(m)) << store_.lastError();
    }
    // Expecting a list of exactly one row also proves that the second copy did not add another.
    EXPECT_EQ(raw_->rows("SELECT quote(body), text, recalled, edited, recalled_by FROM messages "
                         "WHERE conv_id = '" + conv + "'"),
              (std::vector<std::string>{c.expected}));
  }
  // Every text assignment re-indexed the row: the index holds only current texts.
  raw_->exec("INSERT INTO messages_fts (messages_fts) VALUES ('integrity-check')");
}

// Rows without a client message id never merge with one another; a second copy of the
// same server message (same seq) still merges into its row.
TEST_F(MessageStoreWrites, RowsWithoutClientIdAreNeverMergedTogether) {
  // op1 and op2 agree in sender, type and empty client id and differ only in seq, so matching on
  // the empty client id would fold them into one row.
  auto op1 = serverMessage("c", 10, "", "");
  op1.type = 98;
  auto op2 = serverMessage("c", 11, "", "");
  op2.type = 98;
  auto plain = serverMessage("c", 12, "", "server notice");
  plain.type = 99;
  ASSERT_TRUE(store_.upsert(op1));
  ASSERT_TRUE(store_.upsert(op2));
  ASSERT_TRUE(store_.upsert(plain));
  EXPECT_EQ(raw_->rows("SELECT seq, type, text FROM messages ORDER BY id"),
            (std::vector<std::string>{"10|98|", "11|98|", "12|99|server notice"}));

  // A repeated copy of seq 12 merges by the usual rules instead of adding a row.
  auto again = serverMessage("c", 12, "", "server notice, edited");
  // Marked as edited, the copy replaces the text and sets the flag in row 3, as the usual merge
  // rules have it.
  again.edited = true;
  ASSERT_TRUE(store_.upsert(again));
  EXPECT_EQ(raw_->rows("SELECT id, seq, text, edited FROM messages ORDER BY id"),
            (std::vector<std::string>{"1|10||0", "2|11||0", "3|12|server notice, edited|1"}));
  // Another conversation's message with the same seq is its own row.
  ASSERT_TRUE(store_.upsert(serverMessage("d", 12, "", "other")));
  EXPECT_EQ(count(), 4);
  // Writes addressed by client id never touch rows that have none.
  EXPECT_FALSE(store_.markSent("c", "", 99, 1));
  EXPECT_TRUE(store_.markFailed("c", "", 1));
  EXPECT_FALSE(store_.deleteUnsentFailed("c", ""));
  EXPECT_EQ(raw_->rows("SELECT seq, status FROM messages WHERE conv_id = 'c' ORDER BY id"),
            (std::vector<std::string>{"10|1", "11|1", "12|1"}));
}

TEST_F(MessageStoreWrites, SuppressedSeqsAreNotStored) {
  // The boundary is inclusive: seqs 1 and 10 fall under the clear and 11 does not, while 15 is
  // held back by its own tombstone.
  ASSERT_TRUE(store_.clearUpTo("c", 10));
  ASSERT_TRUE(store_.deleteSeqs("c", {15}));
  store_.setMeta("marker", "x");
  ASSERT_TRUE(store_.setMeta("marker", "y"));
  // A suppressed message makes upsert return false without setting an error, so the text from
  // before the loop must still stand after it.
  const std::string before = store_.lastError();
  for (uint64_t seq : {1u, 10u, 15u}) {
    EXPECT_TRUE(store_.isSuppressed("c", seq)) << seq;
    EXPECT_FALSE(store_.upsert(serverMessage("c", seq, "m" + std::to_string(seq), "x")));
  }
  EXPECT_EQ(store_.lastError(), before);
  EXPECT_FALSE(store_.isSuppressed("c", 11));
  EXPECT_FALSE(store_.isSuppressed("other", 1));
  EXPECT_TRUE(store_.upsert(serverMessage("c", 11, "m11", "x")));
  EXPECT_EQ(count(), 1);
}

// recall() keeps the first recaller it is given: an empty one leaves the field open, "u_a" fills
// it, and "u_b" and "" change nothing. This differs from upsert, where a recalled copy with
// another recaller replaces the stored one.
TEST_F(MessageStoreWrites, RecallClearsBodyAndKeepsFirstRecaller) {
  ASSERT_TRUE(store_.upsert(serverMessage("c", 1, "m1", "secret")));
  ASSERT_TRUE(store_.upsert(serverMessage("c", 2, "m2", "other")));
  EXPECT_TRUE(store_.recall("c", 1, ""));
  EXPECT_EQ(rowsOf("c", "m1")[0], "1|1|1|0|NULL||1|0|");
  EXPECT_TRUE(store_.recall("c", 1, "u_a"));
  EXPECT_TRUE(store_.recall("c", 1, "u_b"));
  EXPECT_TRUE(store_.recall("c", 1, ""));
  EXPECT_EQ(rowsOf("c", "m1")[0], "1|1|1|0|NULL||1|0|u_a");
  EXPECT_TRUE(store_.search("secret", 10).empty());
  // Recalling a seq that has no row counts as success.
  EXPECT_TRUE(store_.recall("c", 99, "u_a"));
  // A recalled message is never edited.
  EXPECT_TRUE(store_.edit("c", 1, "new", "new text"));
  EXPECT_EQ(rowsOf("c", "m1")[0], "1|1|1|0|NULL||1|0|u_a");
  EXPECT_TRUE(store_.edit("c", 2, "nb", "edited text"));
  EXPECT_EQ(rowsOf("c", "m2")[0], "2|2|1|0|X'6E62'|edited text|0|1|");
  EXPECT_EQ(store_.search("edited", 10).size(), 1u);
  // The old word has to leave the index with the edit, or a search would find a message that no
  // longer contains it.
  EXPECT_TRUE(store_.search("other", 10).empty());
}

TEST_F(MessageStoreWrites, DeleteSeqsWritesTombstonesEvenForUnknownSeqs) {
  ASSERT_TRUE(store_.upsert(serverMessage("c", 1, "m1", "a")));
  ASSERT_TRUE(store_.upsert(serverMessage("c", 2, "m2", "b")));
  // An empty list is valid and succeeds without doing anything.
  EXPECT_TRUE(store_.deleteSeqs("c", {}));
  EXPECT_TRUE(store_.deleteSeqs("c", {1, 5}));
  // Seq 5 already has a tombstone from the call before; dropping it again is no error and adds no
  // second entry.
  EXPECT_TRUE(store_.dropSeqs("c", {5, 6}));
  EXPECT_EQ(raw_->rows("SELECT seq FROM messages"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(raw_->rows("SELECT seq FROM dropped ORDER BY seq"),
            (std::vector<std::string>{"1", "5", "6"}));
  EXPECT_FALSE(store_.upsert(serverMessage("c", 5, "m5", "late")));
  // The highest seq counts tombstones too: the only stored row has seq 2, but 6 was dropped, so
  // the answer is 6.
  EXPECT_EQ(store_.maxSeqByConversation().at("c"), 6u);
}

TEST_F(MessageStoreWrites, ClearUpToKeepsUnsentRowsAndNeverLowersTheBoundary) {
  // A pending row has seq 0, which lies below any boundary, so clearing has to leave it out
  // explicitly or unsent messages would be lost.
  ASSERT_TRUE(store_.insertPending(pendingMessage("c", "p1", "pending")));
  for (uint64_t s = 1; s <= 6; ++s) {
    ASSERT_TRUE(store_.upsert(serverMessage("c", s, "m" + std::to_string(s), "x")));
  }
  // Tombstones below, at and above the coming boundary of 8. Those for 3 and 8 go, since the
  // boundary now covers them; 12 must stay or that seq could be stored again.
  ASSERT_TRUE(store_.deleteSeqs("c", {3, 8, 12}));
  EXPECT_TRUE(store_.clearUpTo("c", 8));
  EXPECT_EQ(raw_->rows("SELECT seq, client_msg_id FROM messages ORDER BY id"),
            (std::vector<std::string>{"0|p1"}));
  EXPECT_EQ(raw_->rows("SELECT seq FROM dropped"), (std::vector<std::string>{"12"}));
  // A lower boundary is accepted but has no effect; were 8 lowered to 4, messages 5 to 8 could
  // come back.
  EXPECT_TRUE(store_.clearUpTo("c", 4));
  EXPECT_EQ(raw_->text("SELECT clear_seq FROM conv_bounds WHERE conv_id = 'c'"), "8");
}

TEST_F(MessageStoreWrites, WipeKeepsUnsentRowsAndRemembersFloors) {
  ASSERT_TRUE(store_.insertPending(pendingMessage("a", "p1", "pending")));
  ASSERT_TRUE(store_.upsert(serverMessage("a", 4, "m4", "x")));
  ASSERT_TRUE(store_.upsert(serverMessage("b", 9, "m9", "y")));
  ASSERT_TRUE(store_.saveDraft("a", "draft", 1));
  ASSERT_TRUE(store_.clearUpTo("z", 2));
  // A floor above the highest stored seq of "b", which is 9. The wipe must keep 20 rather than
  // lower it to 9, while "a" has no floor yet and gets its highest seq, 4.
  raw_->exec("INSERT INTO sync_floor VALUES ('b', 20)");
  // The wipe appends to the list, so what the caller already had in it stays in front. "z" is not
  // added: it has a clear boundary but no messages.
  std::vector<std::string> ids = {"already"};
  EXPECT_TRUE(store_.wipeLocalHistory(&ids));
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], "already");
  EXPECT_EQ(std::vector<std::string>(ids.begin() + 1, ids.end()),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(raw_->rows("SELECT conv_id, seq FROM messages"), (std::vector<std::string>{"a|0"}));
  EXPECT_EQ(raw_->rows("SELECT conv_id, seq FROM sync_floor ORDER BY conv_id"),
            (std::vector<std::string>{"a|4", "b|20"}));
  EXPECT_EQ(store_.draft("a"), "draft");
  // With the server messages gone, the highest seqs come from the floors for "a" and "b" and from
  // the clear boundary for "z".
  EXPECT_EQ(store_.maxSeqByConversation(),
            (std::map<std::string, uint64_t>{{"a", 4}, {"b", 20}, {"z", 2}}));
  // The list is optional, and a wipe that finds no server messages left still succeeds.
  EXPECT_TRUE(store_.wipeLocalHistory(nullptr));
  raw_->exec("INSERT INTO messages_fts (messages_fts) VALUES ('integrity-check')");
}

// A failing insert in the middle fails alone: the writes before and after it still commit together
// when the outer scope ends.
TEST_F(MessageStoreWrites, BatchCommitsOnceAndKeepsEveryResult) {
  store_.setMeta("before", "1");
  {
    MessageStore::BatchScope batch(&store_);
    EXPECT_TRUE(store_.upsert(serverMessage("c", 1, "m1", "one")));
    EXPECT_TRUE(store_.upsert(serverMessage("c", 2, "", "two")));
    auto dup = pendingMessage("c", "m1", "dup");
    // The sender is part of the row's identity. With the default own sender this insert would be a
    // separate message and would not fail.
    dup.senderId = "u_peer";  // the sender of the row just stored
    EXPECT_FALSE(store_.insertPending(dup));
    EXPECT_EQ(store_.lastError().rfind("保存待发消息失败：UNIQUE constraint failed", 0), 0u);
    // Multi-statement operations nest inside the batch.
    EXPECT_TRUE(store_.deleteSeqs("c", {2}));
    EXPECT_TRUE(store_.clearUpTo("d", 5));
    {
      // Ending the inner scope must not commit; the count of 0 over the other connection just
      // after it shows that the outer batch is still open.
      MessageStore::BatchScope inner(&store_);
      EXPECT_TRUE(store_.setMeta("sync_cursor", "x"));
    }
    // Nothing is visible to another connection before the batch ends.
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(store_.message("c", 1)->text, "one");
    // Refused because of the tombstone written earlier in this same batch, so suppression also
    // sees uncommitted deletes.
    EXPECT_FALSE(store_.upsert(serverMessage("c", 2, "", "two again")));
  }
  EXPECT_EQ(raw_->rows("SELECT seq, text FROM messages"), (std::vector<std::string>{"1|one"}));
  EXPECT_EQ(raw_->text("SELECT value FROM meta WHERE key = 'sync_cursor'"), "x");
  EXPECT_EQ(raw_->text("SELECT clear_seq FROM conv_bounds"), "5");
  EXPECT_TRUE(store_.endBatch());  // unmatched end is harmless
}

// A wipe must succeed while a batch is open. The floor of 5 comes from a row written in that same
// batch, so the wipe takes uncommitted messages into account, not just seq 4.
TEST_F(MessageStoreWrites, WipeInsideBatchCompactsAfterCommit) {
  ASSERT_TRUE(store_.upsert(serverMessage("a", 4, "m4", "x")));
  ASSERT_TRUE(store_.beginBatch());
  EXPECT_TRUE(store_.upsert(serverMessage("a", 5, "m5", "y")));
  EXPECT_TRUE(store_.wipeLocalHistory(nullptr));
  EXPECT_TRUE(store_.endBatch());
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(raw_->text("SELECT seq FROM sync_floor WHERE conv_id = 'a'"), "5");
}


// ---- storing many incoming messages at once ----

// What both ways of storing must agree on: every row with its id, the tombstones, the
// search index and the last error.
struct StoreState {
  std::vector<std::string> rows;
  std::string lastError;
  // One entry per hit, as "term:conversation/seq", in the order the search returned them.
  std::vector<std::string> found;

  // Compares the vectors element by element, so a different row id or a different order of hits
  // counts as a difference.
  bool operator==(const StoreState&) const = default;
};

StoreState stateOf(MessageStore& store, const std::string& path) {
  RawDb raw(path);
  StoreState state;
  state.rows = raw.rows(
      "SELECT id, conv_id, seq, client_msg_id, sender_id, type, send_time_ms, quote(body), text, "
      "status, recalled, edited, recalled_by, fail_code FROM messages ORDER BY id");
  raw.exec("INSERT INTO messages_fts (messages_fts) VALUES ('integrity-check')");
  // Read before the searches below, so that nothing they do to the store's error text can enter
  // the comparison.
  state.lastError = store.lastError();
  for (const char* term : {"words", "again", "notice", "secret", "pending", "日本語"}) {
    for (const StoredMessage& m : store.search(term, 50)) {
      state.found.push_back(std::string(term) + ":" + m.convId + "/" + std::to_string(m.seq));
    }
  }
  return state;
}

// Rows that exercise every merge rule, suppression, rows without a client id and repeats of
// one client id inside the same call.
std::vector<StoredMessage> mixedIncoming() {
  // The order matters: some rows merge into rows made earlier in the same list, as seq 24 does
  // into seq 23, and the edited copy of seq 4 comes after an unedited one that must change
  // nothing.
  std::vector<StoredMessage> rows;
  auto echo = serverMessage("c", 20, "p1", "pending text", 2000);
  echo.senderId = "u_me";
  rows.push_back(echo);                                                  // own pending row
  auto forged = serverMessage("c", 26, "p1", "forged words");
  forged.senderId = "u_evil";
  rows.push_back(forged);                                                // a row of its own
  rows.push_back(serverMessage("c", 3, "r3", "back again"));           // recalled stays
  rows.push_back(serverMessage("c", 4, "e4", "original"));             // edit stays
  rows.push_back(serverMessage("c", 21, "n21", "fresh words"));
  rows.push_back(serverMessage("z", 5, "z5", "below the clear"));      // suppressed
  rows.push_back(serverMessage("c", 9, "t9", "tombstoned"));           // suppressed
  rows.push_back(serverMessage("c", 12, "", "notice again"));          // merges by seq
  rows.push_back(serverMessage("c", 22, "n22", "more words"));
  rows.push_back(serverMessage("c", 23, "dup", "first words"));
  rows.push_back(serverMessage("c", 24, "dup", "second words"));       // merges into the first
  auto recalled = serverMessage("c", 25, "rc", "secret");
  recalled.recalled = true;
  recalled.recalledBy = "u8";
  rows.push_back(recalled);
  auto edited = serverMessage("c", 4, "e4", "edited again");
  edited.edited = true;
  rows.push_back(edited);                                                // newer edit wins
  rows.push_back(serverMessage("c", 0, "", "zero notice"));
  rows.push_back(serverMessage("c", 30, "", "new notice"));
  auto empty = serverMessage("c", 31, "n31", "");
  empty.body.clear();
  rows.push_back(empty);
  rows.push_back(serverMessage("d", 1, "d1", "другой текст 日本語"));
  auto reused = serverMessage("c", 27, "e4", "reused words");
  reused.senderId = "u_evil";
  reused.edited = true;
  rows.push_back(reused);                                                // a row of its own
  return rows;
}

// Sets up the rows that mixedIncoming() collides with, so its ids and seqs must stay in step with
// that list. It leaves four rows (p1, r3, e4 and the notice with seq 12), a clear boundary for "z"
// and a tombstone for seq 9.
void prepareMixed(MessageStore& store) {
  ASSERT_TRUE(store.insertPending(pendingMessage("c", "p1", "pending text")));
  ASSERT_TRUE(store.upsert(serverMessage("c", 3, "r3", "to be recalled")));
  ASSERT_TRUE(store.recall("c", 3, "u7"));
  ASSERT_TRUE(store.upsert(serverMessage("c", 4, "e4", "original")));
  ASSERT_TRUE(store.edit("c", 4, "edited body", "edited words"));
  ASSERT_TRUE(store.clearUpTo("z", 10));
  ASSERT_TRUE(store.deleteSeqs("c", {9}));
  ASSERT_TRUE(store.upsert(serverMessage("c", 12, "", "notice")));
}

TEST(MessageStoreUpsertAll, GivesTheRowsResultsAndIndexOfUpsertsOneByOne) {
  const std::string dir = freshDir();
  for (const bool batched : {false, true}) {
    SCOPED_TRACE(batched ? "inside a batch" : "on its own");
    const std::string tag = batched ? "batched" : "single";
    const std::string onePath = dir + "/one-" + tag + ".db";
    // Two stores with the same preparation, each on its own file, so that row ids can be compared
    // as well.
    const std::string allPath = dir + "/all-" + tag + ".db";
    MessageStore one;
    MessageStore all;
    ASSERT_TRUE(one.open(onePath));
    ASSERT_TRUE(all.open(allPath));
    prepareMixed(one);
    prepareMixed(all);
    const std::vector<StoredMessage> rows = mixedIncoming();

    std::vector<bool> oneByOne;
    {
      // Given nullptr, the scope has no store to hold a batch on, so in the first round each
      // upsert stands on its own.
      MessageStore::BatchScope batch(batched ? &one : nullptr);
      for (const StoredMessage& row : rows) oneByOne.push_back(one.upsert(row));
    }
    std::vector<bool> together;
    {
      MessageStore::BatchScope batch(batched ? &all : nullptr);
      together = all.upsertAll(rows);
    }

    EXPECT_EQ(together, oneByOne);
    EXPECT_EQ(std::count(together.begin(), together.end(), false), 2);  // the two suppressed
    const StoreState expected = stateOf(one, onePath);
    EXPECT_EQ(stateOf(all, allPath), expected);
    // Of the 18 incoming rows 2 are suppressed and 6 merge (seqs 20, 3, 4, 12, 24 and the later
    // edit of 4), which leaves 10 new ones beside the 4 prepared.
    EXPECT_EQ(expected.rows.size(), 14u);  // four stored before, ten new
    EXPECT_TRUE(all.upsertAll({}).empty());
  }
}

// A row that fails makes the grouped statement fail as a whole; every row then gets the
// result and error text that storing it on its own gives.
TEST(MessageStoreUpsertAll, FailingRowFailsAloneWithItsOwnError) {
  const std::string dir = freshDir();
  // ABORT undoes the failing statement and leaves the transaction open; ROLLBACK ends the whole
  // transaction, and the batch with it.
  for (const char* action : {"ABORT", "ROLLBACK"}) {
    SCOPED_TRACE(action);
    const std::string onePath = dir + "/one-" + action + ".db";
    const std::string allPath = dir + "/all-" + action + ".db";
    MessageStore one;
    MessageStore all;
    ASSERT_TRUE(one.open(onePath));
    ASSERT_TRUE(all.open(allPath));
    for (const std::string& path : {onePath, allPath}) {
      // Added over a connection of its own once both stores are open. It refuses only the text
      // "boom", the middle one of the three rows.
      RawDb(path).exec(std::string("CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN new.text = "
                                   "'boom' BEGIN SELECT RAISE(") + action + ", 'refused'); END");
    }
    const std::vector<StoredMessage> rows = {serverMessage("c", 1, "m1", "first"),
                                             serverMessage("c", 2, "m2", "boom"),
                                             serverMessage("c", 3, "m3", "third")};
    std::vector<bool> oneByOne;
    bool oneCommitted = false;
    {
      ASSERT_TRUE(one.beginBatch());
      for (const StoredMessage& row : rows) oneByOne.push_back(one.upsert(row));
      oneCommitted = one.endBatch();
    }
    const std::string oneError = one.lastError();
    ASSERT_TRUE(all.beginBatch());
    const std::vector<bool> together = all.upsertAll(rows);
    // Taken before endBatch, so it is the error upsertAll itself left; oneError above is taken
    // after its batch ended.
    const std::string allError = all.lastError();
    const bool allCommitted = all.endBatch();

    EXPECT_EQ(together, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(together, oneByOne);
    EXPECT_EQ(allError, "保存消息失败：refused");
    EXPECT_EQ(allCommitted, oneCommitted);
    // After ROLLBACK there is no transaction left to commit, so endBatch has to report false even
    // though rows were stored.
    EXPECT_EQ(allCommitted, std::string(action) == "ABORT");
    RawDb raw(allPath);
    // The two files and their error texts are compared only where the batch committed; otherwise
    // the grouped store's rows are checked against a fixed list.
    if (allCommitted) {
      EXPECT_EQ(raw.rows("SELECT seq FROM messages ORDER BY id"),
                RawDb(onePath).rows("SELECT seq FROM messages ORDER BY id"));
      EXPECT_EQ(oneError, allError);
    } else {
      // The refusal took the batch's transaction with it: what was stored after it stays,
      // and so does every row reported as stored.
      EXPECT_EQ(raw.rows("SELECT seq FROM messages ORDER BY id"), (std::vector<std::string>{"1", "3"}));
    }
  }
}

}  // namespace
}  // namespace pellumo
