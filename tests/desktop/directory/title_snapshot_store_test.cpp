#include "desktop/directory/title_snapshot_store.h"

#include <QThread>

#include <future>
#include <mutex>
#include <utility>

#include "core/store/message_store.h"
#include "tests/desktop/directory/title_cache_fixture.h"

namespace pellumo::desktop::testing {
namespace {

// The warnings logged while it lives, from any thread.
class Warnings {
 public:
  Warnings() {
    std::lock_guard lock(mutex());
    lines().clear();
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type != QtWarningMsg) return;
      std::lock_guard lock(mutex());
      lines().append(text);
    });
  }
  ~Warnings() { qInstallMessageHandler(previous_); }
  Warnings(const Warnings&) = delete;
  Warnings& operator=(const Warnings&) = delete;

  [[nodiscard]] static QStringList taken() {
    std::lock_guard lock(mutex());
    return lines();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static QStringList& lines() {
    static QStringList captured;
    return captured;
  }
  QtMessageHandler previous_ = nullptr;
};

class TitleSnapshotStoreTest : public TitleCacheTest {
 protected:
  void SetUp() override {
    TitleCacheTest::SetUp();
    dbPath = scratchDir(QStringLiteral("snapshots")) + QStringLiteral("/pellumo.db");
    ASSERT_TRUE(store.open(dbPath.toStdString()));
  }

  [[nodiscard]] QByteArray stored() const { return QByteArray::fromStdString(store.meta(kTitleSnapshotKey)); }

  // The writer stops before its first write until released (a write on this thread never waits).
  void holdWrites(TitleSnapshotStore& snapshots) {
    snapshots.setBeforeWrite([this, first = true, asking = QThread::currentThread()]() mutable {
      if (!std::exchange(first, false)) return;
      writerThread = QThread::currentThread();
      reached.set_value();
      if (writerThread != asking) release.get_future().wait();
    });
  }

  QString dbPath;
  MessageStore store;
  QThread* writerThread = nullptr;
  std::promise<void> reached;
  std::promise<void> release;
};

TEST_F(TitleSnapshotStoreTest, TheDocumentIsMadeAndWrittenOffTheAskingThread) {
  loadLists();
  TitleSnapshotStore snapshots(dbPath);
  holdWrites(snapshots);
  snapshots.save(*cache);
  // The writer is held inside its write, and this thread goes on: it reads, names and asks again.
  reached.get_future().wait();
  EXPECT_NE(writerThread, QThread::currentThread());
  EXPECT_TRUE(stored().isEmpty());
  cache->setUserSummary(QStringLiteral("650"), QStringLiteral("Later"));
  EXPECT_EQ(cache->convTitle(QStringLiteral("g_1")), QStringLiteral("Hikers"));
  EXPECT_FALSE(snapshots.writingFile());
  release.set_value();
  ASSERT_TRUE(snapshots.flush());
  EXPECT_EQ(snapshots.written(), 1);
  // The state taken when it was asked, not the names learnt since.
  TitleCache before(*api, nullptr);
  before.restoreSnapshot(stored());
  EXPECT_EQ(before.convTitle(QStringLiteral("g_1")), QStringLiteral("Hikers"));
  EXPECT_TRUE(before.memberName(QString(), QStringLiteral("650")).isEmpty());
}

TEST_F(TitleSnapshotStoreTest, TheLatestStateWinsAndOneWriteIsUnderWayAtMost) {
  loadLists();
  TitleSnapshotStore snapshots(dbPath);
  holdWrites(snapshots);
  snapshots.save(*cache);
  reached.get_future().wait();
  // Two quick changes while the first write is under way: the second replaces the first.
  loadMembers(QStringLiteral("g_1"), kMembersG1);
  snapshots.save(*cache);
  cache->addUnknownUser(QStringLiteral("650"), QStringLiteral("a650"));
  snapshots.save(*cache);
  const QByteArray latest = cache->snapshot();
  release.set_value();
  ASSERT_TRUE(snapshots.flush());
  EXPECT_EQ(snapshots.written(), 2);
  EXPECT_EQ(stored(), latest);
}

TEST_F(TitleSnapshotStoreTest, TheStoredDocumentReadsBackAsTheCacheHeldItAndIsNotWrittenAgain) {
  loadLists();
  loadMembers(QStringLiteral("g_1"), kMembersG1);
  cache->setMySummary(QStringLiteral("mine"));
  {
    TitleSnapshotStore snapshots(dbPath);
    snapshots.save(*cache);
    // Going away waits for the write.
  }
  EXPECT_EQ(stored(), cache->snapshot());

  // Read at the next start: the names come back, and the document, unchanged, is not written again.
  TitleCache restored(*api, nullptr);
  restored.setMyUserId(QStringLiteral("100"));
  TitleSnapshotStore again(dbPath);
  again.restore(restored, store);
  for (const char* id : {"s_100_200", "s_100_201", "g_1", "g_42", "c_7"}) {
    EXPECT_EQ(restored.convTitle(QString::fromLatin1(id)), cache->convTitle(QString::fromLatin1(id))) << id;
    EXPECT_EQ(restored.avatarFileId(QString::fromLatin1(id)), cache->avatarFileId(QString::fromLatin1(id))) << id;
  }
  again.save(*cache);
  ASSERT_TRUE(again.flush());
  EXPECT_EQ(again.written(), 0);
  EXPECT_EQ(again.unchanged(), 1);
}

TEST_F(TitleSnapshotStoreTest, AFailedWriteLeavesTheStoredDocumentWholeAndIsLogged) {
  loadLists();
  ASSERT_TRUE(store.setMeta(kTitleSnapshotKey, "stored before"));
  // Another connection holds the file for writing; the snapshot's write does not wait for it.
  MessageStore holder;
  ASSERT_TRUE(holder.open(dbPath.toStdString()));
  ASSERT_TRUE(holder.beginBatch());
  ASSERT_TRUE(holder.setMeta("other", "x"));
  TitleSnapshotStore snapshots(dbPath, 0);
  {
    Warnings warnings;
    snapshots.save(*cache);
    EXPECT_FALSE(snapshots.flush());
    EXPECT_EQ(snapshots.failed(), 1);
    EXPECT_EQ(warnings.taken().filter(QStringLiteral("title snapshot could not be stored")).size(), 1)
        << warnings.taken().join(u'\n').toStdString();
  }
  ASSERT_TRUE(holder.endBatch());
  EXPECT_EQ(stored(), "stored before");
  // The same state is written once the file is free again.
  snapshots.save(*cache);
  ASSERT_TRUE(snapshots.flush());
  EXPECT_EQ(stored(), cache->snapshot());
}

// The picture members' names are looked up on the cache's thread a slice per turn, here a group
// each: the state goes to the writer once every group is named, and a flush names the rest at once.
TEST_F(TitleSnapshotStoreTest, PictureMembersAreNamedASlicePerTurnBeforeTheWrite) {
  routeLists(kFriends,
             R"({"groups":[{"conv_id":"g_1","name":"Hikers","grid_members":[{"user_id":"200"},{"user_id":"201"}]},)"
             R"({"conv_id":"g_2","name":"Cooks","grid_members":[{"user_id":"201"}]},)"
             R"({"conv_id":"g_3","name":"Chess","grid_members":[{"user_id":"200"}]}]})");
  cache->setMyUserId(QStringLiteral("100"));
  const int before = finishedReplies;
  cache->refresh();
  ASSERT_TRUE(waitReplies(before + 3));
  TitleSnapshotStore snapshots(dbPath, TitleSnapshotStore::kBusyWaitMs, 0);
  snapshots.save(*cache);
  EXPECT_TRUE(snapshots.naming());
  ASSERT_TRUE(TestPeer::waitFor([&] { return !snapshots.naming(); }, 5000));
  ASSERT_TRUE(snapshots.flush());
  EXPECT_EQ(snapshots.written(), 1);
  EXPECT_EQ(stored(), cache->snapshot());
  EXPECT_TRUE(stored().contains(R"(["201","","Carol"])")) << stored().toStdString();

  cache->setUserSummary(QStringLiteral("200"), QStringLiteral("Robert"));
  snapshots.save(*cache);
  EXPECT_TRUE(snapshots.naming());
  ASSERT_TRUE(snapshots.flush());
  EXPECT_FALSE(snapshots.naming());
  EXPECT_EQ(stored(), cache->snapshot());
  EXPECT_TRUE(stored().contains(R"(["200","","Robert"])")) << stored().toStdString();
}

TEST_F(TitleSnapshotStoreTest, NoSnapshotStoredRestoresNothing) {
  TitleCache empty(*api, nullptr);
  QSignalSpy emptyChanges(&empty, &TitleCache::changed);
  TitleSnapshotStore snapshots(dbPath);
  snapshots.restore(empty, store);
  EXPECT_EQ(emptyChanges.size(), 0);
}

}  // namespace
}  // namespace pellumo::desktop::testing
