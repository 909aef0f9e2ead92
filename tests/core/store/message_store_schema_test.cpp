/*
 * Checks that opening a message database file brings it to schema version 7, whatever state the
 * file was in. A raw SQLite connection first shapes a file as an earlier release would have left
 * it, or sabotages it. MessageStore then opens that file, and the raw connection looks again at
 * schema, rows and full-text index. The yardstick is a schema snapshot of a newly created file, so
 * upgraded and new files have to match. Other cases pin down what a failed open leaves behind: a
 * numbered step that fails makes open() return false, while a failed identity fix still opens the
 * file and leaves its reason in lastError().
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/store/message_store.h"
#include "tests/core/store/store_test_support.h"

namespace pellumo {
namespace {

using testing_store::freshDir;
using testing_store::pendingMessage;
using testing_store::RawDb;
using testing_store::schemaSnapshot;
using testing_store::serverMessage;

// What each earlier schema version of the file holds, written as the earlier releases
// wrote it: step k brings a file from version k - 1 to version k.
const char* const kLegacyStep[] = {
    "",
    // 1: messages identified by a table-level UNIQUE (conv_id, client_msg_id).
    "CREATE TABLE messages (id INTEGER PRIMARY KEY, conv_id TEXT NOT NULL, "
    "seq INTEGER NOT NULL DEFAULT 0, client_msg_id TEXT NOT NULL, "
    "sender_id TEXT NOT NULL DEFAULT '', type INTEGER NOT NULL DEFAULT 0, "
    "send_time_ms INTEGER NOT NULL DEFAULT 0, body BLOB, text TEXT NOT NULL DEFAULT '', "
    "status INTEGER NOT NULL DEFAULT 1, recalled INTEGER NOT NULL DEFAULT 0, "
    "edited INTEGER NOT NULL DEFAULT 0, UNIQUE (conv_id, client_msg_id));"
    "CREATE INDEX idx_messages_conv_seq ON messages (conv_id, seq);"
    "CREATE TABLE dropped (conv_id TEXT NOT NULL, seq INTEGER NOT NULL, "
    "PRIMARY KEY (conv_id, seq)) WITHOUT ROWID;"
    "CREATE TABLE conv_bounds (conv_id TEXT PRIMARY KEY, clear_seq INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE drafts (conv_id TEXT PRIMARY KEY, text TEXT NOT NULL, "
    "updated_ms INTEGER NOT NULL);"
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);",
    // 2: the trigram index and its triggers.
    "CREATE VIRTUAL TABLE messages_fts USING fts5(text, content = 'messages', "
    "content_rowid = 'id', tokenize = 'trigram');"
    "INSERT INTO messages_fts (rowid, text) SELECT id, text FROM messages WHERE text != '';"
    "CREATE TRIGGER messages_ai AFTER INSERT ON messages BEGIN "
    "INSERT INTO messages_fts (rowid, text) VALUES (new.id, new.text); END;"
    "CREATE TRIGGER messages_ad AFTER DELETE ON messages BEGIN "
    "INSERT INTO messages_fts (messages_fts, rowid, text) VALUES ('delete', old.id, old.text); "
    "END;"
    "CREATE TRIGGER messages_au AFTER UPDATE OF text ON messages BEGIN "
    "INSERT INTO messages_fts (messages_fts, rowid, text) VALUES ('delete', old.id, old.text); "
    "INSERT INTO messages_fts (rowid, text) VALUES (new.id, new.text); END;",
    // 3..7
    "CREATE TABLE read_positions (conv_id TEXT NOT NULL, user_id TEXT NOT NULL, "
    "read_seq INTEGER NOT NULL, PRIMARY KEY (conv_id, user_id)) WITHOUT ROWID;",
    "ALTER TABLE read_positions ADD COLUMN delivered_seq INTEGER NOT NULL DEFAULT 0;",
    "CREATE TABLE sync_floor (conv_id TEXT PRIMARY KEY, seq INTEGER NOT NULL);",
    "ALTER TABLE messages ADD COLUMN recalled_by TEXT NOT NULL DEFAULT '';",
    "ALTER TABLE messages ADD COLUMN fail_code INTEGER NOT NULL DEFAULT 0;",
};

// Builds a file holding the schema of `steps` legacy steps, labelled with `version`.
void buildLegacy(const std::string& path, int steps, int version) {
  // Steps and label are separate arguments so that the two can disagree: steps 6 with version 5
  // gives a file that already has recalled_by but claims not to. The empty string at index 0 of
  // kLegacyStep keeps the index equal to the step number, so the loop starts at 1.
  RawDb db(path);
  for (int step = 1; step <= steps; ++step) db.exec(kLegacyStep[step]);
  // With no steps there is no messages table to fill. The rows go in after all the steps: from
  // step 2 on the triggers index them, while a version 1 file has no full-text table and leaves
  // that work to the migration. The INSERT names step 1 columns alone, so it fits every later
  // version and the added columns take their defaults.
  if (steps >= 1) {
    // Rows written at that version, one of them without search text.
    db.exec("INSERT INTO messages (conv_id, seq, client_msg_id, sender_id, type, send_time_ms, "
            "body, text) VALUES ('c1', 1, 'm1', 'u1', 1, 100, x'0a01', 'legacy hello world'),"
            "('c1', 2, 'm2', 'u1', 1, 200, x'0a02', ''),"
            "('c2', 5, 'm3', 'u2', 1, 300, x'0a03', '旧的消息内容')");
  }
  db.exec("PRAGMA user_version = " + std::to_string(version));
}

std::string freshSchema(const std::string& dir) {
  const std::string path = dir + "/fresh.db";
  MessageStore store;
  // EXPECT and not ASSERT: a fatal gtest assertion returns without a value and would not compile
  // in a function that returns a string.
  EXPECT_TRUE(store.open(path)) << store.lastError();
  return schemaSnapshot(path);
}

TEST(MessageStorePath, JoinsFolderUserAndFileName) {
  struct Case {
    const char* dir;
    const char* user;
    const char* expected;
  };
  // A trailing slash or backslash on the folder is kept and no second separator is added, while
  // the separator after the user is a slash in each case, even behind a Windows path. An empty
  // folder has to give a relative path: "/u1/pellumo.db" would point at the root of the disk.
  const Case cases[] = {
      {"/data", "u1", "/data/u1/pellumo.db"},
      {"/data/", "u1", "/data/u1/pellumo.db"},
      {"C:\\Data\\", "u1", "C:\\Data\\u1/pellumo.db"},
      {"", "u1", "u1/pellumo.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(databasePath(c.dir, c.user), c.expected) << c.dir;
}

TEST(MessageStoreOpen, CreatesEveryObjectAtVersionSeven) {
  const std::string dir = freshDir();
  const std::string path = dir + "/pellumo.db";
  MessageStore store;
  ASSERT_TRUE(store.open(path)) << store.lastError();
  EXPECT_TRUE(store.lastError().empty());

  // A second connection reads what is really in the file while the store is still open,
  // independent of anything the store keeps in memory.
  RawDb db(path);
  EXPECT_EQ(db.integer("PRAGMA user_version"), 7);
  // WAL mode is recorded in the database file itself, which is why a connection that never asked
  // for it reports it as well.
  EXPECT_EQ(db.text("PRAGMA journal_mode"), "wal");
  // Each entry reads name, type, not-null flag, default and primary key position. The order
  // counts: recalled_by and fail_code stand last because ALTER TABLE ADD COLUMN appends, and a new
  // file must have the same layout as one upgraded through those steps.
  const std::vector<std::string> columns = {
      "id|INTEGER|0|NULL|1",
      "conv_id|TEXT|1|NULL|0",
      "seq|INTEGER|1|0|0",
      "client_msg_id|TEXT|1|NULL|0",
      "sender_id|TEXT|1|''|0",
      "type|INTEGER|1|0|0",
      "send_time_ms|INTEGER|1|0|0",
      "body|BLOB|0|NULL|0",
      "text|TEXT|1|''|0",
      "status|INTEGER|1|1|0",
      "recalled|INTEGER|1|0|0",
      "edited|INTEGER|1|0|0",
      "recalled_by|TEXT|1|''|0",
      "fail_code|INTEGER|1|0|0",
  };
  // The column name notnull is quoted because NOTNULL is also an SQL operator.
  EXPECT_EQ(db.rows("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                    "pragma_table_info('messages')"),
            columns);
  EXPECT_EQ(db.rows("SELECT name FROM pragma_table_info('read_positions')"),
            (std::vector<std::string>{"conv_id", "user_id", "read_seq", "delivered_seq"}));
  // The filters drop SQLite's own objects and the FTS5 shadow tables. In LIKE an underscore stands
  // for exactly one character, so 'messages_fts_%' needs something after messages_fts and the
  // virtual table itself stays in the list.
  EXPECT_EQ(db.rows("SELECT name FROM sqlite_master WHERE type IN ('table', 'index', 'trigger') "
                    "AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'messages_fts_%' "
                    "ORDER BY name"),
            (std::vector<std::string>{"conv_bounds", "drafts", "dropped", "idx_messages_client",
                                      "idx_messages_conv_seq", "idx_messages_unsent", "messages", "messages_ad",
                                      "messages_ai", "messages_au", "messages_fts", "meta",
                                      "read_positions", "sync_floor"}));
  EXPECT_NE(db.text("SELECT sql FROM sqlite_master WHERE name = 'messages_fts'")
                .find("tokenize = 'trigram'"),
            std::string::npos);
}

// Every earlier version, and the variants the steps must tolerate, ends in the schema of
// a freshly created file, keeps its rows and indexes their texts.
TEST(MessageStoreMigration, EveryEarlierVersionEndsInTheFreshSchema) {
  struct Case {
    const char* name;
    int steps;    // legacy steps applied to the file
    int version;  // user_version written into it
  };
  // In two cases the steps run ahead of the label, 6 against 5 and 7 against 6, so the migration
  // meets a column that is already there and must go on. A negative version has to be treated like
  // an empty file. The last case carries the current number but still has the table-level UNIQUE,
  // so the number alone cannot tell whether a file needs work.
  const Case cases[] = {
      {"empty file", 0, 0},
      {"negative version", 0, -3},
      {"version 1", 1, 1},
      {"version 2", 2, 2},
      {"version 3", 3, 3},
      {"version 4", 4, 4},
      {"version 5", 5, 5},
      {"version 5 with recalled_by", 6, 5},
      {"version 6", 6, 6},
      {"version 6 with fail_code", 7, 6},
      {"version 7 written before the identity fix", 7, 7},
  };
  const std::string dir = freshDir();
  const std::string fresh = freshSchema(dir);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/legacy" + std::to_string(n++) + ".db";
    buildLegacy(path, c.steps, c.version);
    {
      // The inner scope closes the store before the raw connection inspects the finished file.
      MessageStore store;
      ASSERT_TRUE(store.open(path)) << store.lastError();
      EXPECT_TRUE(store.lastError().empty());
      if (c.steps >= 1) {
        auto row = store.message("c1", 1);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->clientMsgId, "m1");
        EXPECT_EQ(row->body, std::string("\x0a\x01", 2));
        EXPECT_EQ(row->recalledBy, "");
        EXPECT_EQ(row->failCode, 0);
        // For the version 1 file this hit proves that the migration indexed rows written before
        // the full-text table existed. In the later versions the triggers had already indexed
        // them.
        auto found = store.search("hello", 10);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].seq, 1u);
        // Three characters are the shortest text a trigram index can match, so this also shows
        // that characters and not bytes are counted.
        ASSERT_EQ(store.search("消息内", 10).size(), 1u);
        // The migrated file takes new rows, and two rows without a client id stay apart.
        EXPECT_TRUE(store.upsert(serverMessage("c1", 3, "", "op one")));
        // Under the old UNIQUE (conv_id, client_msg_id) this row would collide with the one before
        // it, as both are ('c1', ''). Storing both requires the table constraint to be gone.
        EXPECT_TRUE(store.upsert(serverMessage("c1", 4, "", "op two")));
        EXPECT_EQ(store.history("c1", 0, 10).size(), 4u);
      }
    }
    if (c.steps >= 1) {
      RawDb db(path);
      // The ids must survive a rebuild of the table, because messages_fts finds its content by id.
      // Legacy rows keep 1 to 3 and the two new ones continue with 4 and 5.
      EXPECT_EQ(db.rows("SELECT id, conv_id, seq, client_msg_id FROM messages ORDER BY id"),
                (std::vector<std::string>{"1|c1|1|m1", "2|c1|2|m2", "3|c2|5|m3", "4|c1|3|",
                                          "5|c1|4|"}));
      // This special FTS5 insert stores nothing. It makes SQLite check the index structures and
      // raises an SQL error if they are corrupt.
      db.exec("INSERT INTO messages_fts (messages_fts) VALUES ('integrity-check')");
    }
    EXPECT_EQ(schemaSnapshot(path), fresh);
  }
}

TEST(MessageStoreMigration, CurrentAndNewerVersionsOpenUnchanged) {
  const std::string dir = freshDir();
  const std::string current = dir + "/current.db";
  { MessageStore store; ASSERT_TRUE(store.open(current)); }
  const std::string newer = dir + "/newer.db";
  {
    RawDb db(newer);
    // Version 9 lies above the 7 this store writes. The file has none of the store's tables, so
    // any attempt to create them would show up as a schema change.
    db.exec("CREATE TABLE something_else (x); PRAGMA user_version = 9;");
  }
  for (const auto& path : {current, newer}) {
    int64_t cookie = 0;
    {
      RawDb db(path);
      // SQLite raises schema_version with every schema change, so an equal number after open()
      // means that nothing was created, dropped or altered, not even something put back
      // afterwards.
      cookie = db.integer("PRAGMA schema_version");
    }
    MessageStore store;
    EXPECT_TRUE(store.open(path)) << store.lastError();
    RawDb db(path);
    EXPECT_EQ(db.integer("PRAGMA schema_version"), cookie) << path;
  }
  RawDb db(newer);
  EXPECT_EQ(db.integer("PRAGMA user_version"), 9);
}

// Unsent and failed rows are read through an index of their own, also in a file written before it:
// a store of millions of messages holds a handful of them.
TEST(MessageStoreMigration, TheUnsentRowsAreFoundWithoutReadingEveryRow) {
  const std::string path = freshDir() + "/pellumo.db";
  {
    MessageStore store;
    ASSERT_TRUE(store.open(path));
    // A sent row stands beside the two unsent ones, so that a listing that ignored the status
    // would be caught.
    ASSERT_TRUE(store.upsert(serverMessage("c", 1, "m1", "sent")));
    ASSERT_TRUE(store.insertPending(pendingMessage("c", "p1", "waiting")));
    ASSERT_TRUE(store.insertPending(pendingMessage("c", "p2", "refused")));
    ASSERT_TRUE(store.markFailed("c", "p2", 7));
  }
  {
    RawDb db(path);
    // The file keeps version 7 while the index is gone, so open() has to notice the missing index
    // itself; no numbered step is due.
    db.exec("DROP INDEX idx_messages_unsent");
  }
  MessageStore store;
  ASSERT_TRUE(store.open(path)) << store.lastError();
  RawDb db(path);
  const std::vector<std::string> plan =
      db.rows("EXPLAIN QUERY PLAN SELECT conv_id, seq FROM messages WHERE status IN (0, 2) ORDER BY id");
  // A single plan row matters as much as the index name: sorting by id separately would add a
  // second row for a temporary B-tree. The index must therefore deliver the rows already in id
  // order.
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_NE(plan[0].find("USING INDEX idx_messages_unsent"), std::string::npos) << plan[0];
  std::vector<std::string> pending;
  for (const StoredMessage& m : store.pendingMessages()) pending.push_back(m.clientMsgId);
  EXPECT_EQ(pending, (std::vector<std::string>{"p1", "p2"}));
}

// The program opens with the fills left to its steps: the rows of every earlier version are listed
// in them too, also where the migration rebuilt the table.
TEST(MessageStoreMigration, EarlierVersionsListTheirUnsentRowsInSteps) {
  for (const int version : {1, 6}) {
    SCOPED_TRACE(version);
    const std::string path = freshDir() + "/v" + std::to_string(version) + ".db";
    buildLegacy(path, version, version);
    // The temporary RawDb is destroyed at the end of this statement, before the store opens the
    // file. Status 0 is a waiting row and 2 a failed one; the three rows from buildLegacy keep the
    // default 1 and must not be listed.
    RawDb(path).exec("INSERT INTO messages (conv_id, seq, client_msg_id, sender_id, status) VALUES "
                     "('c1', 0, 'p1', 'u_me', 0), ('c2', 0, 'p2', 'u_me', 2)");
    MessageStore store;
    // Set before open(), because open() is where the fill would otherwise be done. With a budget
    // of 0 the file reaches version 7 while idx_messages_unsent is still absent.
    store.setSearchFillBudget(0);
    ASSERT_TRUE(store.open(path)) << store.lastError();
    EXPECT_EQ(store.lastError(), "");
    const auto unsent = [&store] {
      std::vector<std::string> ids;
      for (const StoredMessage& m : store.pendingMessages()) ids.push_back(m.clientMsgId);
      return ids;
    };
    RawDb db(path);
    EXPECT_EQ(db.integer("PRAGMA user_version"), 7);
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_messages_unsent'"), 0);
    // The listing must be complete before any fill has run, and the same two ids must come back
    // after it.
    EXPECT_EQ(unsent(), (std::vector<std::string>{"p1", "p2"}));
    // The returned 1 is not the number of rows listed: messages_unsent holds two afterwards.
    EXPECT_EQ(store.fillUnsentIndex(1000), 1);
    EXPECT_EQ(unsent(), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM messages_unsent"), 2);
  }
}

// A failing step rolls the whole migration back: version and tables stay as they were,
// and open() reports the step's text with SQLite's message.
TEST(MessageStoreMigration, FailingStepLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    int steps;
    int version;
    const char* extra;  // SQL that makes the next step fail
    const char* error;
  };
  // Each file is labelled so that the sabotaged step is the next to run. A ready-made
  // delivered_seq is an error at step 4, unlike recalled_by and fail_code, which steps 6 and 7
  // tolerate. The two views leave out exactly the column their step adds, so the step does not
  // take it as present, tries the ALTER TABLE and fails on the view.
  const Case cases[] = {
      {"messages already there", 0, 0, "CREATE TABLE messages (x);",
       "建表失败：table messages already exists"},
      {"full-text table already there", 1, 1, "CREATE TABLE messages_fts (x);",
       "建全文索引失败：table messages_fts already exists"},
      {"read positions already there", 2, 2, "CREATE TABLE read_positions (x);",
       "建已读位置表失败：table read_positions already exists"},
      {"delivered column already there", 3, 3,
       "ALTER TABLE read_positions ADD COLUMN delivered_seq INTEGER;",
       "建送达位置列失败：duplicate column name: delivered_seq"},
      {"sync floor already there", 4, 4, "CREATE TABLE sync_floor (x);",
       "建同步进度表失败：table sync_floor already exists"},
      {"messages is a view at step 6", 5, 5,
       "DROP TRIGGER messages_ai; DROP TRIGGER messages_ad; DROP TRIGGER messages_au;"
       "ALTER TABLE messages RENAME TO m_old; CREATE VIEW messages AS SELECT id, conv_id FROM m_old;",
       "建撤回操作人列失败：Cannot add a column to a view"},
      {"messages is a view at step 7", 6, 6,
       "DROP TRIGGER messages_ai; DROP TRIGGER messages_ad; DROP TRIGGER messages_au;"
       "ALTER TABLE messages RENAME TO m_old; "
       "CREATE VIEW messages AS SELECT id, recalled_by FROM m_old;",
       "建发送失败错误码列失败：Cannot add a column to a view"},
  };
  const std::string dir = freshDir();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/broken" + std::to_string(n++) + ".db";
    buildLegacy(path, c.steps, c.version);
    { RawDb db(path); db.exec(c.extra); }
    // Taken after the sabotage and before open(), so the comparison includes the extra objects and
    // shows just what the failed migration left behind.
    const std::string before = schemaSnapshot(path);
    MessageStore store;
    EXPECT_FALSE(store.open(path));
    EXPECT_EQ(store.lastError(), c.error);
    EXPECT_EQ(schemaSnapshot(path), before);
  }
}

// The identity fix of an older file is best effort: when it cannot be made, the file opens
// as it is and the reason is left in lastError().
TEST(MessageStoreMigration, BlockedIdentityFixKeepsTheFileUsable) {
  const std::string dir = freshDir();
  // Version 3 still has numbered steps to run before the identity fix, while version 7 needs the
  // fix alone. Both must end in the same state.
  for (int version : {3, 7}) {
    SCOPED_TRACE(version);
    const std::string path = dir + "/v" + std::to_string(version) + ".db";
    buildLegacy(path, version, version);
    { RawDb db(path); db.exec("CREATE TABLE messages_legacy (x);"); }
    MessageStore store;
    EXPECT_TRUE(store.open(path));
    // The message comes from renaming a table: the rebuild moves messages aside under the name
    // messages_legacy, which is already taken here.
    EXPECT_EQ(store.lastError(),
              "重建消息表失败：there is already another table or index with this name: "
              "messages_legacy");
    RawDb db(path);
    // The version 3 file is at 7 as well, so the numbered steps stay in place although the later
    // fix failed.
    EXPECT_EQ(db.integer("PRAGMA user_version"), 7);
    // Origin 'u' marks an index that SQLite made for a UNIQUE constraint, as opposed to 'c' for
    // CREATE INDEX. One such index means the old table definition is still in use.
    EXPECT_EQ(db.integer("SELECT count(*) FROM pragma_index_list('messages') WHERE origin = 'u'"),
              1);
    EXPECT_TRUE(store.upsert(serverMessage("c9", 1, "m9", "still writable")));
    // A hit on the new row shows that the triggers still feed the full-text index after the
    // abandoned rebuild.
    EXPECT_EQ(store.search("writable", 5).size(), 1u);
  }
}

// A file of the current version as written before the sender became part of a message's
// identity: the client-id index covers the conversation and the client id only.
void buildSenderlessCurrent(const std::string& path) {
  {
    MessageStore store;
    ASSERT_TRUE(store.open(path)) << store.lastError();
    // Order matters: the pending row is inserted first and gets id 1, which later checks rely on.
    // The others get ids 2 to 4: one with neither client id nor text, which the partial index
    // leaves out, and one that repeats m1 in another conversation, which is allowed because
    // conv_id is part of the key.
    ASSERT_TRUE(store.insertPending(testing_store::pendingMessage("c1", "p1", "own pending words")));
    ASSERT_TRUE(store.upsert(serverMessage("c1", 1, "m1", "hello from a peer")));
    ASSERT_TRUE(store.upsert(serverMessage("c1", 2, "", "")));
    ASSERT_TRUE(store.upsert(serverMessage("c2", 5, "m1", "旧的消息内容")));
  }
  RawDb db(path);
  // The store is closed by now, so the swap happens behind its back and user_version stays at the
  // current number.
  db.exec("DROP INDEX idx_messages_client;"
          "CREATE UNIQUE INDEX idx_messages_client ON messages (conv_id, client_msg_id) "
          "WHERE client_msg_id <> '';");
}

// Selecting all columns in id order lets one comparison catch a lost, added, renumbered or altered
// row.
const char* const kAllRows = "SELECT * FROM messages ORDER BY id";

TEST(MessageStoreMigration, ClientIdIndexOfTheCurrentVersionGainsTheSenderOnce) {
  const std::string dir = freshDir();
  const std::string fresh = freshSchema(dir);
  const std::string path = dir + "/current.db";
  buildSenderlessCurrent(path);
  const std::vector<std::string> rows = RawDb(path).rows(kAllRows);
  {
    MessageStore store;
    ASSERT_TRUE(store.open(path)) << store.lastError();
    EXPECT_TRUE(store.lastError().empty()) << store.lastError();
    EXPECT_EQ(schemaSnapshot(path), fresh);
    RawDb db(path);
    EXPECT_EQ(db.rows(kAllRows), rows);
    db.exec("INSERT INTO messages_fts (messages_fts) VALUES ('integrity-check')");
    EXPECT_EQ(store.search("peer", 5).size(), 1u);

    // The migrated file keeps another sender's reuse of the own client id apart, and the
    // own echo still takes the pending row.
    auto forged = serverMessage("c1", 7, "p1", "forged");
    // With the sender in the key, (c1, p1, u_evil) and (c1, p1, u_me) are two messages. The
    // foreign row is stored first, so the echo has to choose between two rows with client id p1:
    // it turns row 1 into seq 8 and status 1, while the foreign one stays as row 5 with seq 7.
    forged.senderId = "u_evil";
    ASSERT_TRUE(store.upsert(forged));
    auto echo = serverMessage("c1", 8, "p1", "own pending words");
    echo.senderId = "u_me";
    ASSERT_TRUE(store.upsert(echo));
    EXPECT_EQ(db.rows("SELECT id, seq, status, sender_id FROM messages WHERE client_msg_id = 'p1' "
                      "ORDER BY id"),
              (std::vector<std::string>{"1|8|1|u_me", "5|7|1|u_evil"}));
  }
  // Done once: the next open changes nothing.
  const int64_t cookie = RawDb(path).integer("PRAGMA schema_version");
  MessageStore again;
  ASSERT_TRUE(again.open(path));
  EXPECT_EQ(RawDb(path).integer("PRAGMA schema_version"), cookie);
}

// When the index cannot be rebuilt the attempt is undone, the file opens as it was and the
// reason is left in lastError(); another sender's copy is then refused rather than merged.
TEST(MessageStoreMigration, BlockedSenderIdentityFixIsUndoneAndTheFileStaysSafe) {
  struct Case {
    const char* name;
    const char* setup;  // turns the senderless file into one the fix cannot handle
    const char* error;
  };
  // A null setup stands for the lock case, where the obstacle is a transaction held during open()
  // and not a change to the file. In the other case the copy of the seq 1 row repeats
  // conversation, client id and sender, so even the wider key is not unique and the index cannot
  // be built.
  const Case cases[] = {
      {"another connection writes", nullptr, "重建消息唯一索引失败：database is locked"},
      {"index lost and rows doubled",
       "DROP INDEX idx_messages_client;"
       "INSERT INTO messages (conv_id, seq, client_msg_id, sender_id, text) "
       "SELECT conv_id, seq, client_msg_id, sender_id, text FROM messages WHERE seq = 1;",
       "重建消息唯一索引失败：UNIQUE constraint failed: messages.conv_id, "
       "messages.client_msg_id, messages.sender_id"},
  };
  const std::string dir = freshDir();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/blocked" + std::to_string(n++) + ".db";
    buildSenderlessCurrent(path);
    RawDb db(path);
    if (c.setup != nullptr) db.exec(c.setup);
    const std::string before = schemaSnapshot(path);
    const std::vector<std::string> rows = db.rows(kAllRows);
    // BEGIN IMMEDIATE takes the write lock at once. In WAL mode others can still read, so the
    // store can open the file but cannot replace the index.
    if (c.setup == nullptr) db.exec("BEGIN IMMEDIATE");
    MessageStore store;
    EXPECT_TRUE(store.open(path));
    EXPECT_EQ(store.lastError(), c.error);
    // The lock must be released before the writes below, which would otherwise fail as well.
    if (c.setup == nullptr) db.exec("COMMIT");
    EXPECT_EQ(schemaSnapshot(path), before);
    EXPECT_EQ(db.rows(kAllRows), rows);
    if (c.setup == nullptr) {
      // Still the old index: a reused client id from another sender is not stored, and the
      // row it names stays as it was; the own echo merges as before.
      auto forged = serverMessage("c1", 7, "p1", "forged");
      forged.senderId = "u_evil";
      // True here does not mean that a row was stored: the refused message counts as handled, and
      // upsertAll reports the same for it. The row comparison after these calls is what proves
      // that nothing changed.
      EXPECT_TRUE(store.upsert(forged));
      EXPECT_EQ(store.upsertAll({forged}), (std::vector<bool>{true}));
      EXPECT_EQ(db.rows(kAllRows), rows);
      auto echo = serverMessage("c1", 8, "p1", "own pending words");
      echo.senderId = "u_me";
      ASSERT_TRUE(store.upsert(echo));
      EXPECT_EQ(db.text("SELECT seq || '|' || status FROM messages WHERE id = 1"), "8|1");
      // The count is unchanged because the echo was merged into row 1 instead of being added.
      EXPECT_EQ(db.integer("SELECT count(*) FROM messages"), static_cast<int64_t>(rows.size()));
      // The next open makes the fix.
      MessageStore later;
      ASSERT_TRUE(later.open(path));
      EXPECT_TRUE(later.lastError().empty()) << later.lastError();
      EXPECT_EQ(db.integer("SELECT count(*) FROM pragma_index_info('idx_messages_client') "
                           "WHERE name = 'sender_id'"),
                1);
    }
  }
}

TEST(MessageStoreOpen, FileThatIsNotADatabaseIsLeftAlone) {
  const std::string dir = freshDir();
  const std::string path = dir + "/pellumo.db";
  const std::string junk(4096, 'x');
  { std::ofstream(path, std::ios::binary) << junk; }
  MessageStore store;
  EXPECT_FALSE(store.open(path));
  // The text names the table-creating step and not the opening: SQLite opens a file without
  // reading it, and the wrong header shows up at the first real access.
  EXPECT_EQ(store.lastError(), "建表失败：file is not a database");
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);
  // Every later write fails with its own text; reads give nothing.
  EXPECT_FALSE(store.setMeta("k", "v"));
  EXPECT_EQ(store.lastError(), "保存配置失败：file is not a database");
  EXPECT_EQ(store.meta("k"), "");
  EXPECT_TRUE(store.maxSeqByConversation().empty());
}

TEST(MessageStoreOpen, MissingFolderReportsOpenFailure) {
  const std::string dir = freshDir();
  MessageStore store;
  // SQLite creates a missing file but not missing folders, so here the opening itself fails,
  // unlike with the junk file.
  EXPECT_FALSE(store.open(dir + "/no/such/folder/pellumo.db"));
  EXPECT_EQ(store.lastError(), "打开数据库失败：unable to open database file");
  EXPECT_FALSE(store.upsert(serverMessage("c", 1, "m", "x")));
  // rfind with position 0 tests for a prefix. The part after it is left open, so the test does not
  // depend on what SQLite says about a database that never opened.
  EXPECT_EQ(store.lastError().rfind("保存消息失败：", 0), 0u) << store.lastError();
}

TEST(MessageStoreOpen, ReadsNullBodyAndAnyNonZeroFlag) {
  const std::string dir = freshDir();
  const std::string path = dir + "/pellumo.db";
  MessageStore store;
  ASSERT_TRUE(store.open(path));
  {
    RawDb db(path);
    // Written past the store to get values its own calls may not produce. Flags of 2 and -1 must
    // both read as true, so comparing with 1 would be wrong, and the omitted sender_id falls back
    // to its default, the empty string.
    db.exec("INSERT INTO messages (conv_id, seq, client_msg_id, body, recalled, edited, status) "
            "VALUES ('c', 1, 'm', NULL, 2, -1, 1)");
  }
  auto row = store.message("c", 1);
  ASSERT_TRUE(row.has_value());
  EXPECT_TRUE(row->body.empty());
  EXPECT_TRUE(row->recalled);
  EXPECT_TRUE(row->edited);
  EXPECT_EQ(row->senderId, "");
}

TEST(MessageStoreOpen, FullTextIndexFollowsInsertsAndDeletesOfEmptyTexts) {
  const std::string dir = freshDir();
  const std::string path = dir + "/pellumo.db";
  MessageStore store;
  ASSERT_TRUE(store.open(path));
  ASSERT_TRUE(store.insertPending(testing_store::pendingMessage("c", "m1", "")));
  RawDb db(path);
  // messages_fts_docsize has one row per indexed document, so it shows that an empty text gets an
  // entry too. Counting messages_fts would not tell, since it reads its rows from the messages
  // table.
  EXPECT_EQ(db.integer("SELECT count(*) FROM messages_fts_docsize"), 1);
  // deleteSeqs finds rows by seq, so the pending row first needs one; markSent gives it seq 1.
  ASSERT_TRUE(store.markSent("c", "m1", 1, 5));
  ASSERT_TRUE(store.deleteSeqs("c", {1}));
  // The delete trigger has to remove the entry of the empty text too, or the index would keep a
  // document whose row is gone.
  EXPECT_EQ(db.integer("SELECT count(*) FROM messages_fts_docsize"), 0);
  db.exec("INSERT INTO messages_fts (messages_fts) VALUES ('integrity-check')");
}

}  // namespace
}  // namespace pellumo
