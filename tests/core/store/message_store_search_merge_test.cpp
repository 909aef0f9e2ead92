/*
 * Checks how the store handles full-text index segments, using real files in fresh directories.
 * Each test drives a MessageStore and looks at the same file through a separate raw connection, so
 * it sees only what the store has committed. One test covers the merge settings kept in the file,
 * the other the cycle of writing, merging in steps and owing a merge again.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/store/message_store.h"
#include "tests/core/store/store_test_support.h"

namespace pellumo {
namespace {

using testing_store::freshDir;
using testing_store::RawDb;
using testing_store::serverMessage;

constexpr const char* kSearchTables[] = {"messages_fts", "messages_fts_time"};

// FTS5 keeps its segment b-tree in the _idx shadow table, where one segment can have several rows,
// hence the DISTINCT.
int64_t segmentsOf(RawDb& db, const std::string& table) {
  return db.integer("SELECT count(DISTINCT segid) FROM " + table + "_idx");
}

// SQLite merges no segments inside a message's commit, short of a thousand on one level: the
// file says so, also after another writer turned that back.
TEST(MessageStoreSearchMerge, FileKeepsMergingOutOfMessageCommits) {
  const std::string path = freshDir() + "/pellumo.db";
  const auto config = [](RawDb& db, const std::string& table, const std::string& key) {
    return db.text("SELECT v FROM " + table + "_config WHERE k = '" + key + "'");
  };
  {
    MessageStore store;
    ASSERT_TRUE(store.open(path)) << store.lastError();
    RawDb db(path);
    for (const std::string table : kSearchTables) {
      SCOPED_TRACE(table);
      EXPECT_EQ(config(db, table, "automerge"), "0");
      EXPECT_EQ(config(db, table, "crisismerge"), "1000");
      // FTS5 takes a setting as an insert into the column named after the table, with the value in
      // rank. This changes the file, so the open below must set 0 and 1000 again.
      db.exec("INSERT INTO " + table + " (" + table + ", rank) VALUES ('automerge', 4)");
      db.exec("INSERT INTO " + table + " (" + table + ", rank) VALUES ('crisismerge', 16)");
    }
  }
  MessageStore store;
  ASSERT_TRUE(store.open(path)) << store.lastError();
  RawDb db(path);
  for (const std::string table : kSearchTables) {
    SCOPED_TRACE(table);
    EXPECT_EQ(config(db, table, "automerge"), "0");
    EXPECT_EQ(config(db, table, "crisismerge"), "1000");
  }
}

// Single writes leave one segment each; the steps merge them (not inside a batch) until
// nothing is left, and search finds every message as before.
TEST(MessageStoreSearchMerge, StepsMergeWhatWritesLeft) {
  const std::string path = freshDir() + "/pellumo.db";
  MessageStore store;
  ASSERT_TRUE(store.open(path)) << store.lastError();
  // Drains merge work left by the open, so that the debt seen later comes from the writes alone.
  for (int round = 0; round < 40 && store.mergeSearchIndex(16); ++round) {
  }
  ASSERT_FALSE(store.searchMergeOwed());
  constexpr int kWrites = 100;
  for (int i = 1; i <= kWrites; ++i) {
    ASSERT_TRUE(store.upsert(serverMessage("s_1_2", uint64_t(i), "c" + std::to_string(i),
                                           "message number " + std::to_string(i) + " with words",
                                           1000 + i)));
  }
  EXPECT_TRUE(store.searchMergeOwed());
  RawDb db(path);
  for (const char* table : kSearchTables) EXPECT_GE(segmentsOf(db, table), kWrites) << table;

  {
    // True here means work is still owed, not that a merge ran: the segment counts after the batch
    // are still at least 100.
    MessageStore::BatchScope batch(&store);
    EXPECT_TRUE(store.mergeSearchIndex(16));
  }
  for (const char* table : kSearchTables) EXPECT_GE(segmentsOf(db, table), kWrites) << table;

  // The merge runs before the bound is tested, so work that never ends leaves steps at 100 and
  // fails the check.
  int steps = 0;
  while (store.mergeSearchIndex(16) && steps < 100) ++steps;
  EXPECT_LT(steps, 100);
  EXPECT_FALSE(store.searchMergeOwed());
  for (const char* table : kSearchTables) EXPECT_LE(segmentsOf(db, table), 3) << table;
  for (const char* table : kSearchTables) {
    db.exec(std::string("INSERT INTO ") + table + " (" + table + ") VALUES ('integrity-check')");
  }
  const auto found = store.search("number 57 with", 10);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().seq, 57u);
  // The limit of 110 exceeds the 100 matches, so surplus hits would show.
  EXPECT_EQ(store.search("with words", kWrites + 10).size(), size_t(kWrites));

  ASSERT_TRUE(store.upsert(serverMessage("s_1_2", kWrites + 1, "c-last", "one more", 5000)));
  EXPECT_TRUE(store.searchMergeOwed());
}

}  // namespace
}  // namespace pellumo
