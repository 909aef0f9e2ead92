/*
 * Checks the change log through which a reader learns which message rows were written since a
 * stamp it took earlier. A test takes changeStamp(), writes, and asks changesSince() for one
 * conversation; each entry describes a row before and after the write. When the log cannot answer
 * completely the call returns false, and the reader must not take that for "no changes". Batches
 * and a wipe must not stop the logging.
 */
#include <gtest/gtest.h>

#include "core/store/message_store.h"
#include "tests/core/store/store_test_support.h"

namespace pellumo {
namespace {

using testing_store::freshDir;
using testing_store::pendingMessage;
using testing_store::serverMessage;

// Five writes follow the stamp, one of them to s_1_3, so s_1_2 has four entries: a waiting row
// appears with seq 0, the acknowledgement moves it from 0 to 7, seq 8 arrives without a client id,
// and seq 7 disappears, leaving only its before side.
TEST(MessageStoreChanges, TheLogNamesEveryWrittenRowAndForgetsWhatItNoLongerHolds) {
  const std::string path = freshDir() + "/store.db";
  MessageStore store;
  ASSERT_TRUE(store.open(path));
  const uint64_t start = store.changeStamp();
  ASSERT_TRUE(store.insertPending(pendingMessage("s_1_2", "own", "hi")));
  ASSERT_TRUE(store.markSent("s_1_2", "own", 7, 2000));
  ASSERT_TRUE(store.insertPending(pendingMessage("s_1_3", "other", "elsewhere")));
  ASSERT_TRUE(store.upsert(serverMessage("s_1_2", 8, "", "no client id")));
  ASSERT_TRUE(store.deleteSeqs("s_1_2", {7}));

  std::vector<MessageStore::MessageChange> changes;
  ASSERT_TRUE(store.changesSince("s_1_2", start, &changes));
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_TRUE(!changes[0].before && changes[0].after && changes[0].afterClientMsgId == "own" &&
              changes[0].afterSeq == 0);
  EXPECT_TRUE(changes[1].before && changes[1].beforeSeq == 0 && changes[1].after && changes[1].afterSeq == 7);
  EXPECT_TRUE(!changes[2].before && changes[2].afterSeq == 8 && changes[2].afterClientMsgId.empty());
  EXPECT_TRUE(changes[3].before && changes[3].beforeSeq == 7 && changes[3].beforeClientMsgId == "own" &&
              !changes[3].after);
  changes.clear();
  ASSERT_TRUE(store.changesSince("s_1_2", store.changeStamp(), &changes));
  EXPECT_TRUE(changes.empty());

  // Past the writes the log keeps, and for a stamp of an earlier open, it cannot tell.
  const uint64_t middle = store.changeStamp();
  {
    MessageStore::BatchScope batch(&store);
    // The <= makes one write more than the log keeps. They all go to another conversation, yet
    // they push out the entries after middle, as the log is shared by all conversations.
    for (size_t i = 0; i <= MessageStore::kChangeLogSize; ++i) {
      ASSERT_TRUE(store.insertPending(pendingMessage("s_1_3", "burst" + std::to_string(i), "x")));
    }
  }
  EXPECT_FALSE(store.changesSince("s_1_2", middle, &changes));
  // A batch moves temporary objects to memory and back; writes after it are still logged.
  const uint64_t afterBurst = store.changeStamp();
  ASSERT_TRUE(store.edit("s_1_2", 8, "", "edited"));
  changes.clear();
  ASSERT_TRUE(store.changesSince("s_1_2", afterBurst, &changes));
  EXPECT_EQ(changes.size(), 1u);
  // A second store on the same file: the file is shared, the log is not, so a stamp from the first
  // store means nothing here.
  MessageStore again;
  ASSERT_TRUE(again.open(path));
  EXPECT_FALSE(again.changesSince("s_1_2", middle, &changes));
  ASSERT_TRUE(again.recall("s_1_2", 8, "2"));
  changes.clear();
  // One write moves the stamp by one, so the current stamp minus 1 covers just the recall.
  ASSERT_TRUE(again.changesSince("s_1_2", again.changeStamp() - 1, &changes));
  ASSERT_EQ(changes.size(), 1u);
  // A recall rewrites the row and keeps it, so the entry still has an after side with its seq.
  EXPECT_EQ(changes[0].afterSeq, 8u);
}

// Wiping the history compacts the file through temporary storage on disk and back; the log
// still names the writes after it, inside a batch and out.
TEST(MessageStoreChanges, WritesAfterAWipeAreStillLogged) {
  MessageStore store;
  ASSERT_TRUE(store.open(freshDir() + "/store.db"));
  ASSERT_TRUE(store.upsert(serverMessage("s_1_2", 1, "a", "before the wipe")));
  ASSERT_TRUE(store.wipeLocalHistory(nullptr));
  // Taken after the wipe, so that the rows it removed are not among the changes counted below.
  const uint64_t start = store.changeStamp();
  ASSERT_TRUE(store.insertPending(pendingMessage("s_1_2", "own", "after")));
  {
    MessageStore::BatchScope batch(&store);
    ASSERT_TRUE(store.upsert(serverMessage("s_1_2", 5, "b", "pushed")));
  }
  std::vector<MessageStore::MessageChange> changes;
  ASSERT_TRUE(store.changesSince("s_1_2", start, &changes));
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].afterClientMsgId, "own");
  EXPECT_EQ(changes[1].afterSeq, 5u);
}

}  // namespace
}  // namespace pellumo
