// What the store tells its owner when the disk is full or the file is damaged.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/store/message_store.h"
#include "tests/core/store/store_test_support.h"
#include "tests/support/failing_writes.h"

namespace pellumo {
namespace {

using testing_store::freshDir;
using testing_store::RawDb;
using testing_store::serverMessage;

class MessageStoreFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    path = freshDir() + "/pellumo.db";
    ASSERT_TRUE(store.open(path)) << store.lastError();
    store.setFaultHandler([this](int fault) { faults.push_back(fault); });
  }

  testing::FailingWrites disk;  // before the store opens
  MessageStore store;
  std::string path;
  std::vector<int> faults;
};

TEST_F(MessageStoreFaults, AFullDiskFailsTheWriteAndIsReported) {
  ASSERT_TRUE(store.upsert(serverMessage("g_1", 1, "a", "first")));
  EXPECT_TRUE(faults.empty());

  disk.setFailing(true);
  EXPECT_FALSE(store.upsert(serverMessage("g_1", 2, "b", "second")));
  ASSERT_FALSE(faults.empty());
  EXPECT_EQ(faults.back(), kStoreFaultFull);

  // In a batch the rows seem written until the commit finds no room: none of them stays.
  faults.clear();
  ASSERT_TRUE(store.beginBatch());
  store.upsertAll({serverMessage("g_1", 3, "c", "third"), serverMessage("g_1", 4, "d", "fourth")});
  EXPECT_FALSE(store.endBatch());
  EXPECT_EQ(faults.back(), kStoreFaultFull);

  disk.setFailing(false);
  const auto rows = store.history("g_1", 0, 10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].seq, 1u);
}

TEST_F(MessageStoreFaults, TheFirstWriteThatReachesTheFileAfterAFullDiskSaysSoOnce) {
  int recovered = 0;
  store.setRecoveryHandler([&recovered] { ++recovered; });
  ASSERT_TRUE(store.upsert(serverMessage("g_1", 1, "a", "first")));
  EXPECT_EQ(recovered, 0);  // nothing had failed

  disk.setFailing(true);
  EXPECT_FALSE(store.upsert(serverMessage("g_1", 2, "b", "second")));
  ASSERT_TRUE(store.beginBatch());
  store.upsertAll({serverMessage("g_1", 3, "c", "third")});
  EXPECT_FALSE(store.endBatch());
  EXPECT_EQ(recovered, 0);

  // Room again: a write inside a batch is not on the file until the batch commits.
  disk.setFailing(false);
  ASSERT_TRUE(store.beginBatch());
  store.upsertAll({serverMessage("g_1", 2, "b", "second"), serverMessage("g_1", 3, "c", "third")});
  EXPECT_EQ(recovered, 0);
  EXPECT_TRUE(store.endBatch());
  EXPECT_EQ(recovered, 1);
  ASSERT_TRUE(store.upsert(serverMessage("g_1", 4, "d", "fourth")));
  EXPECT_EQ(recovered, 1);

  // A write outside a batch tells as well.
  disk.setFailing(true);
  EXPECT_FALSE(store.upsert(serverMessage("g_1", 5, "e", "fifth")));
  disk.setFailing(false);
  ASSERT_TRUE(store.upsert(serverMessage("g_1", 5, "e", "fifth")));
  EXPECT_EQ(recovered, 2);
  EXPECT_EQ(store.history("g_1", 0, 10).size(), 5u);
}

// A write that changes no row and a batch that wrote nothing put nothing on the file: they pass
// on a full disk too, and prove nothing about it.
TEST_F(MessageStoreFaults, AWriteThatChangedNothingDoesNotSayTheDiskTakesWritesAgain) {
  int recovered = 0;
  store.setRecoveryHandler([&recovered] { ++recovered; });
  ASSERT_TRUE(store.upsert(serverMessage("g_1", 1, "a", "first")));
  disk.setFailing(true);
  EXPECT_FALSE(store.upsert(serverMessage("g_1", 2, "b", "second")));

  EXPECT_TRUE(store.markRetry("g_1", "no-such-message"));
  ASSERT_TRUE(store.beginBatch());
  EXPECT_TRUE(store.endBatch());
  EXPECT_EQ(recovered, 0);

  disk.setFailing(false);
  ASSERT_TRUE(store.upsert(serverMessage("g_1", 2, "b", "second")));
  EXPECT_EQ(recovered, 1);
}

TEST_F(MessageStoreFaults, UpsertAllTellsSuppressedRowsFromFailedOnes) {
  ASSERT_TRUE(store.deleteSeqs("g_1", {2}));
  {
    RawDb raw(path);
    raw.exec("CREATE TRIGGER refuse_3 BEFORE INSERT ON messages WHEN new.seq = 3 "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  }
  std::vector<bool> suppressed;
  const std::vector<bool> stored = store.upsertAll(
      {serverMessage("g_1", 1, "a", "one"), serverMessage("g_1", 2, "b", "two"), serverMessage("g_1", 3, "c", "three")},
      &suppressed);
  EXPECT_EQ(stored, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(suppressed, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(faults.empty());  // a refused row says nothing about the file
}

TEST_F(MessageStoreFaults, DamageIsReportedByTheReadThatMeetsIt) {
  std::vector<StoredMessage> rows;
  for (uint64_t seq = 1; seq <= 200; ++seq) {
    rows.push_back(serverMessage("g_1", seq, "m" + std::to_string(seq), "text " + std::string(400, 'x')));
  }
  store.upsertAll(rows);
  store.close();
  std::vector<int64_t> pages;
  {
    RawDb raw(path);
    raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    for (const std::string& page :
         raw.rows("SELECT pageno FROM dbstat WHERE name = 'messages' AND pagetype = 'leaf' ORDER BY pageno")) {
      pages.push_back(std::stoll(page));
    }
  }
  ASSERT_GE(pages.size(), 3u);
  std::mt19937 random(68);
  std::string noise(4096, '\0');
  for (char& byte : noise) byte = static_cast<char>(random() & 0xFF);
  FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fseek(file, static_cast<long>((pages[pages.size() / 2] - 1) * 4096), SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(noise.data(), 1, noise.size(), file), noise.size());
  std::fclose(file);

  ASSERT_TRUE(store.open(path));  // the damage lies inside
  EXPECT_TRUE(faults.empty());
  (void)store.history("g_1", 0, 1000);
  EXPECT_TRUE(store.lastHistoryFailed());
  ASSERT_FALSE(faults.empty());
  EXPECT_EQ(faults.back(), kStoreFaultDamaged);
}

}  // namespace
}  // namespace pellumo
