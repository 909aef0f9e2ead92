// What a store rebuilt after damage takes over from the damaged file: the rows that exist only on
// this computer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/store/local_carry_over.h"
#include "core/store/message_store.h"
#include "tests/core/store/store_test_support.h"

namespace pellumo {
namespace {

using testing_store::freshDir;
using testing_store::pendingMessage;
using testing_store::RawDb;
using testing_store::serverMessage;

// Settings that tell how far the server was followed. They must stay behind: the new store lacks
// the received messages, and a carried cursor would claim that it has them.
const std::vector<std::string> kSyncState = {"sync_cursor", "self_op_ver"};

// Reads in binary mode, so that two calls can be compared byte for byte.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes random bytes over the middle leaf page of a table or index (the messages table by
// default) of a closed store.
void damageMessagesPage(const std::string& path, const std::string& name = "messages") {
  std::vector<int64_t> pages;
  {
    RawDb raw(path);
    // Moves the pages still in the write-ahead log into the main file and empties the log.
    // Otherwise SQLite could read the sound copy from the log and never meet the damage.
    raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    for (const std::string& page :
         raw.rows("SELECT pageno FROM dbstat WHERE name = '" + name + "' AND pagetype = 'leaf' ORDER BY pageno")) {
      pages.push_back(std::stoll(page));
    }
  }
  // With three leaves or more the middle one has a neighbour on each side. A failed assertion
  // leaves only this helper, not the test that called it.
  ASSERT_GE(pages.size(), 3u);
  // The fixed seed gives the same noise in every run, so a failure can be repeated.
  std::mt19937 random(68);
  std::string noise(4096, '\0');
  for (char& byte : noise) byte = static_cast<char>(random() & 0xFF);
  FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  // SQLite numbers pages from 1, so page 5 starts at byte 4 * 4096 = 16384. The 4096 here and in
  // the noise has to equal the store's page size.
  ASSERT_EQ(std::fseek(file, static_cast<long>((pages[pages.size() / 2] - 1) * 4096), SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(noise.data(), 1, noise.size(), file), noise.size());
  std::fclose(file);
}

// Holds the store that is given up and the one that replaces it, both open and empty when a test
// starts. A test fills old, closes it and passes its path on, since the carry-over reads the file
// and not the open store.
class LocalCarryOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = freshDir();
    oldPath = dir + "/old.db";
    newPath = dir + "/pellumo.db";
    ASSERT_TRUE(old.open(oldPath)) << old.lastError();
    ASSERT_TRUE(fresh.open(newPath)) << fresh.lastError();
  }

  MessageStore old;
  MessageStore fresh;
  std::string oldPath;
  std::string newPath;
};

TEST_F(LocalCarryOverTest, DraftsUnsentMessagesAndSettingsComeOverButNotHowFarTheServerWasFollowed) {
  ASSERT_TRUE(old.saveDraft("g_group", "half a sentence", 1700));
  ASSERT_TRUE(old.saveDraft("s_1_2", "see you", 1800));
  ASSERT_TRUE(old.upsert(serverMessage("g_group", 1, "m1", "received")));
  ASSERT_TRUE(old.insertPending(pendingMessage("g_group", "c-pending", "waiting")));
  ASSERT_TRUE(old.insertPending(pendingMessage("s_1_2", "c-failed", "refused")));
  ASSERT_TRUE(old.markFailed("s_1_2", "c-failed", 4001));
  ASSERT_TRUE(old.setMeta("msg_reminders", "[reminder]"));
  ASSERT_TRUE(old.setLocalFile("f-1", "/files/one.jpg"));
  ASSERT_TRUE(old.setMeta("sync_cursor", "g_group\t1\n"));
  ASSERT_TRUE(old.setMeta("self_op_ver", "7"));
  ASSERT_TRUE(old.setMeta("fts_time_fill", "12"));
  old.close();
  // Taken after close(), because closing may itself still write to the file; from here on it must
  // not change.
  const std::string before = fileBytes(oldPath);

  const LocalCarryOver carried = carryOverLocalRows(oldPath, fresh, kSyncState);

  EXPECT_EQ(carried.lost, 0);
  EXPECT_EQ(carried.drafts, 2);
  EXPECT_EQ(carried.unsent, 2);
  // The reminders and the local file path are the two that arrive.
  EXPECT_EQ(carried.settings, 2);
  EXPECT_EQ(fresh.draft("g_group"), "half a sentence");
  EXPECT_EQ(fresh.draft("s_1_2"), "see you");
  // Returns failed rows as well as waiting ones, in the order they were inserted.
  const std::vector<StoredMessage> unsent = fresh.pendingMessages();
  ASSERT_EQ(unsent.size(), 2u);
  EXPECT_EQ(unsent[0].clientMsgId, "c-pending");
  EXPECT_EQ(unsent[0].status, kMessagePending);
  EXPECT_EQ(unsent[0].text, "waiting");
  EXPECT_EQ(unsent[0].body, "body:waiting");
  EXPECT_EQ(unsent[0].senderId, "u_me");
  EXPECT_EQ(unsent[1].clientMsgId, "c-failed");
  EXPECT_EQ(unsent[1].status, kMessageFailed);
  EXPECT_EQ(unsent[1].failCode, 4001);
  EXPECT_TRUE(fresh.history("g_group", 0, 10).size() == 1u) << "only the unsent row, not the received one";
  EXPECT_EQ(fresh.meta("msg_reminders"), "[reminder]");
  EXPECT_EQ(fresh.localFile("f-1"), "/files/one.jpg");
  EXPECT_EQ(fresh.meta("sync_cursor"), "");
  EXPECT_EQ(fresh.meta("self_op_ver"), "");
  // This key is not in kSyncState, so the carry-over leaves it behind by a rule of its own.
  EXPECT_EQ(fresh.meta("fts_time_fill"), "");
  EXPECT_EQ(fileBytes(oldPath), before) << "the set-aside file is only read";
}

// Clearing or wiping a history on this computer is known to this computer alone: the new store
// keeps how far, so its sync does not bring that history back.
TEST_F(LocalCarryOverTest, HistoryClearedOrWipedHereStaysClearedInTheNewStore) {
  for (uint64_t seq = 1; seq <= 9; ++seq) ASSERT_TRUE(old.upsert(serverMessage("g_group", seq, "m" + std::to_string(seq), "old")));
  ASSERT_TRUE(old.upsert(serverMessage("s_1_2", 4, "n4", "old")));
  // The cleared bound, 3, is lower than the newest seq, 4, so the check can tell the cleared bound
  // from the wiped one.
  ASSERT_TRUE(old.clearUpTo("s_1_2", 3));
  std::vector<std::string> wiped;
  ASSERT_TRUE(old.wipeLocalHistory(&wiped));
  ASSERT_TRUE(old.insertPending(pendingMessage("g_group", "c-after", "written after the wipe")));
  old.close();

  const LocalCarryOver carried = carryOverLocalRows(oldPath, fresh, kSyncState);

  EXPECT_EQ(carried.lost, 0);
  // No received row is left to copy, so 9 and 4 can come only from the remembered bounds. The
  // unsent row has no seq and does not count.
  EXPECT_EQ(fresh.maxSeqByConversation(), (std::map<std::string, uint64_t>{{"g_group", 9}, {"s_1_2", 4}}));
  EXPECT_TRUE(fresh.isSuppressed("s_1_2", 3)) << "the cleared bound came over";
  EXPECT_FALSE(fresh.isSuppressed("g_group", 5)) << "a wipe leaves history to read from the server";
  ASSERT_EQ(fresh.pendingMessages().size(), 1u);
}

// The conversation list's records come over as the running list wrote them: it knows them as
// written (a rebuild in a session writes only what changes after it), and the next start's first
// list checks every one against the server's.
TEST_F(LocalCarryOverTest, TheConversationListRecordsComeOverAsWritten) {
  ASSERT_TRUE(old.setMeta("conv_list_row:s_1_2", R"({"id":"s_1_2","title":"Ann","unread":2})"));
  ASSERT_TRUE(old.setMeta("conv_list_row:g_group", R"({"id":"g_group","title":"Team"})"));
  old.close();

  const LocalCarryOver carried = carryOverLocalRows(oldPath, fresh, kSyncState);

  EXPECT_EQ(carried.lost, 0);
  // The result is sorted by key, so g_group comes first although it was written second.
  const auto rows = fresh.metaWithPrefix("conv_list_row:");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].first, "conv_list_row:g_group");
  EXPECT_EQ(rows[1].second, R"({"id":"s_1_2","title":"Ann","unread":2})");
}

TEST_F(LocalCarryOverTest, ATableDamagedInTheMiddleIsReadFromBothEndsAndReportedAsLost) {
  constexpr int kUnsent = 300;
  for (int i = 0; i < kUnsent; ++i) {
    // The long texts spread the rows over many leaf pages, so that damage to one page costs only
    // some of them.
    ASSERT_TRUE(old.insertPending(pendingMessage("g_group", "c" + std::to_string(i), std::string(400, 'u'))));
  }
  ASSERT_TRUE(old.saveDraft("g_group", "the group's draft", 1700));
  ASSERT_TRUE(old.setMeta("msg_reminders", "[reminder]"));
  old.close();
  damageMessagesPage(oldPath);

  const LocalCarryOver carried = carryOverLocalRows(oldPath, fresh, kSyncState);

  // lost is a set of bits, one for each kind of row. Comparing it as a whole also proves that
  // drafts and settings are not reported.
  EXPECT_EQ(carried.lost, kLocalUnsent);
  EXPECT_EQ(fresh.draft("g_group"), "the group's draft");
  EXPECT_EQ(fresh.meta("msg_reminders"), "[reminder]");
  const std::vector<StoredMessage> unsent = fresh.pendingMessages();
  EXPECT_EQ(carried.unsent, int(unsent.size()));
  EXPECT_GT(unsent.size(), 0u);
  // Some rows must really be missing, or the page damage would have tested nothing.
  EXPECT_LT(unsent.size(), size_t(kUnsent));
  ASSERT_FALSE(unsent.empty());
  EXPECT_EQ(unsent.front().clientMsgId, "c0");
  EXPECT_EQ(unsent.back().clientMsgId, "c" + std::to_string(kUnsent - 1)) << "the newest, behind the damage";
  for (size_t i = 1; i < unsent.size(); ++i) {
    // The numbers are compared, not the strings, because as text "c10" sorts before "c9".
    EXPECT_LT(std::stoi(unsent[i - 1].clientMsgId.substr(1)), std::stoi(unsent[i].clientMsgId.substr(1)))
        << "sent again in their old order";
  }
}

// The unsent rows are the first and the last written, with 300 received ones between them, so the
// middle leaf of the table holds received rows only.
TEST_F(LocalCarryOverTest, DamageAmongReceivedMessagesLosesNoUnsentOneAndIsNotReportedAsLost) {
  ASSERT_TRUE(old.insertPending(pendingMessage("g_group", "c-first", "the first unsent")));
  for (uint64_t seq = 1; seq <= 300; ++seq) {
    ASSERT_TRUE(old.upsert(serverMessage("g_group", seq, "m" + std::to_string(seq), std::string(400, 'r'))));
  }
  ASSERT_TRUE(old.insertPending(pendingMessage("s_1_2", "c-last", "the last unsent")));
  old.close();
  damageMessagesPage(oldPath);

  const LocalCarryOver carried = carryOverLocalRows(oldPath, fresh, kSyncState);

  // The conversation index shows that the unreadable page held no unsent message.
  EXPECT_EQ(carried.lost, 0);
  EXPECT_EQ(carried.unsent, 2);
  const std::vector<StoredMessage> unsent = fresh.pendingMessages();
  ASSERT_EQ(unsent.size(), 2u);
  EXPECT_EQ(unsent[0].clientMsgId, "c-first");
  EXPECT_EQ(unsent[1].clientMsgId, "c-last");
}

// The unsent rows are read from the table itself: a damaged index of them hides none.
TEST_F(LocalCarryOverTest, DamageToTheIndexOfUnsentRowsLosesNoUnsentOne) {
  // Index entries are small, so it takes this many rows to give the index the three leaf pages
  // that the damage helper asks for.
  constexpr int kUnsent = 1500;
  {
    // The scope ends the batch at the closing brace, so the rows are committed before the store is
    // closed.
    MessageStore::BatchScope batch(&old);
    for (int i = 0; i < kUnsent; ++i) {
      ASSERT_TRUE(old.insertPending(pendingMessage("g_group", "c" + std::to_string(i), "unsent")));
    }
  }
  old.close();
  damageMessagesPage(oldPath, "idx_messages_unsent");

  const LocalCarryOver carried = carryOverLocalRows(oldPath, fresh, kSyncState);

  EXPECT_EQ(carried.lost, 0);
  EXPECT_EQ(carried.unsent, kUnsent);
  const std::vector<StoredMessage> unsent = fresh.pendingMessages();
  ASSERT_EQ(unsent.size(), size_t(kUnsent));
  EXPECT_EQ(unsent.front().clientMsgId, "c0");
  EXPECT_EQ(unsent.back().clientMsgId, "c" + std::to_string(kUnsent - 1));
}

TEST_F(LocalCarryOverTest, AFileThatIsNoStoreAtAllLosesEveryKind) {
  // The fixture opened this store, so it has to let go of the file before the content is replaced.
  old.close();
  {
    std::ofstream junk(oldPath, std::ios::binary | std::ios::trunc);
    // Two pages' worth of one letter: without the SQLite header nothing in the file can be read as
    // a table, so each kind is reported as lost.
    junk << std::string(8192, 'x');
  }
  const LocalCarryOver carried = carryOverLocalRows(oldPath, fresh, kSyncState);
  EXPECT_EQ(carried.lost, kLocalDrafts | kLocalUnsent | kLocalSettings);
  EXPECT_EQ(carried.drafts + carried.unsent + carried.settings, 0);
  EXPECT_TRUE(fresh.pendingMessages().empty());
}

}  // namespace
}  // namespace pellumo
