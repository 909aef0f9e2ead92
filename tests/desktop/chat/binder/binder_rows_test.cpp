// Rows of a bound panel follow the store: pushed and own messages, acknowledgements, and the
// reconciliation after changes anywhere in the page.
#include <sqlite3.h>

#include <functional>

#include <QElapsedTimer>

#include "desktop/chat/composer/chat_input.h"
#include "desktop/host/media_uploader.h"
#include "tests/desktop/chat/binder/binder_test_support.h"

namespace pellumo::desktop::test {
namespace {

using ChatBinderRows = BinderTest;

TEST_F(ChatBinderRows, PushedMessageIsAppendedWithoutScrollingOrTouchingOtherRows) {
  // Nothing older is stored: the scroll to the top below adds no rows of the store.
  storeRange(kChat, 31, 80);
  binder->show(kChat, panel.get());
  ASSERT_EQ(rowSeqs(), seqRange(31, 80));
  QScrollBar* bar = list().verticalScrollBar();
  bar->setValue(0);  // the user reads older rows
  const quint64 updates = binder->rowUpdates();

  ASSERT_TRUE(frames.pushMessage(incoming(kChat, 81, QStringLiteral("200"), QStringLiteral("hello"))));
  ASSERT_TRUE(TestPeer::waitFor([&] { return list().rowCount() == 51; }));

  EXPECT_EQ(list().seqOfKey(keys().last()), 81u);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(binder->rowUpdates(), updates);  // no unchanged row was pushed again
}

TEST_F(ChatBinderRows, HeldAcknowledgementLeavesPendingRowThatTurnsSentInPlace) {
  binder->show(kChat, panel.get());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kChat.toStdString(), "200", "hi")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return list().rowCount() == 5; }));
  frames.setAckSends(false);
  const quint64 reloads = binder->reloadCount();

  panel->input()->setPlainText(QStringLiteral("on my way"));
  panel->input()->submit();

  ASSERT_EQ(list().rowCount(), 6);
  EXPECT_EQ(binder->reloadCount(), reloads + 1);  // one own send, one reload
  const QString key = keys().last();
  EXPECT_FALSE(key.startsWith(QLatin1String("seq:")));
  EXPECT_EQ(list().seqOfKey(key), 0u);
  QWidget* row = list().rowOfKey(key);
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.heldSends() == 1; }));

  ASSERT_EQ(frames.ackHeldSends(), 1);
  ASSERT_TRUE(TestPeer::waitFor([&] { return list().seqOfKey(key) != 0; }));
  EXPECT_EQ(list().rowOfKey(key), row);
  EXPECT_EQ(list().rowCount(), 6);
  EXPECT_EQ(keys().last(), key);
}

TEST_F(ChatBinderRows, SecondShowInABoundPanelSendsOneMessagePerRequest) {
  binder->show(kChat, panel.get());
  binder->show(kGroupChat, panel.get());
  binder->show(kChat, panel.get());
  EXPECT_EQ(binder->boundPanels().size(), 1);
  panel->input()->setPlainText(QStringLiteral("once"));
  panel->input()->submit();
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.sentMessages().size() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(frames.sentMessages().size(), 1u);
}

// One case of reconciliation: the stored history before showing, what the rows hold after the
// set-up step, and the change made to the store before the panel is told.
struct Reconciliation {
  const char* name;
  std::function<void(BinderTest&)> arrange;  // after show
  std::function<void(BinderTest&)> change;
  std::function<QList<quint64>()> expected;
};

class ChatBinderReconciliation : public BinderTest, public ::testing::WithParamInterface<int> {};

const std::vector<Reconciliation>& reconciliations() {
  static const std::vector<Reconciliation> cases = {
      {"LateStoredMiddleMessageGoesInStoredOrder",
       [](BinderTest& t) {
         t.storeRange(kChat, 1, 5);
         t.storeRange(kChat, 7, 11);
         t.binder->show(kChat, t.panel.get());
       },
       [](BinderTest& t) { t.stored(kChat, 6, QStringLiteral("200"), QStringLiteral("late")); },
       [] { return BinderTest::seqRange(1, 11); }},
      {"RecallInsideThePageKeepsEveryRow",
       [](BinderTest& t) {
         t.storeRange(kChat, 1, 10);
         t.binder->show(kChat, t.panel.get());
       },
       [](BinderTest& t) { ASSERT_TRUE(t.store().recall(kChat.toStdString(), 5, "200")); },
       [] { return BinderTest::seqRange(1, 10); }},
      {"RowsAboveThePageAreKept",
       [](BinderTest& t) {
         t.storeRange(kChat, 1, 100);
         t.binder->show(kChat, t.panel.get());
         t.binder->loadOlder(t.panel.get(), kChat, 51);  // 1..50 from the store: 100 rows shown
       },
       [](BinderTest& t) { t.storeRange(kChat, 101, 130); },
       [] { return BinderTest::seqRange(1, 130); }},
      {"PageGrowsBy50UntilItReachesTheShownRows",
       [](BinderTest& t) {
         t.storeRange(kChat, 1, 50);
         t.binder->show(kChat, t.panel.get());
       },
       [](BinderTest& t) { t.storeRange(kChat, 51, 170); },
       [] { return BinderTest::seqRange(1, 170); }},
      {"PastTheGrowthCapThePanelResetsToTheNewestPage",
       [](BinderTest& t) {
         t.storeRange(kChat, 1, 50);
         t.binder->show(kChat, t.panel.get());
       },
       [](BinderTest& t) { t.storeRange(kChat, 51, 3050); },
       [] { return BinderTest::seqRange(3001, 3050); }},
      {"ClearedHistoryRemovesEveryRow",
       [](BinderTest& t) {
         t.storeRange(kChat, 1, 10);
         t.binder->show(kChat, t.panel.get());
       },
       [](BinderTest& t) { ASSERT_TRUE(t.store().clearUpTo(kChat.toStdString(), 10)); },
       [] { return QList<quint64>{}; }},
      {"FailedStoreReadKeepsTheRows",
       [](BinderTest& t) {
         t.storeRange(kChat, 1, 10);
         t.binder->show(kChat, t.panel.get());
       },
       [](BinderTest& t) {
         // Another connection takes the table away: the page read fails, the rows stay.
         sqlite3* raw = nullptr;
         ASSERT_EQ(sqlite3_open(t.host->dbPath().toUtf8().constData(), &raw), SQLITE_OK);
         EXPECT_EQ(sqlite3_exec(raw, "ALTER TABLE messages RENAME TO messages_away", nullptr, nullptr, nullptr),
                   SQLITE_OK);
         sqlite3_close(raw);
       },
       [] { return BinderTest::seqRange(1, 10); }},
  };
  return cases;
}

TEST_P(ChatBinderReconciliation, RowsMatchTheStore) {
  const Reconciliation& scenario = reconciliations()[size_t(GetParam())];
  scenario.arrange(*this);
  const quint64 updatesBefore = binder->rowUpdates();
  scenario.change(*this);
  binder->onConversationChanged(kChat);
  EXPECT_EQ(rowSeqs(), scenario.expected()) << scenario.name;
  if (std::string(scenario.name) == "RecallInsideThePageKeepsEveryRow") {
    EXPECT_EQ(binder->rowUpdates(), updatesBefore + 1);  // only the recalled row changed
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ChatBinderReconciliation, ::testing::Range(0, 7),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(reconciliations()[size_t(info.param)].name);
                         });

TEST_F(ChatBinderRows, UploadProgressReloadsAtMostFourTimesASecond) {
  storeRange(kChat, 1, 5);
  binder->show(kChat, panel.get());
  MediaUploader uploader(QUrl(peer.httpUrl()), "token-1");
  binder->setUploader(&uploader);
  const quint64 before = binder->reloadCount();
  QElapsedTimer clock;
  clock.start();
  int signals_ = 0;
  while (clock.elapsed() < 1000) {
    emit uploader.progress(kChat, QStringLiteral("upload-1"), signals_ % 100);
    ++signals_;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  TestPeer::waitFor([] { return false; }, 300);  // the last burst settles
  const quint64 reloads = binder->reloadCount() - before;
  EXPECT_GE(signals_, 50);
  EXPECT_GE(reloads, 1u);
  EXPECT_LE(reloads, 5u);  // four a second, and the one that ends the burst
}

TEST_F(ChatBinderRows, RowsAreFoundByKeyBeyondTheNewestThousand) {
  storeRange(kChat, 1, 1500);
  EXPECT_EQ(binder->storedByKey(kChat, QStringLiteral("c3")).value_or(StoredMessage{}).seq, 3u);
  EXPECT_FALSE(binder->storedByKey(kChat, QStringLiteral("seq:3")).has_value());  // that row has a client id
  EXPECT_FALSE(binder->storedByKey(QStringLiteral("s_100_300"), QStringLiteral("c3")).has_value());
  EXPECT_FALSE(binder->storedByKey(kChat, QStringLiteral("tip:1")).has_value());
}

TEST_F(ChatBinderRows, ReadIsReportedOnlyWhenTheGateAllowsIt) {
  storeRange(kChat, 1, 5);
  QList<quint64> reported;
  QList<quint64> seen;
  QObject::connect(binder.get(), &ChatBinder::readReported, [&](const QString&, qulonglong seq) { reported.append(seq); });
  QObject::connect(binder.get(), &ChatBinder::readSeen, [&](const QString&, qulonglong seq) { seen.append(seq); });
  binder->show(kChat, panel.get());
  EXPECT_TRUE(reported.isEmpty());
  readable = true;
  EXPECT_EQ(binder->reportReadIfVisible(panel.get()), 5u);
  EXPECT_TRUE(seen.isEmpty());
  EXPECT_EQ(binder->reportReadIfVisible(panel.get()), 0u);  // the position already covers it
  EXPECT_EQ(reported, QList<quint64>{5});
  // Nothing more to report, yet whoever shows the conversation unread learns it is read.
  EXPECT_EQ(seen, QList<quint64>{5});
  readable = false;
  EXPECT_EQ(binder->reportReadIfVisible(panel.get()), 0u);
  EXPECT_EQ(seen, QList<quint64>{5});
}

// Own messages still waiting stand below the newest numbered row; the report names that row
// however many wait (here more than the first windows read from the bottom).
TEST_F(ChatBinderRows, ReadReportSkipsEveryWaitingOwnRowAtTheBottom) {
  storeRange(kChat, 1, 5);
  for (int i = 0; i < 40; ++i) {
    StoredMessage row;
    row.convId = kChat.toStdString();
    row.clientMsgId = "wait" + std::to_string(i);
    row.senderId = "100";
    row.type = v1::MSG_TEXT;
    row.sendTimeMs = 1700000100000 + i;
    row.text = "waiting";
    row.status = kMessagePending;
    ASSERT_TRUE(store().insertPending(row));
  }
  binder->show(kChat, panel.get());
  ASSERT_EQ(list().rowCount(), 45);
  EXPECT_EQ(list().seqOfKey(keys().last()), 0u);
  readable = true;
  EXPECT_EQ(binder->reportReadIfVisible(panel.get()), 5u);
}

}  // namespace
}  // namespace pellumo::desktop::test
