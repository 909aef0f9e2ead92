// Rows from the book and from the saved snapshot, the snapshot round trip through a real store,
// the lookups, and the cached drafts and mention flags.
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/engine/message_predicates.h"
#include "core/store/message_store.h"
#include "desktop/host/api_result.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/preview_map.h"
#include "desktop/main/sent_previews.h"
#include "tests/desktop/main/main_test_support.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop::testing {
namespace {

// Applies a list as the end of a successful pass would.
void applyList(ConversationSync& sync, const QByteArray& conversations) {
  // The reply goes straight into onPageApplied, so no server is needed. Callers join several
  // textConv objects with commas, and an empty argument gives a list with no conversations.
  ApiResult reply;
  reply.data = "{\"conversations\":[" + conversations + "]}";
  sync.onPageApplied(reply);
}

// Builds one conversation as JSON. The chained arg calls fill the lowest marker left, so the type
// lands in %4 although it stands before %2 in the text. An id starting with "g_" gets conv_type 2,
// any other gets 1. The extra fields come last: one that repeats a key, such as "unread":3 after
// the fixed "unread":0, counts because the JSON parser keeps the later value.
QByteArray textConv(const char* id, int version, qint64 timeMs, const QByteArray& extra = {}) {
  return QStringLiteral(R"({"conv_id":"%1","conv_type":%4,"version":%2,"unread":0,"last_message":{"sender_id":"5","send_time_ms":%3,"text":{"text":"hello"}}%5})")
      .arg(QLatin1String(id))
      .arg(version)
      .arg(timeMs)
      .arg(QLatin1String(id).startsWith(QLatin1String("g_")) ? 2 : 1)
      .arg(QString::fromUtf8(extra.isEmpty() ? QByteArray() : "," + extra))
      .toUtf8();
}

// A message of ours still waiting for the server.
StoredMessage pendingRow(const char* conv, const char* client, int type, qint64 time, const char* text) {
  // The sender is "100", while the last message built by textConv comes from "5". The recall test
  // passes the same "100" when it takes a message back.
  StoredMessage m;
  m.convId = conv;
  m.clientMsgId = client;
  m.senderId = "100";
  m.type = type;
  m.sendTimeMs = time;
  m.text = text;
  m.status = kMessagePending;
  return m;
}

// A store in a scratch folder that goes away with the test.
struct ScratchStore {
  // The folder is declared before the store, so the store is destroyed first and its database file
  // is closed before the folder is removed.
  QTemporaryDir dir{test::testTmpRoot() + QStringLiteral("/main-rows-XXXXXX")};
  MessageStore store;

  [[nodiscard]] bool open() {
    // A folder that could not be created makes this false before any path is built from it, so
    // callers must check the result.
    return dir.isValid() && store.open((dir.path() + QStringLiteral("/pellumo.db")).toStdString());
  }
};

// Opens the store with our pending "mine" in s_2 (time 5000) and applies a list in which s_1
// (4500) is newer than s_2's last message (3000).
[[nodiscard]] bool openWithPendingMine(ScratchStore& scratch, ConversationSync& sync) {
  // The pending row alone does not change the order: the sync learns of it through a preview
  // provider, which each test sets afterwards. Then 5000 puts s_2 ahead of s_1 at 4500; without it
  // s_2 has 3000 and comes second.
  if (!scratch.open() || !scratch.store.insertPending(pendingRow("s_2", "c1", 1, 5000, "mine"))) return false;
  applyList(sync, textConv("s_1", 1, 4500) + "," + textConv("s_2", 2, 3000));
  return true;
}

// Gives each test a fresh sync with English texts. The client is declared before the sync that
// refers to it, so it is destroyed after it.
class ConversationRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    api = std::make_unique<ApiClient>(QUrl(QStringLiteral("http://127.0.0.1:9")), 1000);
    sync = std::make_unique<ConversationSync>(*api, english(), nullptr);
    // The lookup runs when a title is asked for, so a test may fill titles later. An id that is
    // missing there gives an empty string, and the sync then falls back to another title.
    sync->setTitleResolver([this](const QString& id) { return titles.value(id); });
  }

  std::unique_ptr<ApiClient> api;
  std::unique_ptr<ConversationSync> sync;
  QHash<QString, QString> titles;
};

// One list holds every kind of row at once, with times chosen so that sorting by time alone would
// give a different order.
TEST_F(ConversationRowsTest, OrderFlagsAndRemovedRows) {
  applyList(*sync, textConv("s_old", 1, 1000) + "," +
                       textConv("s_pin", 2, 500, R"("pinned":true)") + "," +
                       textConv("s_arch", 3, 9000, R"("archived":true,"pinned":true)") + "," +
                       textConv("s_new", 4, 2000, R"("muted":true,"unread":3,"max_seq":10,"read_seq":7)") + "," +
                       textConv("g_rm", 5, 1500, R"("removed":true,"removed_reason":"removed","removed_by":"0","unread":4,"marked_unread":true)") + "," +
                       textConv("g_left", 6, 1600, R"("removed":true,"removed_reason":"left")") + "," +
                       textConv("s_hidden", 7, 9999, R"("hidden":true)") + "," +
                       textConv("s_bg", 8, 100, R"("background_file_id":"0","chat_lock":true)"));
  // This provider has a draft for every id, so an empty draft in a row below was withheld by the
  // sync and not merely absent.
  sync->setDraftProvider([](const QString& id) { return QStringLiteral("draft of ") + id; });

  const QList<ConversationItem> rows = sync->items();
  QStringList ids;
  for (const ConversationItem& row : rows) ids.append(row.id);
  // The pinned row leads in spite of its time of 500, then 2000, 1500, 1000 and 100 follow. The
  // archived row is last although it is pinned and has 9000. The group that was left and the
  // hidden conversation give no row.
  EXPECT_EQ(ids, (QStringList{"s_pin", "s_new", "g_rm", "s_old", "s_bg", "s_arch"}));

  // The list gave this group 4 unread and a manual unread mark. Removal overrides both, and the
  // notice takes the place of "hello" as the preview.
  const ConversationItem& removed = rows[2];
  EXPECT_EQ(removed.removed_reason, QStringLiteral("removed"));
  EXPECT_EQ(removed.preview, QStringLiteral("You were removed from the group."));
  EXPECT_EQ(removed.unread, 0u);
  EXPECT_FALSE(removed.marked_unread);
  EXPECT_TRUE(removed.draft.isEmpty());
  EXPECT_EQ(removed.title, QStringLiteral("Group"));  // fallback title by type

  EXPECT_EQ(rows[1].draft, QStringLiteral("draft of s_new"));
  EXPECT_TRUE(rows[1].muted);
  EXPECT_EQ(rows[1].unread, 3u);
  // A lock hides the message text and the draft alike. The background id "0" counts as no
  // background, in the row as well as in backgroundFileId below.
  const ConversationItem& locked = rows[4];
  EXPECT_TRUE(locked.locked);
  EXPECT_TRUE(locked.draft.isEmpty());
  EXPECT_FALSE(locked.background);
  EXPECT_EQ(locked.preview, QStringLiteral("[Locked]"));
  EXPECT_TRUE(rows[5].archived);

  EXPECT_EQ(sync->maxSeq(QStringLiteral("s_new")), 10u);
  EXPECT_EQ(sync->readSeq(QStringLiteral("s_new")), 7u);
  EXPECT_EQ(sync->readSeq(QStringLiteral("g_rm")), 0u);
  EXPECT_EQ(sync->unreadCount(QStringLiteral("g_rm")), 0u);
  EXPECT_EQ(sync->backgroundFileId(QStringLiteral("s_bg")), QString());
  EXPECT_TRUE(sync->isChatLocked(QStringLiteral("s_bg")));
  EXPECT_EQ(sync->totalUnread(), 0u);  // the only unread one is muted
  // An id the book does not know is answered with zero.
  EXPECT_EQ(sync->unreadCount(QStringLiteral("nope")), 0u);
}

// Counting providers show when the sync really asks. Both answers are kept per conversation, but a
// draft is dropped only on request, while a mention flag is also checked again when the unread
// count changes.
TEST_F(ConversationRowsTest, DraftsAndMentionsAreCachedUntilTheyChange) {
  int draftReads = 0;
  int mentionChecks = 0;
  QString storedDraft = QStringLiteral("one");
  sync->setDraftProvider([&](const QString&) {
    ++draftReads;
    return storedDraft;
  });
  // The answer depends on the count passed in: 1 unread gives no mention, 2 gives one.
  sync->setMentionCheck([&](const QString&, quint64 unread) {
    ++mentionChecks;
    return unread > 1;
  });
  applyList(*sync, textConv("g_1", 1, 1000, R"("unread":1,"max_seq":5)") + "," + textConv("s_2", 2, 900));
  // Whatever the pass itself may have read is taken as the base, so the next check measures
  // items() alone.
  const int readsAfterPass = draftReads;

  // Five calls build ten rows in total, yet only two draft reads are expected.
  for (int i = 0; i < 5; ++i) (void)sync->items();
  EXPECT_EQ(draftReads, readsAfterPass + 2);  // once per conversation, then from the cache
  EXPECT_EQ(mentionChecks, 1);                 // g_1 only: s_2 has nothing unread
  EXPECT_FALSE(sync->items()[0].mentioned);

  storedDraft = QStringLiteral("two");
  // The stored draft has changed, but nobody told the sync, so the row still shows the cached
  // text. Code that changes a draft must call invalidateDraft.
  EXPECT_EQ(sync->items()[0].draft, QStringLiteral("one"));
  sync->invalidateDraft(QStringLiteral("g_1"));
  EXPECT_EQ(sync->items()[0].draft, QStringLiteral("two"));
  // Only g_1 was invalidated. The other row keeps "one" although the provider would now answer
  // "two".
  EXPECT_EQ(sync->items()[1].draft, QStringLiteral("one"));

  // A new message changes the unread count: the flag is checked again.
  applyList(*sync, textConv("g_1", 3, 2000, R"("unread":2,"max_seq":6)"));
  // The unread count went from 1 to 2, which passes the check's limit, so the flag turns on after
  // exactly one more check.
  EXPECT_TRUE(sync->items()[0].mentioned);
  EXPECT_EQ(mentionChecks, 2);
  (void)sync->items();
  EXPECT_EQ(mentionChecks, 2);
  // Drops the flag while the unread count stays at 2, so the next rows ask once more.
  sync->invalidateMention(QStringLiteral("g_1"));
  (void)sync->items();
  EXPECT_EQ(mentionChecks, 3);
}

// Most conversations have no draft: that answer is cached too, until the draft changes.
TEST_F(ConversationRowsTest, AConversationWithoutADraftIsAskedOnceUntilItsDraftChanges) {
  // The provider answers with an empty string at first. A cache that took an empty draft for "not
  // read yet" would ask again on each of the five calls.
  int draftReads = 0;
  QString storedDraft;
  sync->setDraftProvider([&](const QString&) {
    ++draftReads;
    return storedDraft;
  });
  applyList(*sync, textConv("g_1", 1, 1000) + "," + textConv("s_2", 2, 900));
  const int readsAfterPass = draftReads;
  for (int i = 0; i < 5; ++i) (void)sync->items();
  EXPECT_EQ(draftReads, readsAfterPass + 2);
  EXPECT_TRUE(sync->items()[0].draft.isEmpty());

  storedDraft = QStringLiteral("later");
  EXPECT_TRUE(sync->items()[0].draft.isEmpty());
  sync->invalidateDraft(QStringLiteral("g_1"));
  EXPECT_EQ(sync->items()[0].draft, QStringLiteral("later"));
  EXPECT_TRUE(sync->items()[1].draft.isEmpty());
  storedDraft.clear();
  // Drops the cached drafts of all conversations. No whole-read provider is set here, so each
  // conversation is asked again by itself.
  sync->invalidateDrafts();
  EXPECT_TRUE(sync->items()[0].draft.isEmpty());
  // Two reads for the first rows, one after g_1 was invalidated and two after all were: 2 + 1 + 2
  // = 5.
  EXPECT_EQ(draftReads, readsAfterPass + 5);
}

// The first rows take every draft in one read, the start's rows as the list's: a long list asks
// no question per conversation, and only a conversation whose draft changed is asked about.
TEST_F(ConversationRowsTest, TheFirstRowsReadEveryDraftAtOnce) {
  MemorySnapshots saved;
  saved.records.insert(QStringLiteral("s_1"), R"({"id":"s_1","title":"One","time_ms":3000})");
  saved.records.insert(QStringLiteral("s_2"), R"({"id":"s_2","title":"Two","time_ms":2000})");
  saved.records.insert(QStringLiteral("g_3"), R"({"id":"g_3","title":"Three","time_ms":1000,"locked":true})");
  QHash<QString, QString> stored{{QStringLiteral("s_2"), QStringLiteral("see you")},
                                 {QStringLiteral("g_3"), QStringLiteral("hidden by the lock")}};
  int wholeReads = 0;
  QStringList asked;
  // Returns all drafts in one map. An id missing from the map has no draft, and that counts as an
  // answer too.
  sync->setDraftsProvider([&] {
    ++wholeReads;
    return stored;
  });
  // With both providers set, this one serves only single conversations that were invalidated. The
  // ids are recorded to show which ones were asked.
  sync->setDraftProvider([&](const QString& id) {
    asked.append(id);
    return stored.value(id);
  });
  sync->setSnapshotStore(saved.storage());
  const auto drafts = [this] {
    QStringList out;
    for (const ConversationItem& row : sync->items()) out.append(row.id + QLatin1Char('=') + row.draft);
    return out;
  };
  // The start's rows come from the three records. g_3 has a stored draft, but its record is
  // locked, so the draft stays out of the row.
  EXPECT_EQ(drafts(), (QStringList{"s_1=", "s_2=see you", "g_3="}));
  applyList(*sync, textConv("s_1", 1, 3000) + "," + textConv("s_2", 2, 2000) + "," + textConv("s_4", 4, 500));
  // The first server list replaces the snapshot rows, so g_3 is gone. s_4 is new here and still
  // causes no question, because the earlier whole read already covered it.
  EXPECT_EQ(drafts(), (QStringList{"s_1=", "s_2=see you", "s_4="}));
  EXPECT_EQ(wholeReads, 1);
  EXPECT_TRUE(asked.isEmpty());

  stored.insert(QStringLiteral("s_4"), QStringLiteral("later"));
  stored.remove(QStringLiteral("s_2"));
  // Both directions are covered: s_4 gained a draft and s_2 lost its own. Each costs one single
  // question and no whole read.
  sync->invalidateDraft(QStringLiteral("s_4"));
  sync->invalidateDraft(QStringLiteral("s_2"));
  EXPECT_EQ(drafts(), (QStringList{"s_1=", "s_2=", "s_4=later"}));
  (void)sync->items();
  // The order of the questions is not part of the rule, so it is sorted away before comparing.
  asked.sort();
  EXPECT_EQ(asked, (QStringList{"s_2", "s_4"}));
  EXPECT_EQ(wholeReads, 1);
  // Every draft may have changed (another conversation shown): one read again.
  sync->invalidateDrafts();
  EXPECT_EQ(drafts(), (QStringList{"s_1=", "s_2=", "s_4=later"}));
  EXPECT_EQ(wholeReads, 2);
  // The new whole read answered for all rows, so the single provider was not asked again.
  EXPECT_EQ(asked.size(), 2);
}

// Writes rows through one sync, loads them in a second one on the same database, and then follows
// the second one until a server list takes over.
TEST_F(ConversationRowsTest, SnapshotRoundTripThroughTheStore) {
  const QString dir = scratchDir(QStringLiteral("snapshot"));
  MessageStore store;
  ASSERT_TRUE(store.open((dir + QStringLiteral("/pellumo.db")).toStdString()));
  // Each sync gets its own storage object over the same store, as two starts of the program would.
  const auto storage = [&store] { return storedSnapshots([&store] { return &store; }); };
  // Reads the saved JSON directly from the store, so the checks see what was written and not what
  // a sync makes of it.
  const auto record = [&store](const char* id) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(store.meta(std::string(kSnapshotRecordPrefix) + id))).object();
  };

  titles.insert(QStringLiteral("s_1"), QStringLiteral("Alice"));
  // A clock that stands still: the records are written in one turn however slow the machine is.
  const auto stillClock = [] { return qint64(0); };
  sync->setSnapshotClock(stillClock);
  sync->setSnapshotStore(storage());
  EXPECT_TRUE(sync->items().isEmpty());
  applyList(*sync, textConv("s_1", 1, 1000, R"("unread":2,"pinned":true)") + "," +
                       textConv("g_2", 2, 900, R"("removed":true,"removed_reason":"dissolved","removed_name":"Old team","removed_avatar_file_id":"av2")") + "," +
                       textConv("s_3", 3, 800, R"("archived":true,"muted":true,"background_file_id":"bg","marked_unread":true)"));
  const QList<ConversationItem> applied = sync->items();

  // One record per conversation.
  EXPECT_EQ(store.metaWithPrefix(kSnapshotRecordPrefix).size(), 3u);
  EXPECT_EQ(record("g_2").value(QStringLiteral("removed_name")).toString(), QStringLiteral("Old team"));
  EXPECT_FALSE(record("s_1").contains(QStringLiteral("removed_reason")));
  EXPECT_FALSE(record("s_1").contains(QStringLiteral("draft")));
  EXPECT_EQ(store.meta(kSnapshotWholeListKey), "");

  // The next start: rows at once from the snapshot, titles resolved again.
  auto next = std::make_unique<ConversationSync>(*api, english(), nullptr);
  // The spy must exist before the storage is set, because the rows are loaded and announced inside
  // that call.
  QSignalSpy updates(next.get(), &ConversationSync::updated);
  // A different name for s_1 shows that the resolver wins over the saved title. It knows nothing
  // of g_2, whose title then comes from the saved removed_name.
  next->setTitleResolver([](const QString& id) { return id == QLatin1String("s_1") ? QStringLiteral("Alice B.") : QString(); });
  next->setSnapshotClock(stillClock);
  next->setSnapshotStore(storage());
  EXPECT_EQ(updates.size(), 1);
  QList<ConversationItem> restored = next->items();
  ASSERT_EQ(restored.size(), 3);
  EXPECT_EQ(restored[0].title, QStringLiteral("Alice B."));
  // The title is the one intended difference. With it put back, the comparison covers the other
  // fields of each row.
  restored[0].title = applied[0].title;
  EXPECT_EQ(restored, applied);
  EXPECT_EQ(next->titleFor(QStringLiteral("g_2")), QStringLiteral("Old team"));
  EXPECT_EQ(next->unreadCount(QStringLiteral("s_1")), 2u);
  EXPECT_EQ(next->totalUnread(), 2u);
  EXPECT_EQ(next->removalNotice(QStringLiteral("g_2")), QStringLiteral("The group was dissolved."));
  EXPECT_EQ(next->conversationIds(), (QStringList{"s_1", "g_2", "s_3"}));

  // A local read mark in the snapshot phase.
  next->markReadLocally(QStringLiteral("s_1"), 9);
  EXPECT_EQ(next->unreadCount(QStringLiteral("s_1")), 0u);
  EXPECT_EQ(updates.size(), 2);
  next->markReadLocally(QStringLiteral("s_1"), 9);
  EXPECT_EQ(updates.size(), 2);

  // The first server list ends the snapshot phase, even an empty one.
  applyList(*next, {});
  EXPECT_TRUE(next->items().isEmpty());
  EXPECT_TRUE(next->snapshotRows().isEmpty());
}

TEST_F(ConversationRowsTest, SnapshotKeepsAnyTextAndLargeNumbers) {
  MemorySnapshots saved;
  // Quotes, a backslash, line breaks, a control character and characters outside ASCII each need
  // correct escaping or encoding to survive the JSON.
  const QString odd = QStringLiteral("q\"uote \\ back\nline\ttab \x01 ü 😀 </script>");
  titles.insert(QStringLiteral("s_1"), odd);
  sync->setSnapshotStore(saved.storage());
  // The unread count is 2^32 + 1, so a field cut to 32 bits would come back as 1. The time does
  // not fit in 32 bits either.
  applyList(*sync, textConv("s_1", 1, 1'700'000'000'123, R"("unread":4294967297)"));
  ASSERT_EQ(saved.records.size(), 1);
  // The line break in the title must be stored escaped, and the record itself must be written on
  // one line.
  EXPECT_FALSE(saved.records.value(QStringLiteral("s_1")).contains('\n'));

  // This sync has no title resolver, so the title can only come from the record.
  ConversationSync next(*api, english(), nullptr);
  next.setSnapshotStore(saved.storage());
  ASSERT_EQ(next.snapshotRows().size(), 1);
  EXPECT_EQ(next.snapshotRows()[0].title, odd);
  EXPECT_EQ(next.snapshotRows()[0].time_ms, 1'700'000'000'123);
  EXPECT_EQ(next.snapshotRows()[0].unread, 4294967297u);
}

// Later passes share one write shortly after the last of them, of the records that changed;
// leaving (quit, sign-out) writes what is still waiting.
TEST_F(ConversationRowsTest, LaterPassesWriteTheSnapshotOnceAfterAShortWhile) {
  MemorySnapshots saved;
  sync->setSnapshotStore(saved.storage());
  applyList(*sync, textConv("s_1", 1, 1000));
  // The first list is written at once, without waiting for the timer.
  ASSERT_EQ(saved.writes.size(), 1);
  applyList(*sync, textConv("s_2", 2, 2000));
  // Later lists add to the book: s_1 stays although this list does not name it. Both changes wait
  // for the same write.
  applyList(*sync, textConv("s_3", 3, 3000));
  EXPECT_EQ(saved.writes.size(), 1);
  EXPECT_TRUE(sync->isSnapshotPending());
  // Waiting this way keeps the event loop running, which the timer needs. The 5000 ms are only an
  // upper limit.
  ASSERT_TRUE(QTest::qWaitFor([&saved] { return saved.writes.size() == 2; }, 5000));
  EXPECT_FALSE(sync->isSnapshotPending());
  // Index 1 is the second write. It holds the two changed records and leaves out s_1, which was
  // saved before.
  EXPECT_EQ(saved.writtenIds(1), (QStringList{"s_2", "s_3"}));
  EXPECT_EQ(saved.records.size(), 3);
  // Waits past one more full delay to show that no further write follows.
  QTest::qWait(ConversationSync::kSnapshotDelayMs + 200);
  EXPECT_EQ(saved.writes.size(), 2);
}

TEST_F(ConversationRowsTest, QuitRightAfterAChangeKeepsIt) {
  const QString dir = scratchDir(QStringLiteral("snapshot-quit"));
  const std::string path = (dir + QStringLiteral("/pellumo.db")).toStdString();
  auto store = std::make_unique<MessageStore>();
  ASSERT_TRUE(store->open(path));
  MessageStore* raw = store.get();
  sync->setSnapshotStore(storedSnapshots([raw] { return raw; }));
  applyList(*sync, textConv("s_1", 1, 1000));
  // The first list was already written, so this change is still waiting for the timer when the
  // sync is destroyed.
  applyList(*sync, textConv("s_1", 2, 5000, R"("unread":7)"));
  // The sync must go before the store: its destructor writes the waiting change through the raw
  // pointer.
  sync.reset();  // the quit, before the timer
  store.reset();

  // Opening the file anew shows that the change reached the database and not just memory.
  MessageStore reopened;
  ASSERT_TRUE(reopened.open(path));
  ConversationSync next(*api, english(), nullptr);
  next.setSnapshotStore(storedSnapshots([&reopened] { return &reopened; }));
  ASSERT_EQ(next.snapshotRows().size(), 1);
  EXPECT_EQ(next.snapshotRows()[0].unread, 7u);
  EXPECT_EQ(next.snapshotRows()[0].time_ms, 5000);

  // A sign-out (reset) writes the waiting change through the storage it had.
  MemorySnapshots saved;
  next.setSnapshotStore(saved.storage());
  applyList(next, textConv("s_9", 1, 1000));
  // The count is taken after the first list, so the next check shows only that the second change
  // was held back.
  const qsizetype before = saved.writes.size();
  applyList(next, textConv("s_9", 2, 9000));
  EXPECT_EQ(saved.writes.size(), before);
  next.reset();
  EXPECT_TRUE(saved.records.value(QStringLiteral("s_9")).contains("9000"));
}

TEST_F(ConversationRowsTest, SnapshotOfAnotherVersionOrBadBytesGivesNoRows) {
  // A version of 2, text that is no JSON, an object without a version and empty bytes must each
  // leave the list empty and send no signal.
  for (const QByteArray& bytes : {QByteArray(R"({"v":2,"items":[{"id":"s_1"}]})"), QByteArray("not json"),
                                  QByteArray(R"({"items":[{"id":"s_1"}]})"), QByteArray()}) {
    SCOPED_TRACE(bytes.toStdString());
    QSignalSpy updates(sync.get(), &ConversationSync::updated);
    MemorySnapshots saved;
    saved.wholeList = bytes;
    sync->setSnapshotStore(saved.storage());
    EXPECT_TRUE(sync->items().isEmpty());
    EXPECT_EQ(updates.size(), 0);
  }
  MemorySnapshots saved;
  // With version 1 the list is read, and bad entries are skipped one by one: the empty id and the
  // bare number give no row, while s_9 does.
  saved.wholeList = R"({"v":1,"items":[{"id":""},7,{"id":"s_9","unread":3}]})";
  sync->setSnapshotStore(saved.storage());
  ASSERT_EQ(sync->items().size(), 1);
  EXPECT_EQ(sync->items()[0].id, QStringLiteral("s_9"));

  // Records that are no object, name no conversation or another one than their key give no row.
  MemorySnapshots records;
  records.records.insert(QStringLiteral("s_1"), "not json");
  records.records.insert(QStringLiteral("s_2"), R"({"id":""})");
  records.records.insert(QStringLiteral("s_3"), R"({"id":"s_4"})");
  records.records.insert(QStringLiteral("s_5"), R"({"id":"s_5","unread":2})");
  // Setting another storage replaces the rows of the one before, so s_9 is gone as well.
  sync->setSnapshotStore(records.storage());
  ASSERT_EQ(sync->items().size(), 1);
  EXPECT_EQ(sync->items()[0].id, QStringLiteral("s_5"));
}

TEST_F(ConversationRowsTest, PendingMessagesOfTheStoreBecomePreviews) {
  ScratchStore scratch;
  ASSERT_TRUE(scratch.open());
  MessageStore& store = scratch.store;
  // For s_1 the newest time wins and the order of insertion settles a tie: c2 beats c1 at 5000,
  // and c3 loses with 4000 although it was added last.
  ASSERT_TRUE(store.insertPending(pendingRow("s_1", "c1", 1, 5000, "first")));
  ASSERT_TRUE(store.insertPending(pendingRow("s_1", "c2", 2, 5000, "")));
  ASSERT_TRUE(store.insertPending(pendingRow("s_1", "c3", 1, 4000, "older")));
  ASSERT_TRUE(store.insertPending(pendingRow("s_2", "c4", 6, 3000, "a.pdf")));
  ASSERT_TRUE(store.markFailed("s_2", "c4", 7));

  const auto previews = buildPreviewMap(store.pendingMessages());
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_EQ(previews.at("s_1").key, "conv.preview.image");  // same time: the later one wins
  EXPECT_EQ(previews.at("s_1").status, 0);
  // A failed message stays among the pending ones and can still be a preview, with status 2
  // instead of 0.
  EXPECT_EQ(previews.at("s_2").status, 2);

  applyList(*sync, textConv("s_1", 1, 4500) + "," + textConv("s_2", 2, 3500));
  // The map is built from the store when the sync asks for it, here after the list has been
  // applied.
  sync->setPreviewProvider([&store] { return buildPreviewMap(store.pendingMessages()); });
  const QList<ConversationItem> rows = sync->items();
  // The waiting image at 5000 is newer than the server's message at 4500, so it supplies both the
  // text and the send state.
  EXPECT_EQ(rows[0].preview, QStringLiteral("[Image]"));
  EXPECT_EQ(rows[0].send_state, 0);
  EXPECT_EQ(rows[1].preview, QStringLiteral("hello"));  // the failed file is older than the server's
  EXPECT_EQ(rows[1].send_state, 1);
}

// A chat whose message the server took keeps the place the send gave it, instead of falling back
// until the server's list knows of the message; after a while without such a list, the server's
// list decides again.
TEST_F(ConversationRowsTest, ASentMessageKeepsItsChatsPlaceUntilTheListKnowsIt) {
  ScratchStore scratch;
  ASSERT_TRUE(openWithPendingMine(scratch, *sync));
  MessageStore& store = scratch.store;
  SentPreviews previews;
  // The test moves this clock by hand, and the provider reads it by reference, so no real waiting
  // is needed.
  qint64 now = 100'000;
  sync->setPreviewProvider([&] { return previews.collect(store, now); });
  ASSERT_EQ(sync->items()[0].id, QStringLiteral("s_2"));
  EXPECT_EQ(sync->items()[0].send_state, 0);

  // From here the message is no longer pending, so the store's pending rows alone would let s_2
  // fall back to 3000. SentPreviews keeps it, and its time of 5100 still beats 4500.
  ASSERT_TRUE(store.markSent("s_2", "c1", 9, 5100));
  now += 1000;
  // The previews are collected again only on request. Both the sent mark and the moved clock need
  // this call to show in the rows.
  sync->refreshPreviews();
  QList<ConversationItem> rows = sync->items();
  ASSERT_EQ(rows[0].id, QStringLiteral("s_2"));
  EXPECT_EQ(rows[0].preview, QStringLiteral("mine"));
  EXPECT_EQ(rows[0].send_state, 1);

  // One millisecond past the keeping time the sent message is dropped, and s_1 at 4500 leads s_2
  // at 3000 again.
  now += SentPreviews::kKeepMs + 1;
  sync->refreshPreviews();
  rows = sync->items();
  EXPECT_EQ(rows[0].id, QStringLiteral("s_1"));
  EXPECT_EQ(rows[1].preview, QStringLiteral("hello"));
}

// A sent message recalled afterwards is no longer the chat's preview: the server's list decides.
TEST_F(ConversationRowsTest, ARecalledSentMessageStopsBeingItsChatsPreview) {
  ScratchStore scratch;
  ASSERT_TRUE(openWithPendingMine(scratch, *sync));
  MessageStore& store = scratch.store;
  SentPreviews previews;
  // The clock stands still here, so the message cannot expire and only the recall can end its
  // preview.
  sync->setPreviewProvider([&] { return previews.collect(store, 100'000); });
  ASSERT_TRUE(store.markSent("s_2", "c1", 9, 5100));
  sync->refreshPreviews();
  ASSERT_EQ(sync->items()[0].id, QStringLiteral("s_2"));

  // The 9 is the number markSent gave the message, and "100" is its sender.
  ASSERT_TRUE(store.recall("s_2", 9, "100"));
  sync->refreshPreviews();
  const QList<ConversationItem> rows = sync->items();
  EXPECT_EQ(rows[0].id, QStringLiteral("s_1"));
  EXPECT_EQ(rows[1].preview, QStringLiteral("hello"));
}

TEST_F(ConversationRowsTest, MarkReadLocallyLowersTheBookOnly) {
  applyList(*sync, textConv("s_1", 1, 1000, R"("unread":4,"max_seq":10,"read_seq":6)"));
  // The spy starts after the list was applied, so it counts only the signals of the local marks.
  QSignalSpy updates(sync.get(), &ConversationSync::updated);
  // Reading up to 10 raises the read position from 6 and clears the 4 unread at once, without a
  // new list. The same mark again is no change and sends no signal.
  sync->markReadLocally(QStringLiteral("s_1"), 10);
  EXPECT_EQ(sync->unreadCount(QStringLiteral("s_1")), 0u);
  EXPECT_EQ(sync->readSeq(QStringLiteral("s_1")), 10u);
  EXPECT_EQ(updates.size(), 1);
  sync->markReadLocally(QStringLiteral("s_1"), 10);
  EXPECT_EQ(updates.size(), 1);
}

TEST_F(ConversationRowsTest, ResetDropsListStateAndKeepsResolvers) {
  MemorySnapshots saved;
  sync->setSnapshotStore(saved.storage());
  applyList(*sync, textConv("s_1", 1, 1000));
  titles.insert(QStringLiteral("s_1"), QStringLiteral("Alice"));
  // The entries, the version reached and the applied state are cleared, but the title resolver
  // stays set, so names can still be looked up afterwards.
  sync->reset();
  EXPECT_TRUE(sync->book().entries.empty());
  EXPECT_EQ(sync->book().maxVersion, 0);
  EXPECT_FALSE(sync->isListApplied());
  EXPECT_EQ(sync->titleFor(QStringLiteral("s_1")), QStringLiteral("Alice"));
}

}  // namespace
}  // namespace pellumo::desktop::testing
