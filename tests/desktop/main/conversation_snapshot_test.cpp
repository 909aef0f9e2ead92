// The conversation list's snapshot kept as a record per conversation: writes carry the records
// that changed, removed conversations come and go with the list, a start shows what the last
// session left, and the old whole-list value is read once and replaced.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include "desktop/host/api_result.h"
#include "desktop/host/freed_memory.h"
#include "desktop/main/conversation_sync.h"
#include "tests/desktop/main/main_test_support.h"

namespace pellumo::desktop::testing {
namespace {

QByteArray recordConv(const QString& id, int version, qint64 timeMs, const QString& extra = {}) {
  const int type = id.startsWith(u'g') ? 2 : 1;
  return QStringLiteral(R"({"conv_id":"%1","conv_type":%2,"version":%3,"last_message":)"
                        R"({"sender_id":"7","send_time_ms":%4,"text":{"text":"message of %1"}}%5})")
      .arg(id)
      .arg(type)
      .arg(version)
      .arg(timeMs)
      .arg(extra.isEmpty() ? QString() : QStringLiteral(",") + extra)
      .toUtf8();
}

class ConversationSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    api = std::make_unique<ApiClient>(QUrl(QStringLiteral("http://127.0.0.1:9")), 1000);
    sync = makeSync();
  }

  std::unique_ptr<ConversationSync> makeSync() {
    auto made = std::make_unique<ConversationSync>(*api, english(), nullptr);
    made->setTitleResolver([this](const QString& id) { return titles.value(id); });
    // Turns end by what the records cost, never by how busy the machine is; the test of turns
    // sets a clock of its own.
    made->setSnapshotClock([] { return qint64(0); });
    return made;
  }

  void apply(ConversationSync& target, const QByteArray& conversations) {
    ApiResult reply;
    reply.data = "{\"conversations\":[" + conversations + "]}";
    target.onPageApplied(reply);
  }

  // A list of `count` conversations s_0 ... with times a second apart.
  QByteArray list(int count) const {
    QByteArray out;
    for (int i = 0; i < count; ++i) {
      if (i > 0) out += ',';
      out += recordConv(QStringLiteral("s_%1").arg(i), i + 1, 1'700'000'000'000 + i * 1000);
    }
    return out;
  }

  // The rows a start with these records shows.
  QList<ConversationItem> startWith(MemorySnapshots& saved) {
    auto next = makeSync();
    next->setSnapshotStore(saved.storage());
    return next->items();
  }

  std::unique_ptr<ApiClient> api;
  std::unique_ptr<ConversationSync> sync;
  QHash<QString, QString> titles;
};

// Rows as a start shows them: without drafts and times, which are not kept.
QList<ConversationItem> kept(QList<ConversationItem> rows) {
  for (ConversationItem& row : rows) {
    row.draft.clear();
    row.time_text.clear();
    row.send_state = 1;
  }
  return rows;
}

TEST_F(ConversationSnapshotTest, WritesCarryTheChangedRecordsAndAStartShowsTheList) {
  MemorySnapshots saved;
  sync->setSnapshotStore(saved.storage());
  apply(*sync, list(40) + "," + recordConv(QStringLiteral("g_1"), 5, 1'700'000'500'000));
  ASSERT_EQ(saved.writes.size(), 1);
  EXPECT_EQ(saved.records.size(), 41);

  struct Step {
    const char* what;
    std::function<void()> change;
    QStringList written;
    QStringList removed;
  };
  int version = 100;
  const std::vector<Step> steps = {
      {"two new messages",
       [&] {
         const int first = ++version;
         const int second = ++version;
         apply(*sync, recordConv(QStringLiteral("s_3"), first, 1'800'000'000'000) + "," +
                          recordConv(QStringLiteral("s_17"), second, 1'800'000'001'000, QStringLiteral(R"("unread":4)")));
       },
       {"s_17", "s_3"}, {}},
      {"a conversation hidden", [&] { apply(*sync, recordConv(QStringLiteral("s_5"), ++version, 1'700'000'005'000, QStringLiteral(R"("hidden":true)"))); },
       {}, {"s_5"}},
      {"the group dissolved",
       [&] {
         apply(*sync, recordConv(QStringLiteral("g_1"), ++version, 1'700'000'500'000,
                           QStringLiteral(R"("removed":true,"removed_reason":"dissolved","removed_name":"Old team")")));
       },
       {"g_1"}, {}},
      {"read here", [&] {
         const qsizetype writes = saved.writes.size();
         sync->markReadLocally(QStringLiteral("s_17"), 1'000'000);
         EXPECT_EQ(saved.writes.size(), writes + 1) << "written at once";
       },
       {"s_17"}, {}},
      {"a pass", [&] {
         apply(*sync, recordConv(QStringLiteral("s_30"), ++version, 1'700'000'030'000, QStringLiteral(R"("pinned":true)")));
       },
       {"s_30"}, {}},
      {"names arrive for three", [&] {
         for (const char* id : {"s_8", "s_9", "g_1"}) titles.insert(QLatin1String(id), QStringLiteral("Named ") + QLatin1String(id));
         sync->invalidateRows();
         apply(*sync, recordConv(QStringLiteral("s_5"), ++version, 1'700'000'005'000));  // back in the list
       },
       {"g_1", "s_5", "s_8", "s_9"}, {}},
      {"nothing shown changed", [&] { apply(*sync, recordConv(QStringLiteral("s_9"), ++version, 1'700'000'009'000)); }, {}, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const qsizetype before = saved.writes.size();
    step.change();
    sync->flushSnapshot();
    if (step.written.isEmpty() && step.removed.isEmpty()) {
      EXPECT_EQ(saved.writes.size(), before) << "no write";
      continue;
    }
    ASSERT_EQ(saved.writes.size(), before + 1);
    EXPECT_EQ(saved.writtenIds(before), step.written);
    EXPECT_EQ(saved.removals.at(before), step.removed);
    EXPECT_EQ(kept(startWith(saved)), kept(sync->items()));
  }
  EXPECT_EQ(saved.record(QStringLiteral("g_1")).value(QStringLiteral("removed_name")).toString(), QStringLiteral("Old team"));
  EXPECT_EQ(saved.record(QStringLiteral("g_1")).value(QStringLiteral("removed_reason")).toString(), QStringLiteral("dissolved"));
  EXPECT_EQ(saved.record(QStringLiteral("s_17")).value(QStringLiteral("unread")).toInt(), 0);
}

// The whole-list value of earlier versions shows at start; the first list writes every record
// and drops it, and the next start reads the records.
TEST_F(ConversationSnapshotTest, TheOldWholeListIsReadOnceAndReplacedByRecords) {
  MemorySnapshots saved;
  saved.wholeList = R"({"v":1,"items":[{"id":"s_2","title":"Two","preview":"hi","unread":1,"time_ms":2000},)"
                    R"({"id":"g_1","title":"Team","preview":"x","removed_reason":"removed","removed_name":"Team",)"
                    R"("time_ms":1000}]})";
  QSignalSpy updates(sync.get(), &ConversationSync::updated);
  sync->setSnapshotStore(saved.storage());
  ASSERT_EQ(updates.size(), 1);
  ASSERT_EQ(sync->items().size(), 2);
  EXPECT_EQ(sync->items()[0].id, QStringLiteral("s_2"));
  EXPECT_EQ(sync->titleFor(QStringLiteral("g_1")), QStringLiteral("Team"));

  apply(*sync, list(3));
  EXPECT_TRUE(saved.wholeList.isEmpty());
  EXPECT_EQ(saved.records.keys(), (QStringList{"s_0", "s_1", "s_2"}));
  EXPECT_EQ(kept(startWith(saved)), kept(sync->items()));
}

// Every record is checked in turns of the event loop that end by the time spent, whatever the
// count: a change made meanwhile is written too, each record once, and leaving finishes the rest.
TEST_F(ConversationSnapshotTest, ALongListIsCheckedInTurnsThatEndByTime) {
  constexpr int kCount = 2 * ConversationSync::kSnapshotSlice + 100;
  struct Case {
    const char* what;
    qint64 stepNs;  // how far the clock goes at each look
    bool inTurns;
  };
  for (const Case& c : {Case{"a clock that stands still", 0, false}, Case{"a millisecond at each look", 1'000'000, true}}) {
    SCOPED_TRACE(c.what);
    titles.clear();
    sync = makeSync();
    qint64 nowNs = 0;
    sync->setSnapshotClock([&nowNs, &c] { return nowNs += c.stepNs; });
    MemorySnapshots saved;
    sync->setSnapshotStore(saved.storage());
    apply(*sync, list(kCount));
    ASSERT_EQ(saved.writes.size(), 1);
    EXPECT_TRUE(sync->isSnapshotPending());
    if (c.inTurns) {
      // Each record looked at costs a millisecond here: the turn ends within the budget.
      EXPECT_GE(saved.writes.at(0).size(), 1);
      EXPECT_LE(saved.writes.at(0).size(), ConversationSync::kSnapshotTurnBudgetMs);
    } else {
      // Only the estimated cost of the write ends the turn, not a count of records.
      EXPECT_GT(saved.writes.at(0).size(), ConversationSync::kSnapshotSlice);
      EXPECT_LT(saved.writes.at(0).size(), kCount);
    }
    // A record already written changes while the rest goes on.
    const QString first = saved.writtenIds(0).at(0);
    apply(*sync, recordConv(first, 1'000'000, 1'800'000'000'000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !sync->isSnapshotPending(); }, 20000));
    sync->flushSnapshot();
    if (c.inTurns) {
      EXPECT_GE(saved.writes.size(), kCount / ConversationSync::kSnapshotTurnBudgetMs);
    }
    EXPECT_EQ(saved.records.size(), kCount);
    QHash<QString, int> times;
    for (qsizetype w = 0; w < saved.writes.size(); ++w)
      for (const QString& id : saved.writtenIds(w)) ++times[id];
    EXPECT_EQ(times.size(), kCount);
    EXPECT_EQ(times.value(first), 2);
    EXPECT_EQ(std::count(times.cbegin(), times.cend(), 1), kCount - 1) << "every other record written once";
    EXPECT_TRUE(saved.records.value(first).contains("1800000000000"));

    // Names of every conversation change; a sign-out in the middle writes the rest at once.
    for (int i = 0; i < kCount; i += 2) titles.insert(QStringLiteral("s_%1").arg(i), QStringLiteral("Even %1").arg(i));
    sync->invalidateRows();
    apply(*sync, recordConv(QStringLiteral("s_1"), 1'000'001, 1'800'000'000'000));
    const qsizetype before = saved.writes.size();
    sync->flushSnapshot();
    EXPECT_EQ(saved.writes.size(), before + 1) << "leaving writes it all at once";
    EXPECT_EQ(saved.writes.at(before).size(), kCount / 2 + 1);
    EXPECT_FALSE(sync->isSnapshotPending());
    EXPECT_EQ(saved.record(QStringLiteral("s_2")).value(QStringLiteral("title")).toString(), QStringLiteral("Even 2"));
  }
}

// Names that keep coming, a batch every turn, do not start the check of every record over: it
// goes on to its end (the old whole list goes, every record is stored), then once more for the
// names that came meanwhile, and when they stop every record holds the last names.
TEST_F(ConversationSnapshotTest, AStreamOfNamesLetsTheCheckOfEveryRecordEnd) {
  constexpr int kCount = 2 * ConversationSync::kSnapshotSlice + 100;
  qint64 nowNs = 0;
  sync->setSnapshotClock([&nowNs] { return nowNs += 1'000'000; });
  MemorySnapshots saved;
  saved.wholeList = R"({"v":1,"items":[{"id":"s_0","title":"Zero","preview":"hi","time_ms":1000}]})";
  sync->setSnapshotStore(saved.storage());
  apply(*sync, list(kCount));
  ASSERT_TRUE(sync->isSnapshotPending());
  ASSERT_LT(saved.records.size(), kCount);

  // A millisecond at each look: a turn checks a few records, far fewer than a round of batches.
  int batch = 0;
  for (; batch < 20 * kCount && (saved.records.size() < kCount || !saved.wholeList.isEmpty()); ++batch) {
    for (int i = 0; i < kCount; i += 7) titles.insert(QStringLiteral("s_%1").arg(i), QStringLiteral("B%1").arg(batch));
    sync->invalidateRows();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(saved.records.size(), kCount) << "after " << batch << " batches";
  EXPECT_TRUE(saved.wholeList.isEmpty()) << "the old whole list stays while the check never ends";
  EXPECT_TRUE(sync->isSnapshotPending()) << "names came meanwhile: every record is checked once more";

  const QString last = QStringLiteral("B%1").arg(batch - 1);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !sync->isSnapshotPending(); }, 20000));
  for (int i = 0; i < kCount; i += 7)
    EXPECT_EQ(saved.record(QStringLiteral("s_%1").arg(i)).value(QStringLiteral("title")).toString(), last) << i;
}

// What the first list and its records left free in the heap goes back once, after the last slice
// is written; later short passes and their writes give nothing back, a later long list does. The
// store's pages read at the start go once, when the first list comes.
TEST_F(ConversationSnapshotTest, FreedMemoryGoesBackAfterTheFirstListIsWrittenAndAfterALongList) {
  constexpr int kCount = 2 * ConversationSync::kSnapshotSlice + 100;
  MemorySnapshots saved;
  sync->setSnapshotStore(saved.storage());
  const int before = freedMemoryReleases();
  apply(*sync, list(kCount));
  EXPECT_EQ(freedMemoryReleases(), before) << "records are still to be written";
  EXPECT_EQ(saved.pageDrops, 1);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !sync->isSnapshotPending(); }, 5000));
  EXPECT_EQ(saved.records.size(), kCount);
  EXPECT_EQ(freedMemoryReleases(), before + 1);
  EXPECT_EQ(saved.pageDrops, 1);

  apply(*sync, recordConv(QStringLiteral("s_1"), 1'000'000, 1'800'000'000'000));
  sync->invalidateRows();
  apply(*sync, recordConv(QStringLiteral("s_2"), 1'000'000, 1'800'000'000'000));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !sync->isSnapshotPending(); }, 5000));
  EXPECT_EQ(freedMemoryReleases(), before + 1);
  EXPECT_EQ(saved.pageDrops, 1);

  // A long list later (a reconnect sends every conversation) gives it back once it is shown and
  // its records are written, even when nothing in it is new.
  QByteArray longList = list(kCount);
  while (longList.size() < ConversationSync::kReleaseAfterListBytes) longList += ',' + longList;
  apply(*sync, longList);
  EXPECT_TRUE(sync->isSnapshotPending());
  EXPECT_EQ(freedMemoryReleases(), before + 1) << "records are still to be written";
  ASSERT_TRUE(QTest::qWaitFor([this] { return !sync->isSnapshotPending(); }, 5000));
  EXPECT_EQ(freedMemoryReleases(), before + 2);
  EXPECT_EQ(saved.pageDrops, 1);

  // Without a store to write to, the first list gives it back at once; so does a new account's.
  auto bare = makeSync();
  apply(*bare, list(3));
  EXPECT_EQ(freedMemoryReleases(), before + 3);
  bare->reset();
  apply(*bare, list(3));
  EXPECT_EQ(freedMemoryReleases(), before + 4);
}

// The start's rows, and the room they took, go once the first list arrives.
TEST_F(ConversationSnapshotTest, TheStartsRowsAndTheirRoomGoWithTheFirstList) {
  MemorySnapshots saved;
  sync->setSnapshotStore(saved.storage());
  apply(*sync, list(3));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !sync->isSnapshotPending(); }, 5000));

  auto next = makeSync();
  next->setSnapshotStore(saved.storage());
  ASSERT_EQ(next->snapshotRows().size(), 3);
  apply(*next, list(3));
  EXPECT_TRUE(next->snapshotRows().isEmpty());
  EXPECT_EQ(next->snapshotRows().capacity(), 0);
  EXPECT_EQ(kept(next->items()), kept(sync->items()));
}

// The start's rows, and the first list's rows that show the same, are the rows handed out before,
// not copies of them: whoever holds the start's rows (the list) keeps no second copy.
TEST_F(ConversationSnapshotTest, RowsMadeAgainTheSameAreTheRowsHandedOutBefore) {
  MemorySnapshots saved;
  sync->setSnapshotStore(saved.storage());
  apply(*sync, list(6));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !sync->isSnapshotPending(); }, 5000));

  auto next = makeSync();
  next->setSnapshotStore(saved.storage());
  const RowList start = next->rows();
  ASSERT_EQ(start.size(), 6);
  const RowList again = next->rows();
  for (qsizetype i = 0; i < start.size(); ++i) EXPECT_EQ(&again.at(i), &start.at(i));

  QHash<QString, const ConversationItem*> shown;
  for (const ConversationItem& row : start) shown.insert(row.id, &row);
  QByteArray changed = list(6);
  changed += ',' + recordConv(QStringLiteral("s_2"), 50, 1'700'000'100'000, QStringLiteral(R"("unread":3)"));
  apply(*next, changed);
  const RowList first = next->rows();
  ASSERT_EQ(first.size(), 6);
  int same = 0;
  for (const ConversationItem& row : first) {
    const ConversationItem* before = shown.value(row.id);
    ASSERT_NE(before, nullptr);
    const bool equal = *before == row;
    EXPECT_EQ(before == &row, equal) << row.id.toStdString();
    same += equal ? 1 : 0;
  }
  EXPECT_EQ(same, 5);
}

// The rows of conversations without a known name, read from the records, share the one text of
// their type's title: a start over tens of thousands of them keeps no copy per row.
TEST_F(ConversationSnapshotTest, RowsWithoutAKnownNameShareTheirTypesTitle) {
  MemorySnapshots saved;
  sync->setSnapshotStore(saved.storage());
  titles.insert(QStringLiteral("s_1"), QStringLiteral("Ann"));
  apply(*sync, list(4) + ',' + recordConv(QStringLiteral("g_1"), 1, 1'700'000'000'500) + ',' +
                   recordConv(QStringLiteral("g_2"), 1, 1'700'000'000'600));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !sync->isSnapshotPending(); }, 5000));

  titles.clear();
  auto next = makeSync();
  next->setSnapshotStore(saved.storage());
  QHash<QString, QList<const QChar*>> texts;
  for (const ConversationItem& row : next->rows()) texts[row.title].append(row.title.constData());
  ASSERT_EQ(texts.keys().size(), 3);
  EXPECT_EQ(texts.value(QStringLiteral("Ann")).size(), 1);
  for (const QString& title : {QStringLiteral("Tessavo User"), QStringLiteral("Group")}) {
    const QList<const QChar*> shared = texts.value(title);
    ASSERT_GE(shared.size(), 2) << title.toStdString();
    EXPECT_EQ(std::count(shared.cbegin(), shared.cend(), shared.first()), shared.size()) << title.toStdString();
  }
}

// Records are read straight from their bytes as the JSON reader would read them: a whole list of
// the same objects gives the same rows and names; what is no JSON gives no row.
TEST_F(ConversationSnapshotTest, RecordsReadAsTheJsonReaderReadsThem) {
  const QList<QByteArray> objects = {
      R"({"id":"s_1","title":"Plain","preview":"hi","unread":3,"muted":true,"pinned":false,"archived":false,"locked":false,"mentioned":true,"background":false,"marked_unread":true,"time_ms":1700000000123})",
      R"({"id":"s_2","title":"q\"uote \\ sl\/ash \n\t\u0001 \u00e9 \ud83d\ude00 ü","preview":"","unread":0,"time_ms":5})",
      R"( { "time_ms" : 9.0e3 , "id" : "s_3" , "unread" : 4294967297 , "pinned" : true } )",
      R"({"id":"g_4","title":"Old","removed_reason":"dissolved","removed_name":"Team","removed_avatar_file_id":"av","time_ms":7})",
      R"({"id":"g_5","removed_name":null,"removed_avatar_file_id":5,"time_ms":-8})",
      R"({"id":"s_6","unread":"5","muted":"true","title":7,"preview":{"nested":[1,2]},"extra":[true],"time_ms":0.5})",
      R"({"id":"s_7","title":"first","title":"second","unread":-2})",
      R"({"id":"s_8","unread":.5,"time_ms":2})",  // Qt's reader takes these too
      "{\"id\":\"s_10\",\"title\":\"raw\ttab\"}",
  };
  MemorySnapshots records;
  QByteArray whole = R"({"v":1,"items":[)";
  for (const QByteArray& object : objects) {
    const QJsonObject parsed = QJsonDocument::fromJson(object).object();
    ASSERT_FALSE(parsed.isEmpty()) << object.toStdString();
    records.records.insert(parsed.value(QStringLiteral("id")).toString(), object);
    if (!whole.endsWith('[')) whole += ',';
    whole += object;
  }
  whole += "]}";
  MemorySnapshots wholeList;
  wholeList.wholeList = whole;
  auto fromRecords = makeSync();
  fromRecords->setSnapshotStore(records.storage());
  auto fromWhole = makeSync();
  fromWhole->setSnapshotStore(wholeList.storage());
  ASSERT_EQ(fromRecords->snapshotRows().size(), objects.size());
  for (const SnapshotRow& row : fromWhole->snapshotRows()) {
    SCOPED_TRACE(row.id.toStdString());
    const auto same = std::find_if(fromRecords->snapshotRows().cbegin(), fromRecords->snapshotRows().cend(),
                                   [&row](const SnapshotRow& other) { return other.id == row.id; });
    ASSERT_NE(same, fromRecords->snapshotRows().cend());
    EXPECT_EQ(*same, row);
  }
  EXPECT_EQ(fromRecords->removalNames(), fromWhole->removalNames());
  EXPECT_EQ(fromRecords->titleFor(QStringLiteral("g_4")), QStringLiteral("Team"));

  // One record alone, broken or odd: the rows a whole list of it gives, or none.
  const QList<QByteArray> odd = {R"({"id":"s_9")", R"({"id":"s_9"} x)", R"({"id":"s_9","unread":+5})",
                                 R"({"id":"s_9","unread":01})", R"({"id":"s_9","title":"\x"})", R"(["s_9"])",
                                 R"({"id":"s_9","title":"\u12"})", R"({"id":"s_9","title":"\ud83d"})",
                                 R"({"id":"s_9","title":"a"}  )", R"({"id":"s_9","mentioned":tru})", "{\"id\":\"s_9\",\"x\":\"\x01\"}"};
  for (const QByteArray& bytes : odd) {
    SCOPED_TRACE(bytes.toStdString());
    MemorySnapshots one;
    one.records.insert(QStringLiteral("s_9"), bytes);
    MemorySnapshots asWhole;
    asWhole.wholeList = R"({"v":1,"items":[)" + bytes + "]}";
    auto next = makeSync();
    next->setSnapshotStore(one.storage());
    auto reference = makeSync();
    reference->setSnapshotStore(asWhole.storage());
    EXPECT_EQ(next->snapshotRows(), reference->snapshotRows());
  }
}

// The stored text is read as nothing more than it is: a repeated id in a whole list keeps its
// first row (the rows go out as distinct), and numbers no row can hold read as none.
TEST_F(ConversationSnapshotTest, StoredTextWithRepeatedIdsOrHugeNumbersGivesSoundRows) {
  const QByteArray huge = R"({"id":"s_3","title":"Huge","unread":1e30,"time_ms":1e300})";
  MemorySnapshots saved;
  saved.wholeList = R"({"v":1,"items":[{"id":"s_1","title":"First","time_ms":3000},)"
                    R"({"id":"s_2","title":"Two","time_ms":2000},{"id":"s_1","title":"Again","time_ms":1000},)" +
                    huge + "]}";
  MemorySnapshots records;
  records.records.insert(QStringLiteral("s_3"), huge);
  for (MemorySnapshots* stored : {&saved, &records}) {
    auto next = makeSync();
    next->setSnapshotStore(stored->storage());
    const RowList rows = next->rows();
    QStringList ids;
    for (const ConversationItem& row : rows) ids.append(row.id);
    EXPECT_EQ(ids, stored == &saved ? (QStringList{"s_1", "s_2", "s_3"}) : QStringList{"s_3"});
    const auto row = std::find_if(next->snapshotRows().cbegin(), next->snapshotRows().cend(),
                                  [](const SnapshotRow& r) { return r.id == QStringLiteral("s_3"); });
    ASSERT_NE(row, next->snapshotRows().cend());
    EXPECT_EQ(row->time_ms, 0);
    EXPECT_EQ(row->unread, 0u);
  }
  auto next = makeSync();
  next->setSnapshotStore(saved.storage());
  EXPECT_EQ(next->items().at(0).title, QStringLiteral("First"));
}

TEST_F(ConversationSnapshotTest, WhatAFailedWriteHeldIsWrittenAgain) {
  MemorySnapshots saved;
  sync->setSnapshotStore(saved.storage());
  apply(*sync, list(10));
  saved.failing = 1;
  apply(*sync, recordConv(QStringLiteral("s_4"), 50, 1'800'000'000'000) + "," +
                   recordConv(QStringLiteral("s_6"), 51, 1'700'000'006'000, QStringLiteral(R"("hidden":true)")));
  sync->flushSnapshot();
  ASSERT_EQ(saved.writes.size(), 2);
  EXPECT_FALSE(saved.records.value(QStringLiteral("s_4")).contains("1800000000000"));
  EXPECT_TRUE(saved.records.contains(QStringLiteral("s_6")));
  apply(*sync, recordConv(QStringLiteral("s_7"), 52, 1'800'000'001'000));
  sync->flushSnapshot();
  ASSERT_EQ(saved.writes.size(), 3);
  EXPECT_EQ(saved.writtenIds(2), (QStringList{"s_4", "s_7"}));
  EXPECT_EQ(saved.removals.at(2), QStringList{"s_6"});
  EXPECT_FALSE(saved.records.contains(QStringLiteral("s_6")));
  EXPECT_EQ(kept(startWith(saved)), kept(sync->items()));
}

// What the user changes here reaches the saved records at once, as a quit right after it or a
// start without the server finds them: a read, a "mark as read", an own message, a read of a row
// the start showed before any list came (also from the old whole-list value).
TEST_F(ConversationSnapshotTest, ChangesMadeHereReachTheSavedRecordsAtOnce) {
  ConversationSync::PreviewMap previews;
  sync->setSelfId(QStringLiteral("9"));
  sync->setPreviewProvider([&previews] { return previews; });
  MemorySnapshots saved;
  sync->setSnapshotStore(saved.storage());
  apply(*sync, recordConv(QStringLiteral("s_1"), 1, 1'700'000'001'000, QStringLiteral(R"("unread":3,"max_seq":9,"read_seq":6)")) +
                   "," + recordConv(QStringLiteral("s_2"), 2, 1'700'000'002'000, QStringLiteral(R"("unread":2,"max_seq":4)")) +
                   "," + recordConv(QStringLiteral("s_3"), 3, 1'700'000'003'000));
  ASSERT_EQ(saved.records.size(), 3);

  struct Step {
    const char* what;
    std::function<void()> change;
    const char* id;
    std::function<bool(const QJsonObject&)> saved;
  };
  const Step steps[] = {
      {"read in the open chat", [&] { sync->markReadLocally(QStringLiteral("s_1"), 9); }, "s_1",
       [](const QJsonObject& r) { return r.value("unread").toInt() == 0; }},
      {"marked as read from the list", [&] { sync->markReadLocally(QStringLiteral("s_2"), 4); }, "s_2",
       [](const QJsonObject& r) { return r.value("unread").toInt() == 0; }},
      {"an own message sent", [&] {
         ConvPreview mine;
         mine.text = "on my way";
         mine.senderId = "9";
         mine.sendTimeMs = 1'700'000'009'000;
         mine.status = 0;
         previews["s_3"] = mine;
         sync->refreshPreviews();
       },
       "s_3", [](const QJsonObject& r) {
         return r.value("preview").toString().contains(QStringLiteral("on my way")) &&
                r.value("time_ms").toDouble() == 1'700'000'009'000.0;
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const qsizetype before = saved.writes.size();
    step.change();
    // No timer, no quit: the write is made by the change itself.
    ASSERT_EQ(saved.writes.size(), before + 1);
    EXPECT_EQ(saved.writtenIds(before), QStringList{QString::fromLatin1(step.id)});
    EXPECT_TRUE(step.saved(saved.record(QString::fromLatin1(step.id)))) << saved.records.value(step.id).constData();
    EXPECT_EQ(kept(startWith(saved)), kept(sync->items()));
  }

  // A start that finds no server: a read of its rows is kept for the next start, from records
  // and from the old whole-list value alike, which then gives way to records.
  MemorySnapshots old;
  old.wholeList = R"({"v":1,"items":[{"id":"s_2","title":"Two","preview":"hi","unread":1,"time_ms":2000},)"
                  R"({"id":"s_5","title":"Five","preview":"yo","unread":4,"time_ms":1000}]})";
  for (MemorySnapshots* start : {&saved, &old}) {
    SCOPED_TRACE(start == &old ? "whole list" : "records");
    if (start == &saved)
      start->records.insert(QStringLiteral("s_2"), R"({"id":"s_2","title":"Two","preview":"hi","unread":1,"time_ms":2000})");
    auto offline = makeSync();
    offline->setSnapshotStore(start->storage());
    ASSERT_EQ(offline->unreadCount(QStringLiteral("s_2")), 1u);
    const qsizetype before = start->writes.size();
    offline->markReadLocally(QStringLiteral("s_2"), 4);
    ASSERT_EQ(start->writes.size(), before + 1);
    EXPECT_TRUE(start->wholeList.isEmpty());
    EXPECT_EQ(start->record(QStringLiteral("s_2")).value("unread").toInt(), 0);
    auto next = makeSync();
    next->setSnapshotStore(start->storage());
    EXPECT_EQ(next->unreadCount(QStringLiteral("s_2")), 0u);
    EXPECT_EQ(kept(next->items()), kept(offline->items()));
  }
  EXPECT_EQ(old.record(QStringLiteral("s_5")).value("unread").toInt(), 4);
}

}  // namespace
}  // namespace pellumo::desktop::testing
