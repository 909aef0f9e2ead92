// The bulk sweep: every list the service sends (bulk_lists.h), served long through the real
// controller against the local peer, then the page that shows it opened, scrolled and closed. A
// list holds when, whatever its length, its page makes widgets, measures texts and asks for names
// only for what is in view plus a constant, writes no more than a bounded amount to files in any one
// turn of the GUI thread, and gives back the widgets it made once closed. What signing in costs
// (its own lists short) is measured once and taken off. Times and memory are the benchmark's
// (bench/app/bulk_sweep_bench.cpp), never the test's.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/engine/chat_engine.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/list/conversation_list.h"
#include "desktop/main/window/main_window.h"
#include "tests/desktop/app/bulk/bulk_account.h"
#include "tests/desktop/app/bulk/bulk_lists.h"
#include "tests/support/gui_thread_probes.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {
namespace {

using testing::GuiThreadCounts;

// What one page may cost beyond signing in, at any length of its list: its own widgets and those of
// the rows of the three screens the sweep scrolls through, the texts they measure, the names of
// those rows, and what a turn writes.
constexpr qint64 kWidgetsMade = 2000;
constexpr qint64 kWidgetsLeft = 60;
constexpr qint64 kMeasures = 50000;
constexpr qint64 kMeasuredChars = 1000000;
constexpr qint64 kLongestMeasured = 20000;
constexpr qint64 kTurnFileBytes = 4 << 20;
constexpr int kNamesAsked = 200;


// What a row cost: widgets made (as children, anywhere), live at the end and left after closing,
// the GUI thread's measures and file writes (the most in one turn), and the names asked.
struct Cost {
  qint64 made = 0;
  qint64 live = 0;
  qint64 left = 0;
  GuiThreadCounts counts;
  qint64 turnFileBytes = 0;
  int names = 0;
};

// Counts widgets made and the most written to files in one turn of the GUI thread while it runs.
class Probe : public QObject {
 public:
  Probe() {
    ticker_.setInterval(1);
    connect(&ticker_, &QTimer::timeout, this, [this] {
      const qint64 bytes = testing::guiThreadCounts().fileBytes;
      turnFileBytes_ = std::max(turnFileBytes_, bytes - lastBytes_);
      lastBytes_ = bytes;
    });
  }
  void start() {
    made_ = 0;
    turnFileBytes_ = 0;
    lastBytes_ = 0;
    testing::resetGuiThreadCounts();
    qApp->installEventFilter(this);
    ticker_.start();
  }
  void stop() {
    ticker_.stop();
    qApp->removeEventFilter(this);
  }
  [[nodiscard]] qint64 made() const { return made_; }
  [[nodiscard]] qint64 turnFileBytes() const { return turnFileBytes_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType()) ++made_;
    return QObject::eventFilter(watched, event);
  }

 private:
  QTimer ticker_;
  qint64 made_ = 0;
  qint64 turnFileBytes_ = 0;
  qint64 lastBytes_ = 0;
};

// A few texts the page shows, for a report of a page whose entries never came.
QString someShownTexts(QWidget* page) {
  QStringList texts;
  for (QLabel* label : page->findChildren<QLabel*>()) {
    if (label->isVisible() && !label->text().isEmpty()) texts.append(label->text().left(40));
    if (texts.size() == 12) break;
  }
  return texts.join(QStringLiteral(" | "));
}

// Whether the account's engine has stored all that came and its search index merged it, within a minute.
bool indexSettled(BulkAccount& account) {
  return testing::TestPeer::waitFor(
      [&account] {
        Account* signedIn = account.app()->account();
        if (signedIn == nullptr || signedIn->engineHost()->engine() == nullptr) return false;
        const EngineHost* host = signedIn->engineHost();
        return !host->engine()->hasWorkLeft() && !host->store()->searchMergeOwed();
      },
      60000);
}

class BulkSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    qtApp();
    testing::markGuiThread();
  }

  // Signs in with the row's list served, opens, scrolls and closes its page; the problems found
  // go to `problems`.
  Cost run(const BulkList& row, int entries, QStringList& problems) {
    Cost cost;
    BulkAccount account;
    if (!account.ready()) {
      problems.append(QStringLiteral("cannot measure: the peer did not start"));
      return cost;
    }
    if (row.serve) row.serve(account, entries);
    probe_.start();
    if (!account.signIn()) {
      probe_.stop();
      problems.append(QStringLiteral("cannot measure: signing in never ended"));
      return cost;
    }
    BulkAccount::settle(200);
    // The Me pages and the settings window are made when first shown, and stay: made here, where the
    // sign-in made them before, a row that reaches them counts as left after closing only what its
    // own page left.
    if (row.closes && account.app()->me()) account.app()->me()->build();
    if (row.fill) {
      // What filled the chat is not the page's: counting starts over, without the sign-in's cost.
      if (row.fill(account, entries) == nullptr) {
        probe_.stop();
        problems.append(QStringLiteral("cannot measure: its messages never came"));
        return cost;
      }
      // The search index merges what the fill stored in steps over the next seconds: the fill's
      // work, which on a slow machine would otherwise fall to the page's count.
      if (!indexSettled(account)) {
        probe_.stop();
        problems.append(QStringLiteral("cannot measure: the search index never finished merging what came"));
        return cost;
      }
      probe_.stop();
      probe_.start();
    }
    const qint64 before = QApplication::allWidgets().size();
    const int namesBefore = account.userLookups();
    QWidget* page = row.open ? row.open(account, entries) : account.window();
    if (page == nullptr) {
      probe_.stop();
      problems.append(QStringLiteral("cannot measure: its page or its answers never came"));
      return cost;
    }
    BulkAccount::settle(100);
    if (!row.marker.isEmpty() && !waitShown(page, row.marker)) {
      probe_.stop();
      problems.append(QStringLiteral("cannot measure: no entry shows (nothing holds \"%1\"; %2 shows %3)")
                          .arg(row.marker, QString::fromLatin1(page->metaObject()->className()), someShownTexts(page)));
      return cost;
    }
    scrollThrough(page);
    BulkAccount::settle(300);
    cost.made = probe_.made();
    cost.live = QApplication::allWidgets().size();
    cost.counts = testing::guiThreadCounts();
    cost.turnFileBytes = probe_.turnFileBytes();
    cost.names = account.userLookups() - namesBefore;
    if (row.close) {
      row.close(account);
    } else if (MainWindow* window = account.window()) {
      window->showChatsTab();
    }
    BulkAccount::settle(300);
    cost.left = row.closes ? QApplication::allWidgets().size() - before : 0;
    probe_.stop();
    account.signOut();
    return cost;
  }

  Probe probe_;
};

QString costText(const Cost& cost) {
  return QStringLiteral("%1 widgets made, %2 left after closing; %3 texts measured (%4 characters, the longest %5); "
                        "%6 bytes written to files (%7 in one turn); %8 names asked")
      .arg(cost.made)
      .arg(cost.left)
      .arg(cost.counts.measures)
      .arg(cost.counts.measuredChars)
      .arg(cost.counts.longestMeasured)
      .arg(cost.counts.fileBytes)
      .arg(cost.turnFileBytes)
      .arg(cost.names);
}

// Where a row's cost passes the bounds, beyond what signing in alone cost.
QStringList overBounds(const Cost& cost, const Cost& base) {
  QStringList found;
  const auto over = [&found](const char* what, qint64 figure, qint64 bound) {
    if (figure > bound) found.append(QStringLiteral("%1: %2, more than %3").arg(QLatin1String(what)).arg(figure).arg(bound));
  };
  over("widgets made", cost.made - base.made, kWidgetsMade);
  over("widgets left after closing", cost.left, kWidgetsLeft);
  over("texts measured", cost.counts.measures - base.counts.measures, kMeasures);
  over("characters measured", cost.counts.measuredChars - base.counts.measuredChars, kMeasuredChars);
  over("longest text measured at once", cost.counts.longestMeasured, kLongestMeasured);
  over("bytes written to files in one turn", cost.turnFileBytes, kTurnFileBytes);
  over("names asked", cost.names, kNamesAsked);
  return found;
}

TEST_F(BulkSweep, EveryListShowsWithinItsBoundsAtAnyLength) {
  ASSERT_TRUE(testing::guiThreadProbesWork()) << "the measures and file writes of the GUI thread cannot be counted";
  QStringList problems;
  QStringList controlProblems;
  const Cost base = run(BulkList{QStringLiteral("signing in")}, 0, controlProblems);
  ASSERT_TRUE(controlProblems.isEmpty()) << controlProblems.join(u'\n').toStdString();
  std::printf("signing in: %s\n", qPrintable(costText(base)));
  std::fflush(stdout);
  // PELLUMO_BULK_LISTS (names separated by commas) narrows a run to some lists while mending.
  const QStringList only = qEnvironmentVariable("PELLUMO_BULK_LISTS").split(u',', Qt::SkipEmptyParts);
  QStringList known;
  for (const BulkList& row : bulkLists()) {
    if (!only.isEmpty() && !only.contains(row.name)) continue;
    const bool expectedToFail = bulkKnownFailures().contains(row.name);
    const int entries = sweptEntries(row);
    QStringList found;
    QElapsedTimer clock;
    clock.start();
    const Cost cost = run(row, entries, found);
    std::printf("%s (%d, %lld s): %s\n", qPrintable(row.name), entries, clock.elapsed() / 1000, qPrintable(costText(cost)));
    std::fflush(stdout);
    if (found.isEmpty()) found = overBounds(cost, row.fill ? Cost{} : base);
    for (QString& problem : found) problem.prepend(QStringLiteral("[%1, %2 entries] ").arg(row.name).arg(entries));
    if (expectedToFail) {
      if (!only.isEmpty()) {
        known += found;
        continue;
      }
      EXPECT_FALSE(found.isEmpty()) << "known failure \"" << row.name.toStdString()
                                    << "\" no longer shows: clear it from bulkKnownFailures()";
      known += found;
      continue;
    }
    problems += found;
  }
  if (!known.isEmpty()) std::printf("%d known failures, not mended on main yet:\n%s\n", int(known.size()), qPrintable(known.join(u'\n')));
  EXPECT_TRUE(problems.isEmpty()) << problems.size() << " problems:\n" << problems.join(u'\n').toStdString();
}

// 200,000 conversations of a year gone by, in pages of 10,000 and not in time order on the wire
// (the sync orders them in parts it merges, the list makes them in slices): the list shows them
// newest first, as the sync orders them (over several turns of merging), each row with its date,
// and the next start shows the same from the saved list.
constexpr int kManyConversations = 200000;
constexpr qint64 kYearStart = 1'672'531'200'000;  // 2023-01-01

// When the conversation of that id last had a message: spread over the year, not in id order.
qint64 sentAt(int i) { return kYearStart + qint64((i * 7919LL) % kManyConversations) * 150'000; }
qint64 sentOf(const QString& convId) { return sentAt(convId.mid(8).toInt() - 30000000); }

TEST(BulkConversations, TwoHundredThousandOfAnEarlierYearShowInOrderWithTheirDates) {
  qtApp();
  constexpr int kCount = kManyConversations;
  BulkAccount account;
  ASSERT_TRUE(account.ready());
  account.respond("GET /v1/conversations", [](const testing::PeerRequest& request) {
    const QUrlQuery query(QString::fromUtf8(request.query));
    const int from = std::clamp(query.queryItemValue(QStringLiteral("since_version")).toInt(), 0, kManyConversations);
    const int end = std::min(kManyConversations, from + 10000);
    QByteArray page = R"({"conversations":[)";
    for (int i = from; i < end; ++i) {
      if (i > from) page += ',';
      const qint64 sent = sentAt(i);
      page += R"({"conv_id":"s_10001_)" + QByteArray::number(30000000 + i) + R"(","conv_type":1,"version":)" +
              QByteArray::number(i + 1) + R"(,"last_message":{"sender_id":"20002","send_time_ms":)" + QByteArray::number(sent) +
              R"(,"text":{"text":"hello"}}})";
    }
    page += R"(],"has_more":)" + QByteArray(end < kManyConversations ? "true" : "false") + R"(,"next_since_version":)" + QByteArray::number(end) + "}";
    return testing::PeerResponse::envelope(0, page);
  });
  ASSERT_TRUE(account.signIn());
  ConversationSync* sync = account.app()->account()->conversationSync();
  ConversationList* list = account.window()->conversationList();
  ASSERT_TRUE(testing::TestPeer::waitFor([&] {
    return sync->isListApplied() && !sync->isSyncing() && list->pendingRowCount() == 0 && list->count() >= kCount;
  }, 300000));
  BulkAccount::settle(500);
  const RowList rows = sync->rows();
  ASSERT_GE(rows.size(), kCount);
  QStringList ids;
  ids.reserve(rows.size());
  qint64 undated = 0;
  qint64 outOfOrder = 0;
  QString lastTime;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const ConversationItem& row = rows.at(i);
    ids.append(row.id);
    undated += row.time_text.isEmpty();
    if (i > 0 && sentOf(rows.at(i - 1).id) < sentOf(row.id)) ++outOfOrder;
  }
  EXPECT_EQ(undated, 0) << "rows without a date";
  EXPECT_EQ(outOfOrder, 0) << "rows after an older one";
  QStringList shown = list->visibleIds();
  shown.removeAll(QStringLiteral("#archive"));
  EXPECT_EQ(shown, ids) << "the list's order is not the sync's";
  // The rows in view show their dates.
  for (QLabel* time : list->findChildren<QLabel*>(QStringLiteral("convTime"))) {
    if (!time->parentWidget()->isVisible()) continue;
    EXPECT_TRUE(time->isVisible() && !time->text().isEmpty()) << "a row in view without its date";
  }
  ASSERT_TRUE(testing::TestPeer::waitFor([&] { return !sync->isSnapshotPending(); }, 120000));

  // The next start shows the saved list before the service answers: the same order and dates.
  account.signOut();
  account.respond("GET /v1/conversations", [](const testing::PeerRequest&) {
    testing::PeerResponse late = testing::PeerResponse::envelope(0, R"({"conversations":[],"has_more":false})");
    late.delayMs = 60000;
    return late;
  });
  ASSERT_TRUE(account.signIn());
  ConversationSync* saved = account.app()->account()->conversationSync();
  ASSERT_TRUE(testing::TestPeer::waitFor([&] { return saved->rows().size() >= kCount; }, 120000));
  EXPECT_FALSE(saved->isListApplied());
  const RowList again = saved->rows();
  qint64 savedUndated = 0;
  qint64 savedOutOfOrder = 0;
  for (qsizetype i = 0; i < again.size(); ++i) {
    savedUndated += again.at(i).time_text.isEmpty();
    if (i > 0 && sentOf(again.at(i - 1).id) < sentOf(again.at(i).id)) ++savedOutOfOrder;
  }
  EXPECT_EQ(savedUndated, 0) << "saved rows without a date";
  EXPECT_EQ(savedOutOfOrder, 0) << "saved rows after an older one";
}

// The sources: PELLUMO_SOURCE_DIR, else the folder above the test program that holds the layer table.
QString sourceRoot() {
  const QString given = qEnvironmentVariable("PELLUMO_SOURCE_DIR");
  if (!given.isEmpty()) return given;
  for (QDir dir(QCoreApplication::applicationDirPath()); !dir.isRoot(); dir.cdUp()) {
    if (dir.exists(QStringLiteral("scripts/areas.txt"))) return dir.absolutePath();
  }
  return {};
}

// Every place of the program that reads an array from outside, and every repeated field of the
// wire, is the source of a list with its row, says why its length needs none, or is named as a
// list whose row is still to come: a list the program starts to receive cannot be missed.
TEST(BulkListSources, EveryPlaceThatReadsAListHasItsRow) {
  const QString sources = sourceRoot();
  ASSERT_FALSE(sources.isEmpty()) << "cannot find the sources: set PELLUMO_SOURCE_DIR";
  const QDir root(sources);
  QHash<QString, int> found;
  for (const char* area : {"core", "desktop"}) {
    QDirIterator files(root.filePath(QLatin1String(area)), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
      QFile file(files.next());
      const QString relative = root.relativeFilePath(file.fileName());
      // The demonstration's own data and the JSON reader itself are no sources.
      if (relative.startsWith(QLatin1String("desktop/app/demo/")) || relative.startsWith(QLatin1String("core/util/json"))) continue;
      if (!file.open(QIODevice::ReadOnly)) continue;
      const int reads = arrayReads(QString::fromUtf8(file.readAll()));
      if (reads > 0) found.insert(relative, reads);
    }
  }
  QHash<QString, int> fields;
  for (const QFileInfo& proto : QDir(root.filePath(QStringLiteral("core/proto"))).entryInfoList({QStringLiteral("*.proto")})) {
    QFile file(proto.filePath());
    if (!file.open(QIODevice::ReadOnly)) continue;
    for (const QString& field : protoRepeatedFields(QString::fromUtf8(file.readAll()))) fields.insert(field, 0);
  }
  ASSERT_FALSE(found.isEmpty());
  ASSERT_FALSE(fields.isEmpty());
  QStringList rows;
  for (const BulkList& row : bulkLists()) rows.append(row.name);
  QStringList problems;
  QStringList toCome;
  const auto check = [&](const ListReader& reader, QHash<QString, int>& seen, bool counted) {
    const QString source = QLatin1String(reader.file);
    if (!seen.contains(source)) return;  // gone or moved: its new place is found as unlisted
    const int reads = seen.take(source);
    if (counted && reads > reader.reads)
      problems.append(QStringLiteral("%1 reads an array in %2 places, the registry knows %3: give the new ones their rows")
                          .arg(source)
                          .arg(reads)
                          .arg(reader.reads));
    if (reader.lists.isEmpty() && reader.bounded == nullptr && reader.toCome == nullptr)
      problems.append(source + QStringLiteral(": neither a list, a bound nor a list to come"));
    for (const QString& list : reader.lists) {
      if (!rows.contains(list)) problems.append(QStringLiteral("%1 fills \"%2\", which has no row").arg(source, list));
    }
    if (reader.toCome != nullptr) toCome.append(QStringLiteral("%1 (%2)").arg(QLatin1String(reader.toCome), source));
  };
  for (const ListReader& reader : bulkListReaders()) check(reader, found, true);
  for (const ListReader& reader : bulkProtoLists()) check(reader, fields, false);
  for (auto left = found.cbegin(); left != found.cend(); ++left)
    problems.append(QStringLiteral("%1 reads an array in %2 places and is not in the registry").arg(left.key()).arg(left.value()));
  for (auto left = fields.cbegin(); left != fields.cend(); ++left)
    problems.append(QStringLiteral("the wire's repeated field %1 is not in the registry").arg(left.key()));
  problems.sort();
  toCome.sort();
  std::printf("%d lists whose row is still to come:\n%s\n", int(toCome.size()), qPrintable(toCome.join(u'\n')));
  EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

}  // namespace
}  // namespace pellumo::desktop::test
