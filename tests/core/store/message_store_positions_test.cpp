/*
 * Checks the small values a MessageStore keeps beside its messages: read and delivered positions,
 * drafts, meta values and local file paths. Each test starts on a new database file, writes
 * through the store and reads back through the store. Many then look at the tables through a
 * second, raw connection to the same file, which tells a missing row from an empty value where the
 * store's readers answer alike. The last test uses that connection to hold a lock and make the
 * store's writes fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/store/message_store.h"
#include "tests/core/store/store_test_support.h"

namespace pellumo {
namespace {

using testing_store::freshDir;
using testing_store::RawDb;

// The store opens the file before raw_ does, so the tables are there for the raw queries. A failed
// ASSERT in SetUp keeps the test body from running on a store that did not open.
class MessageStorePositions : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = freshDir() + "/pellumo.db";
    ASSERT_TRUE(store_.open(path_)) << store_.lastError();
    raw_ = std::make_unique<RawDb>(path_);
  }
  std::string path_;
  MessageStore store_;
  std::unique_ptr<RawDb> raw_;
};

// A save below the stored position succeeds but changes nothing: read goes 9 then 5 and stays 9,
// delivered goes 7 then 3 and stays 7.
TEST_F(MessageStorePositions, PositionsOnlyGrowAndStayApart) {
  EXPECT_EQ(store_.readSeq("g", "u1"), 0u);
  EXPECT_EQ(store_.deliveredSeq("g", "u1"), 0u);
  EXPECT_TRUE(store_.saveDelivered("g", "u1", 7));
  // Saving the delivered position creates the row both positions share; the read one must still be
  // 0.
  EXPECT_EQ(store_.readSeq("g", "u1"), 0u);
  EXPECT_TRUE(store_.saveRead("g", "u1", 9));
  EXPECT_TRUE(store_.saveRead("g", "u1", 5));
  EXPECT_TRUE(store_.saveDelivered("g", "u1", 3));
  EXPECT_EQ(store_.readSeq("g", "u1"), 9u);
  EXPECT_EQ(store_.deliveredSeq("g", "u1"), 7u);
  EXPECT_TRUE(store_.saveRead("g", "u2", 2));
  EXPECT_EQ(store_.readSeq("g", "u2"), 2u);
  EXPECT_EQ(store_.deliveredSeq("g", "u2"), 0u);
  EXPECT_EQ(store_.readSeq("g", "u1"), 9u);
  EXPECT_EQ(store_.readSeq("other", "u1"), 0u);
  // SELECT * ties the test to the column order: group, user, read, delivered.
  EXPECT_EQ(raw_->rows("SELECT * FROM read_positions ORDER BY user_id"),
            (std::vector<std::string>{"g|u1|9|7", "g|u2|2|0"}));
}

TEST_F(MessageStorePositions, DraftsAreKeptUntilEmptied) {
  // Emptying a draft that was never stored counts as success.
  EXPECT_TRUE(store_.saveDraft("c", "", 1));
  EXPECT_EQ(store_.draft("c"), "");
  EXPECT_TRUE(store_.saveDraft("c", "first", 10));
  EXPECT_TRUE(store_.saveDraft("c", "second", 20));
  EXPECT_EQ(store_.draft("c"), "second");
  EXPECT_EQ(raw_->rows("SELECT * FROM drafts"), (std::vector<std::string>{"c|second|20"}));
  // Only the empty string removes a draft; a single space is kept as text.
  EXPECT_TRUE(store_.saveDraft("c", " ", 30));
  EXPECT_EQ(store_.draft("c"), " ");
  EXPECT_TRUE(store_.saveDraft("c", "", 40));
  EXPECT_EQ(store_.draft("c"), "");
  // draft() gives "" for an empty row and for no row, so the count is what proves the deletion.
  EXPECT_EQ(raw_->integer("SELECT count(*) FROM drafts"), 0);
}

TEST_F(MessageStorePositions, EveryDraftComesInOneRead) {
  EXPECT_TRUE(store_.drafts().empty());
  EXPECT_TRUE(store_.saveDraft("s_1_2", "see you", 10));
  EXPECT_TRUE(store_.saveDraft("g_7", "half a sentence", 20));
  EXPECT_TRUE(store_.saveDraft("g_8", "gone again", 30));
  EXPECT_TRUE(store_.saveDraft("g_8", "", 40));
  auto all = store_.drafts();
  // Sorted here so that the test does not depend on the order in which drafts() returns them.
  std::sort(all.begin(), all.end());
  const std::vector<std::pair<std::string, std::string>> expected{{"g_7", "half a sentence"}, {"s_1_2", "see you"}};
  EXPECT_EQ(all, expected);
}

TEST_F(MessageStorePositions, MetaValuesRoundTripByteForByte) {
  // The explicit lengths keep the bytes after the NUL; built from the bare literal, the string
  // would end at "a".
  const std::string binary("a\0b\xff\xfe", 5);
  const std::string key("k\0ey", 4);
  EXPECT_TRUE(store_.setMeta(key, binary));
  EXPECT_EQ(store_.meta(key), binary);
  // Had the key been cut at its NUL, the value would be stored under "k" and turn up here.
  EXPECT_EQ(store_.meta("k"), "");
  EXPECT_TRUE(store_.setMeta("empty", ""));
  EXPECT_EQ(store_.meta("empty"), "");
  // Unlike a draft, an empty meta value keeps its row, which meta() alone cannot show.
  EXPECT_EQ(raw_->integer("SELECT count(*) FROM meta WHERE key = 'empty'"), 1);
  EXPECT_TRUE(store_.setMeta("sync_cursor", "1"));
  EXPECT_TRUE(store_.setMeta("sync_cursor", "2"));
  EXPECT_EQ(store_.meta("sync_cursor"), "2");
  EXPECT_TRUE(store_.deleteMeta("sync_cursor"));
  EXPECT_TRUE(store_.deleteMeta("never there"));
  EXPECT_EQ(store_.meta("sync_cursor"), "");
}

TEST_F(MessageStorePositions, MetaWithPrefixReadsExactlyThoseKeysInOrder) {
  // The keys surround the prefix in byte order: "rov:a", "ro" and "row" sort before "row:", and
  // "row;next" just after its last key, as ';' follows ':'. The key with 0xff and a NUL must still
  // be inside.
  const std::string binary("row:\xff\0z", 7);
  for (const std::string& key : {std::string("row:b"), std::string("row:a"), std::string("row:%_"), binary,
                                 std::string("row;next"), std::string("ro"), std::string("row"), std::string("rov:a")})
    ASSERT_TRUE(store_.setMeta(key, "v " + key));
  const auto rows = store_.metaWithPrefix("row:");
  std::vector<std::string> keys;
  for (const auto& [key, value] : rows) {
    keys.push_back(key);
    EXPECT_EQ(value, "v " + key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"row:%_", "row:a", "row:b", binary}));
  EXPECT_TRUE(store_.metaWithPrefix("none:").empty());
  // An empty prefix matches nothing, although the table holds rows.
  EXPECT_TRUE(store_.metaWithPrefix("").empty());
  // A range end made by raising the prefix's last byte, as "row:" to "row;", does not exist for a
  // prefix of 0xff bytes.
  ASSERT_TRUE(store_.setMeta("\xff\xffz", "top"));
  ASSERT_EQ(store_.metaWithPrefix("\xff\xff").size(), 1u);  // no key sorts after every such one
}

TEST_F(MessageStorePositions, MetaManyReadsEveryStoredKeyAcrossBatches) {
  std::vector<std::string> keys;
  for (int i = 0; i < 70; ++i) {
    keys.push_back("voice_played:" + std::to_string(i));
    if (i % 3 == 0) {
      ASSERT_TRUE(store_.setMeta(keys.back(), std::to_string(i * 2)));
    }
  }
  const std::string odd("k\0%_'", 5);
  ASSERT_TRUE(store_.setMeta(odd, "v"));
  keys.push_back(odd);
  // Never stored, so it must stay out of the result; read as a pattern it would match other keys.
  keys.push_back("%");
  keys.push_back(keys.front());  // asked twice, answered once

  const std::map<std::string, std::string> values = store_.metaMany(keys);
  ASSERT_EQ(values.size(), 25u);  // 24 of the 70, and the odd key
  EXPECT_EQ(values.at("voice_played:0"), "0");
  EXPECT_EQ(values.at("voice_played:69"), "138");
  EXPECT_EQ(values.at(odd), "v");
  // A key without a row is left out of the map, not mapped to an empty value.
  EXPECT_EQ(values.count("voice_played:1"), 0u);
  EXPECT_EQ(values.count("%"), 0u);
  EXPECT_TRUE(store_.metaMany({}).empty());
}

TEST_F(MessageStorePositions, LocalFilesLiveUnderTheirMetaKey) {
  // Gives the table one row, so that the count below shows that the refused call added none.
  store_.setMeta("x", "y");
  EXPECT_FALSE(store_.setLocalFile("", "/tmp/a"));
  // An empty id is refused before it counts as a failed write, so no error text is left.
  EXPECT_EQ(store_.lastError(), "");
  EXPECT_EQ(raw_->integer("SELECT count(*) FROM meta"), 1);
  EXPECT_EQ(store_.localFile(""), "");
  EXPECT_TRUE(store_.setLocalFile("f1", "x/a.png"));
  EXPECT_TRUE(store_.setLocalFile("f1", "x/b.png"));
  EXPECT_EQ(store_.localFile("f1"), "x/b.png");
  EXPECT_EQ(store_.meta("local_file:f1"), "x/b.png");
  EXPECT_EQ(store_.localFile("f2"), "");
}

// The values stored first are read again at the end, after the lock is gone, to show that the
// failed writes left them alone.
TEST_F(MessageStorePositions, FailedWritesKeepOldValuesAndReportTheirText) {
  ASSERT_TRUE(store_.saveRead("g", "u", 4));
  ASSERT_TRUE(store_.setMeta("k", "old"));
  ASSERT_TRUE(store_.saveDraft("c", "old", 1));
  // Another connection holding the write lock makes every write fail.
  raw_->exec("BEGIN IMMEDIATE");
  // Pairs a write with the whole error text expected. saveDraft appears twice because an empty
  // text takes the deleting path, which reports a different message.
  struct Case {
    const char* text;
    std::function<bool()> write;
  };
  const std::vector<Case> cases = {
      {"保存已读位置失败：database is locked", [&] { return store_.saveRead("g", "u", 8); }},
      {"保存送达位置失败：database is locked", [&] { return store_.saveDelivered("g", "u", 8); }},
      {"保存草稿失败：database is locked", [&] { return store_.saveDraft("c", "new", 2); }},
      {"删除草稿失败：database is locked", [&] { return store_.saveDraft("c", "", 2); }},
      {"保存配置失败：database is locked", [&] { return store_.setMeta("k", "new"); }},
      {"删除配置失败：database is locked", [&] { return store_.deleteMeta("k"); }},
      {"保存消息失败：database is locked",
       [&] { return store_.upsert(testing_store::serverMessage("c", 1, "m", "x")); }},
      {"删除失败：database is locked", [&] { return store_.deleteSeqs("c", {1}); }},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.write()) << c.text;
    // Read right after its own write, since the store keeps one error text and the next failure
    // replaces it.
    EXPECT_EQ(store_.lastError(), c.text);
  }
  raw_->exec("ROLLBACK");
  EXPECT_EQ(store_.readSeq("g", "u"), 4u);
  EXPECT_EQ(store_.meta("k"), "old");
  EXPECT_EQ(store_.draft("c"), "old");
}

}  // namespace
}  // namespace pellumo
