// The unsent and failed rows of a file written before their index: listed in steps after the
// open, and found right at every moment meanwhile.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/store/message_store.h"
#include "core/store/store_statements.h"
#include "tests/core/store/store_test_support.h"
#include "tests/support/failing_writes.h"

namespace pellumo {
namespace {

using testing_store::freshDir;
using testing_store::pendingMessage;
using testing_store::RawDb;
using testing_store::serverMessage;

constexpr int kSentRows = 3000;
constexpr int64_t kStepRows = 700;

// A file as a build before the index left it: sent rows with own unsent and failed ones among
// them (p<i>, every 250th row, each fifth of them failed).
void writeEarlierFile(const std::string& path) {
  {
    MessageStore store;
    ASSERT_TRUE(store.open(path)) << store.lastError();
    for (int i = 1; i <= kSentRows; ++i) {
      ASSERT_TRUE(store.upsert(serverMessage("c", static_cast<uint64_t>(i), "m" + std::to_string(i), "sent")));
      if (i % 250 != 0) continue;
      const std::string id = "p" + std::to_string(i);
      ASSERT_TRUE(store.insertPending(pendingMessage("c", id, "own")));
      if (i % 1250 == 0) {
        ASSERT_TRUE(store.markFailed("c", id, 7));
      }
    }
  }
  RawDb db(path);
  db.exec("DROP INDEX idx_messages_unsent");
}

std::vector<std::string> pendingIds(const MessageStore& store) {
  std::vector<std::string> ids;
  for (const StoredMessage& m : store.pendingMessages()) ids.push_back(m.clientMsgId + ":" + std::to_string(m.status));
  return ids;
}

// What reading every row finds.
std::vector<std::string> unsentInTable(const std::string& path) {
  RawDb db(path);
  return db.rows("SELECT client_msg_id || ':' || status FROM messages NOT INDEXED WHERE status IN (0, 2) ORDER BY id");
}

void openInSteps(MessageStore& store, const std::string& path) {
  store.setSearchFillBudget(0);
  ASSERT_TRUE(store.open(path)) << store.lastError();
}

// Fills the list step by step, making the write `between(step)` before each step, and compares the
// unsent rows with the table's after every write and every step.
void fillComparing(MessageStore& store, const std::string& path, const std::function<void(int)>& between) {
  int result = 0;
  for (int step = 0; result == 0 && step < 100; ++step) {
    between(step);
    ASSERT_EQ(pendingIds(store), unsentInTable(path)) << "before step " << step;
    result = store.fillUnsentIndex(kStepRows);
    ASSERT_NE(result, -1) << store.lastError();
    ASSERT_EQ(pendingIds(store), unsentInTable(path)) << "after step " << step;
  }
  ASSERT_EQ(result, 1);
  EXPECT_EQ(store.meta("unsent_list_fill"), "");
}

TEST(MessageStoreUnsentList, AFilledFileListsItsUnsentRowsInStepsInsteadOfIndexingThemAtOpen) {
  const std::string path = freshDir() + "/pellumo.db";
  writeEarlierFile(path);
  MessageStore store;
  openInSteps(store, path);
  RawDb db(path);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_messages_unsent'"), 0);
  // The open lists the unsent rows through the conversation index (they have no seq yet); the
  // walk over every row follows in steps.
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM messages_unsent"), 12);
  EXPECT_NE(store.meta("unsent_list_fill"), "");
  EXPECT_EQ(db.integer("PRAGMA user_version"), MessageStore::kSchemaVersion);
  ASSERT_EQ(pendingIds(store).size(), 12u);
  EXPECT_EQ(pendingIds(store), unsentInTable(path));
  for (int id : {kSeedUnsentList, kPendingListed}) {
    for (const std::string& row : db.rows(std::string("EXPLAIN QUERY PLAN ") + statementSql(id))) {
      EXPECT_EQ(row.find("SCAN m"), std::string::npos) << row;
      EXPECT_EQ(row.find("SCAN messages"), std::string::npos) << row;
    }
  }

  // Every kind of write to the rows' status, to rows listed already and to rows not yet listed.
  int made = 0;
  fillComparing(store, path, [&](int step) {
    const std::string early = "p" + std::to_string(250 * (1 + step % 4));
    const std::string late = "p" + std::to_string(kSentRows - 250 * (step % 4));
    switch (step % 6) {
      case 0:
        ASSERT_TRUE(store.insertPending(pendingMessage("c", "new" + std::to_string(made++), "own")));
        break;
      case 1:
        ASSERT_TRUE(store.markFailed("c", early, 3));
        ASSERT_TRUE(store.markFailed("c", late, 3));
        break;
      case 2:
        ASSERT_TRUE(store.markRetry("c", early));
        ASSERT_TRUE(store.markRetry("c", "p1250"));
        break;
      case 3:
        ASSERT_TRUE(store.markSent("c", early, 5000 + static_cast<uint64_t>(step), 2000));
        ASSERT_TRUE(store.markSent("c", "new0", 6000 + static_cast<uint64_t>(step), 2000));
        break;
      case 4: {
        StoredMessage copy = pendingMessage("c", late, "own");
        copy.seq = 7000 + static_cast<uint64_t>(step);
        copy.status = kMessageStored;
        ASSERT_TRUE(store.upsert(copy));
        break;
      }
      default:
        ASSERT_TRUE(store.markFailed("c", "new" + std::to_string(made - 1), 4));
        ASSERT_TRUE(store.deleteUnsentFailed("c", "new" + std::to_string(made - 1)));
        break;
    }
  });
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM messages_unsent"),
            db.integer("SELECT COUNT(*) FROM messages NOT INDEXED WHERE status IN (0, 2)"));

  // Complete, the list serves the next opens, read through its own rows.
  MessageStore again;
  openInSteps(again, path);
  EXPECT_EQ(again.fillUnsentIndex(kStepRows), 1);
  EXPECT_EQ(pendingIds(again), unsentInTable(path));
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_messages_unsent'"), 0);
  for (const std::string& row : db.rows(std::string("EXPLAIN QUERY PLAN ") + statementSql(kPendingListed))) {
    EXPECT_EQ(row.find("SCAN m"), std::string::npos) << row;
    EXPECT_EQ(row.find("SCAN messages"), std::string::npos) << row;
  }
}

// Earlier builds know nothing of the list: SQLite keeps it through its triggers for their writes,
// and where a rebuild of the table took the triggers away, the list is made again.
TEST(MessageStoreUnsentList, WritesOfAnEarlierBuildInTheMiddleOfTheFillKeepItRight) {
  const struct {
    const char* what;
    const char* earlierBuild;
  } kCases[] = {
      {"writes",
       "INSERT INTO messages (conv_id, seq, client_msg_id, sender_id, status) VALUES ('c', 0, 'e1', 'u_me', 0);"
       "INSERT INTO messages (conv_id, seq, client_msg_id, sender_id, status) VALUES ('c', 0, 'e2', 'u_me', 2);"
       "UPDATE messages SET status = 1, seq = 9000 WHERE client_msg_id = 'p250';"
       "UPDATE messages SET status = 2 WHERE client_msg_id = 'p2750';"
       "DELETE FROM messages WHERE id = 10;"
       "INSERT INTO messages (id, conv_id, seq, client_msg_id, sender_id, status) VALUES (10, 'c', 0, 'e0', 'u_me', 2);"
       "DELETE FROM messages WHERE client_msg_id = 'p1250';"},
      {"triggers gone",
       "DROP TRIGGER messages_unsent_ai; DROP TRIGGER messages_unsent_au; DROP TRIGGER messages_unsent_ad;"
       "INSERT INTO messages (conv_id, seq, client_msg_id, sender_id, status) VALUES ('c', 0, 'e1', 'u_me', 0);"
       "UPDATE messages SET status = 1, seq = 9000 WHERE client_msg_id = 'p250';"
       "DELETE FROM messages WHERE id = 10;"
       "INSERT INTO messages (id, conv_id, seq, client_msg_id, sender_id, status) VALUES (10, 'c', 0, 'e0', 'u_me', 2);"
       "DELETE FROM messages WHERE client_msg_id = 'p1250';"},
      // An earlier build listed no unsent row past its walk at the open.
      {"a list holding nothing past its walk",
       "DELETE FROM messages_unsent WHERE id > (SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'unsent_list_fill');"
       "INSERT INTO messages (conv_id, seq, client_msg_id, sender_id, status) VALUES ('c', 0, 'e1', 'u_me', 0);"
       "DELETE FROM messages WHERE id = 10;"
       "INSERT INTO messages (id, conv_id, seq, client_msg_id, sender_id, status) VALUES (10, 'c', 0, 'e0', 'u_me', 2);"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = freshDir() + "/" + std::string(c.what).substr(0, 5) + ".db";
    writeEarlierFile(path);
    {
      MessageStore store;
      openInSteps(store, path);
      ASSERT_EQ(store.fillUnsentIndex(kStepRows), 0);
      ASSERT_EQ(store.fillUnsentIndex(kStepRows), 0);
    }
    RawDb(path).exec(c.earlierBuild);
    MessageStore store;
    openInSteps(store, path);
    fillComparing(store, path, [](int) {});
    RawDb db(path);
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM messages_unsent"),
              db.integer("SELECT COUNT(*) FROM messages NOT INDEXED WHERE status IN (0, 2)"));
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM messages_unsent u JOIN messages m ON m.id = u.id "
                         "WHERE m.client_msg_id = 'e0'"), 1);
  }
}

// A build that knows the index only builds it when it opens the file; from then on it serves.
TEST(MessageStoreUnsentList, TheIndexMadeByAnotherBuildTakesTheListsPlace) {
  const std::string path = freshDir() + "/pellumo.db";
  writeEarlierFile(path);
  {
    MessageStore store;
    openInSteps(store, path);
    ASSERT_EQ(store.fillUnsentIndex(kStepRows), 0);
  }
  RawDb db(path);
  db.exec("CREATE INDEX IF NOT EXISTS idx_messages_unsent ON messages (id) WHERE status IN (0, 2)");
  MessageStore store;
  openInSteps(store, path);
  EXPECT_EQ(store.fillUnsentIndex(kStepRows), 1);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'messages_unsent%'"), 0);
  EXPECT_EQ(store.meta("unsent_list_fill"), "");
  EXPECT_EQ(pendingIds(store), unsentInTable(path));
}

// Inside a batch a step would commit the batch's writes half done: it waits for a later step.
TEST(MessageStoreUnsentList, AStepInsideABatchWaits) {
  const std::string path = freshDir() + "/pellumo.db";
  writeEarlierFile(path);
  MessageStore store;
  openInSteps(store, path);
  const std::string listedTo = store.meta("unsent_list_fill");
  {
    MessageStore::BatchScope batch(&store);
    ASSERT_TRUE(store.insertPending(pendingMessage("c", "in-batch", "own")));
    EXPECT_EQ(store.fillUnsentIndex(kStepRows), 0);
    EXPECT_EQ(store.meta("unsent_list_fill"), listedTo);
    EXPECT_EQ(RawDb(path).integer("SELECT COUNT(*) FROM messages WHERE client_msg_id = 'in-batch'"), 0);
  }
  EXPECT_EQ(RawDb(path).integer("SELECT COUNT(*) FROM messages WHERE client_msg_id = 'in-batch'"), 1);
  fillComparing(store, path, [](int) {});
}

// A step that cannot write leaves nothing of itself: an error, the rows found as before, the store
// writing, and the next step going on from where the last good one stopped.
TEST(MessageStoreUnsentList, AFailedStepLeavesAnErrorAndTheStoreWorking) {
  for (const bool diskFull : {false, true}) {
    SCOPED_TRACE(diskFull ? "disk full" : "file locked");
    const std::string path = freshDir() + (diskFull ? "/full.db" : "/locked.db");
    writeEarlierFile(path);
    testing::FailingWrites disk;  // before the store opens
    MessageStore store;
    openInSteps(store, path);
    ASSERT_EQ(store.fillUnsentIndex(kStepRows), 0);
    const std::string listedTo = store.meta("unsent_list_fill");
    {
      RawDb other(path);
      if (diskFull) {
        disk.setFailing(true);
      } else {
        other.exec("BEGIN IMMEDIATE");
      }
      EXPECT_EQ(store.fillUnsentIndex(kStepRows), -1);
      EXPECT_EQ(store.lastError().rfind("建待发消息索引失败：", 0), 0u) << store.lastError();
      disk.setFailing(false);
      if (!diskFull) other.exec("ROLLBACK");
    }
    EXPECT_EQ(store.meta("unsent_list_fill"), listedTo);
    EXPECT_EQ(pendingIds(store), unsentInTable(path));
    ASSERT_TRUE(store.insertPending(pendingMessage("c", "after", "own")));
    fillComparing(store, path, [](int) {});
    EXPECT_EQ(RawDb(path).integer("SELECT COUNT(*) FROM messages_unsent"), 13);
  }
}

}  // namespace
}  // namespace pellumo
