// What a large write leaves behind in the WAL, and who copies it back into the file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/store/message_store.h"
#include "tests/core/store/store_test_support.h"

namespace pellumo {
namespace {

using testing_store::freshDir;
using testing_store::RawDb;
using testing_store::serverMessage;

int64_t fileSize(const std::string& path) {
  std::error_code missing;
  const auto size = std::filesystem::file_size(path, missing);
  return missing ? 0 : static_cast<int64_t>(size);
}

class MessageStoreWal : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = freshDir() + "/pellumo.db";
    ASSERT_TRUE(store_.open(path_)) << store_.lastError();
  }

  // Some 48 MiB of bodies in one batch (by default): twice the pages after which a write counts
  // as large.
  void largeWrite(uint64_t firstSeq, uint64_t count = 96) {
    MessageStore::BatchScope batch(&store_);
    const std::string body(512 * 1024, 'b');
    for (uint64_t seq = firstSeq; seq < firstSeq + count; ++seq) {
      auto m = serverMessage("big", seq, "c" + std::to_string(seq), "large write " + std::to_string(seq));
      m.body = body;
      ASSERT_TRUE(store_.upsert(m)) << store_.lastError();
    }
  }

  void smallWrite(uint64_t seq) {
    ASSERT_TRUE(store_.upsert(serverMessage("small", seq, "s" + std::to_string(seq), "small write")));
  }

  // Copies the whole WAL into the database from a connection of its own, as the handler's copy
  // does; answers the WAL's pages.
  int copyWholeWal() {
    RawDb copier(path_);
    (void)copier.integer("SELECT count(*) FROM messages");  // takes up the WAL
    int logPages = 0;
    int copiedPages = 0;
    EXPECT_EQ(sqlite3_wal_checkpoint_v2(copier.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copiedPages),
              SQLITE_OK);
    EXPECT_EQ(copiedPages, logPages);
    return logPages;
  }

  int64_t walBytes() const { return fileSize(path_ + "-wal"); }
  int64_t fileBytesNow() const { return fileSize(path_); }

  std::string path_;
  MessageStore store_;
};

TEST_F(MessageStoreWal, ALargeWriteLeavesNoLargeWal) {
  largeWrite(1);
  EXPECT_LE(walBytes(), MessageStore::kWalKeptBytes);
  smallWrite(1);
  EXPECT_LE(walBytes(), MessageStore::kWalKeptBytes);
  EXPECT_EQ(store_.history("big", 0, -1).size(), 96u);
  EXPECT_FALSE(store_.checkpointOwed());
}

TEST_F(MessageStoreWal, AWriteHeldBackByAReaderIsLeftToTheHandlerNotToLaterCommits) {
  int handlerCalls = 0;
  store_.setCheckpointHandler([&handlerCalls] { ++handlerCalls; });
  smallWrite(1);
  // A reader whose snapshot is older than the large write keeps it in the WAL.
  auto reader = std::make_unique<RawDb>(path_);
  reader->exec("BEGIN");
  ASSERT_EQ(reader->integer("SELECT count(*) FROM messages"), 1);
  largeWrite(1);
  EXPECT_EQ(handlerCalls, 1);
  EXPECT_TRUE(store_.checkpointOwed());
  reader->exec("COMMIT");
  reader.reset();

  // Commits made now leave the large write where it is: the file does not grow.
  const int64_t before = fileBytesNow();
  for (uint64_t seq = 2; seq < 12; ++seq) smallWrite(seq);
  EXPECT_EQ(fileBytesNow(), before);
  EXPECT_EQ(handlerCalls, 1);

  // Copied on a connection of its own, then the store empties the WAL.
  {
    RawDb copier(path_);
    int logPages = 0;
    int copiedPages = 0;
    ASSERT_EQ(sqlite3_wal_checkpoint_v2(copier.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copiedPages),
              SQLITE_OK);
    EXPECT_EQ(copiedPages, logPages);
  }
  store_.checkpointCaughtUp();
  EXPECT_FALSE(store_.checkpointOwed());
  EXPECT_LE(walBytes(), MessageStore::kWalKeptBytes);
  smallWrite(12);
  EXPECT_EQ(store_.history("big", 0, -1).size(), 96u);
  EXPECT_EQ(store_.history("small", 0, -1).size(), 12u);
}

// Some 20 MiB: past the mark for a copy, short of a large write. The commit that crossed the mark
// copies nothing itself; the handler's copy and the store's catching up leave a short WAL.
TEST_F(MessageStoreWal, AWritePastTheMarkIsLeftToTheHandlerNotCopiedInItsCommit) {
  int handlerCalls = 0;
  store_.setCheckpointHandler([&handlerCalls] { ++handlerCalls; });
  smallWrite(1);
  const int64_t before = fileBytesNow();
  largeWrite(1, 40);
  EXPECT_EQ(handlerCalls, 1);
  EXPECT_TRUE(store_.checkpointOwed());
  EXPECT_EQ(fileBytesNow(), before) << "nothing copied inside the commit";
  EXPECT_GT(walBytes(), int64_t{MessageStore::kCheckpointPages} * 4096);

  {
    RawDb copier(path_);
    ASSERT_EQ(copier.integer("SELECT count(*) FROM messages"), 41);  // takes up the WAL
    int logPages = 0;
    int copiedPages = 0;
    ASSERT_EQ(sqlite3_wal_checkpoint_v2(copier.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copiedPages),
              SQLITE_OK);
    EXPECT_GE(logPages, MessageStore::kCheckpointPages);
    EXPECT_EQ(copiedPages, logPages);
  }
  smallWrite(2);
  store_.checkpointCaughtUp();
  EXPECT_FALSE(store_.checkpointOwed());
  EXPECT_EQ(handlerCalls, 1);
  EXPECT_LE(walBytes(), MessageStore::kWalKeptBytes);
  EXPECT_GT(fileBytesNow(), before);
  smallWrite(3);
  EXPECT_EQ(handlerCalls, 1) << "the WAL started over";
  EXPECT_FALSE(store_.checkpointOwed());
  EXPECT_EQ(store_.history("big", 0, -1).size(), 40u);
  EXPECT_EQ(store_.history("small", 0, -1).size(), 3u);
}

// A large write copied elsewhere while later commits went on: the WAL is cut back once a copy
// has all of it, not by copying the rest on the writing thread.
TEST_F(MessageStoreWal, ALargeWalIsCutBackOnlyOnceACopyHasAllOfIt) {
  int handlerCalls = 0;
  store_.setCheckpointHandler([&handlerCalls] { ++handlerCalls; });
  largeWrite(1);
  ASSERT_EQ(handlerCalls, 1);
  // A reader keeps the WAL from starting over, so the next commit goes after the copied frames.
  auto reader = std::make_unique<RawDb>(path_);
  reader->exec("BEGIN");
  ASSERT_EQ(reader->integer("SELECT count(*) FROM messages"), 96);
  const int first = copyWholeWal();
  smallWrite(1);
  reader->exec("COMMIT");
  reader.reset();
  const int64_t walBefore = walBytes();
  store_.checkpointCaughtUp(first);
  EXPECT_EQ(handlerCalls, 2) << "what came after the copy goes to another copy";
  EXPECT_TRUE(store_.checkpointOwed());
  EXPECT_EQ(walBytes(), walBefore);

  store_.checkpointCaughtUp(copyWholeWal());
  EXPECT_EQ(handlerCalls, 2);
  EXPECT_FALSE(store_.checkpointOwed());
  EXPECT_LE(walBytes(), MessageStore::kWalKeptBytes);
  EXPECT_EQ(store_.history("big", 0, -1).size(), 96u);
  EXPECT_EQ(store_.history("small", 0, -1).size(), 1u);
}

// A long write stored slice after slice, its WAL copied elsewhere: the slices go on beside the copy
// the mark asked for until the WAL holds kHeldWalPages; a copy that ends behind them asks for
// another, which holds them at once; once a copy has all of it, the next slice starts the WAL over.
TEST_F(MessageStoreWal, ACopyBehindTheSlicesAsksForAnotherAndTheWalStartsOverOnceOneHasAll) {
  int handlerCalls = 0;
  store_.setCheckpointHandler([&handlerCalls] { ++handlerCalls; });
  uint64_t seq = 1;
  // 2 MiB of bodies: some 520 pages.
  const auto slice = [this, &seq] {
    largeWrite(seq, 4);
    seq += 4;
  };
  int slices = 0;
  while (handlerCalls == 0 && slices++ < 20) slice();
  ASSERT_EQ(handlerCalls, 1);
  EXPECT_TRUE(store_.checkpointOwed());
  EXPECT_FALSE(store_.walAwaitsCopy()) << "the copy runs beside the slices";
  slices = 0;
  while (!store_.walAwaitsCopy() && slices++ < 20) slice();
  ASSERT_TRUE(store_.walAwaitsCopy());
  EXPECT_GE(walBytes(), int64_t{MessageStore::kHeldWalPages} * 4096);
  EXPECT_LT(walBytes(), int64_t{MessageStore::kLargeWalPages} * 4096);

  // The copy ends behind a slice: a reader keeps the WAL from starting over under it.
  auto reader = std::make_unique<RawDb>(path_);
  reader->exec("BEGIN");
  (void)reader->integer("SELECT count(*) FROM messages");
  const int first = copyWholeWal();
  slice();
  reader->exec("COMMIT");
  reader.reset();
  store_.checkpointCaughtUp(first);
  EXPECT_EQ(handlerCalls, 2) << "what came after the copy goes to another copy";
  EXPECT_TRUE(store_.checkpointOwed());
  EXPECT_TRUE(store_.walAwaitsCopy()) << "a copy catching up holds the slices at once";

  store_.checkpointCaughtUp(copyWholeWal());
  EXPECT_EQ(handlerCalls, 2);
  EXPECT_FALSE(store_.checkpointOwed());
  EXPECT_FALSE(store_.walAwaitsCopy());
  // The next slice writes the WAL from its start: the file grows no longer.
  const int64_t walBefore = walBytes();
  slice();
  EXPECT_EQ(walBytes(), walBefore);
  EXPECT_FALSE(store_.checkpointOwed());
  EXPECT_EQ(store_.history("big", 0, -1).size(), seq - 1);
}

TEST_F(MessageStoreWal, WithoutAHandlerTheNextCommitThatCanCopiesIt) {
  auto reader = std::make_unique<RawDb>(path_);
  reader->exec("BEGIN");
  ASSERT_EQ(reader->integer("SELECT count(*) FROM messages"), 0);
  largeWrite(1);
  EXPECT_FALSE(store_.checkpointOwed());
  reader->exec("COMMIT");
  reader.reset();
  smallWrite(1);
  EXPECT_LE(walBytes(), MessageStore::kWalKeptBytes);
  EXPECT_EQ(store_.history("big", 0, -1).size(), 96u);
}

// Another connection's write: the store's own write fails at once, unless its busy wait asks it
// to try again; a value written from elsewhere is read here as written.
TEST_F(MessageStoreWal, AWriteFindingTheFileLockedWaitsOnlyWhileItsBusyWaitSaysSo) {
  RawDb other(path_);
  other.exec("BEGIN IMMEDIATE");
  other.exec("INSERT INTO meta (key, value) VALUES ('other', 'x')");
  EXPECT_FALSE(store_.setMeta("mine", "1"));

  int asked = 0;
  store_.setBusyWait([&](int tries) {
    ++asked;
    if (tries == 2) other.exec("COMMIT");
    return true;
  });
  EXPECT_TRUE(store_.setMeta("mine", "2")) << store_.lastError();
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(store_.meta("other"), "x");

  other.exec("BEGIN IMMEDIATE");
  store_.setBusyWait([](int) { return false; });
  EXPECT_FALSE(store_.setMeta("mine", "3"));
  other.exec("ROLLBACK");
  EXPECT_EQ(store_.meta("mine"), "2");
}

TEST_F(MessageStoreWal, AValueWrittenOverAConnectionOfItsOwnIsReadBackWholeAndAFailedOneChangesNothing) {
  const std::string large(3 * 1024 * 1024, 'v');
  std::string error;
  ASSERT_TRUE(setMetaInFile(path_, "kept", large, 0, &error)) << error;
  EXPECT_EQ(store_.meta("kept"), large);

  ASSERT_TRUE(store_.beginBatch());
  ASSERT_TRUE(store_.setMeta("other", "x"));
  EXPECT_FALSE(setMetaInFile(path_, "kept", "replaced", 0, &error));
  EXPECT_NE(error.find("locked"), std::string::npos) << error;
  ASSERT_TRUE(store_.endBatch());
  EXPECT_EQ(store_.meta("kept"), large);

  EXPECT_FALSE(setMetaInFile(path_ + ".missing", "kept", "x", 0, &error));
  EXPECT_FALSE(std::filesystem::exists(path_ + ".missing"));
}

}  // namespace
}  // namespace pellumo
