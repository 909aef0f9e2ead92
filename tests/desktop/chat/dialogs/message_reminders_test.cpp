/*
 * Runs the reminder service against a clock and a store that the fixture owns, to check what it
 * accepts, when reminders fire and how often the list is written. Stored text goes in through a
 * load callback, and changed lists come back through a write callback into `writes`. Writes are
 * delayed and done on another thread, so a test calls flush() or destroys the service before it
 * counts them. Due times are compared with the fixture's `now`, but the timer itself runs in real
 * time and needs the event loop to turn.
 */
#include "desktop/chat/dialogs/message_reminders.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

constexpr qint64 kNow = 1700000000000;

// The arguments end with the text so that it can be left out; in the struct the text comes before
// the due time.
MessageReminder reminder(const QString& conv, quint64 seq, qint64 dueMs, const QString& text = QStringLiteral("hi")) {
  return MessageReminder{conv, seq, text, dueMs};
}

class MessageRemindersTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }

  // `writes` is read once the service flushed: the texts are stored on the writing thread.
  std::unique_ptr<MessageReminders> make(const std::string& stored = std::string(),
                                         int writeDelayMs = MessageReminders::kWriteDelayMs) {
    // The load callback keeps its own copy of `stored`, since it may run after make() has
    // returned. The write callback points into the fixture, so the service must not outlive the
    // test.
    auto service = std::make_unique<MessageReminders>(
        [stored] { return stored; }, [this](const std::string& text) { writes.push_back(text); }, nullptr,
        writeDelayMs);
    // Set before the event loop first turns, so the first check for due reminders already reads
    // `now`.
    service->setClock([this] { return now; });
    return service;
  }

  qint64 now = kNow;
  std::vector<std::string> writes;
};

TEST_F(MessageRemindersTest, AddNeedsAFutureTimeAnIdAndASequence) {
  auto service = make();
  // A due time equal to the present is refused; one millisecond later is enough.
  EXPECT_FALSE(service->add(reminder(QStringLiteral("s_1_2"), 5, kNow)));
  EXPECT_FALSE(service->add(reminder(QString(), 5, kNow + 1)));
  EXPECT_FALSE(service->add(reminder(QStringLiteral("s_1_2"), 0, kNow + 1)));
  // Flushing first gives the check its force: a write still waiting from a refused add would show
  // up here.
  service->flush();
  EXPECT_TRUE(writes.empty());
  EXPECT_TRUE(service->add(reminder(QStringLiteral("s_1_2"), 5, kNow + 1)));
  EXPECT_EQ(service->all().size(), 1);
}

TEST_F(MessageRemindersTest, ReplacingAReminderAnnouncesTwiceAndIsStoredOnce) {
  auto service = make();
  ASSERT_TRUE(service->add(reminder(QStringLiteral("g_7"), 9, kNow + 5000)));
  service->flush();
  writes.clear();
  QSignalSpy changed(service.get(), &MessageReminders::changed);
  // The same conversation and sequence number make this a replacement, so the list keeps one
  // entry, with the new time and text.
  ASSERT_TRUE(service->add(reminder(QStringLiteral("g_7"), 9, kNow + 9000, QStringLiteral("later"))));
  EXPECT_TRUE(writes.empty());
  service->flush();
  EXPECT_EQ(writes.size(), 1u);
  EXPECT_EQ(changed.size(), 2);
  ASSERT_EQ(service->all().size(), 1);
  EXPECT_EQ(service->all().first().dueMs, kNow + 9000);
  // Both numbers are stored as strings. A JSON number read as a double is exact only up to 2^53,
  // too little for a 64-bit sequence number.
  EXPECT_EQ(writes.back(), R"([{"conv_id":"g_7","due_ms":"1700000009000","seq":"9","text":"later"}])");
}

TEST_F(MessageRemindersTest, LoadingKeepsOnlyWellFormedEntriesInDueOrder) {
  const std::string stored =
      R"([{"conv_id":"a","seq":"1","due_ms":"300","text":"x"},)"
      R"({"conv_id":"b","seq":2,"due_ms":"100"},)"          // number seq: dropped
      R"({"conv_id":"c","seq":"3","due_ms":200},)"          // number due: dropped
      R"({"conv_id":"d","seq":"4","due_ms":"200"},)"        // no text: kept, empty
      R"({"conv_id":"","seq":"5","due_ms":"50"},)"          // no conversation: dropped
      R"({"conv_id":"e","seq":"0","due_ms":"50"},)"         // seq 0: dropped
      R"({"conv_id":"f","seq":"x","due_ms":"50"},7,)"       // unparsable seq, not an object
      R"({"conv_id":"g","seq":"18446744073709551615","due_ms":"400"}])";
  // A bad entry is dropped alone and the rest are kept. Of the nine, a, d and g remain, sorted by
  // due time: d at 200, a at 300, g at 400.
  const QList<MessageReminder> list = MessageReminders::parse(stored);
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list[0].convId, QStringLiteral("d"));
  EXPECT_TRUE(list[0].text.isEmpty());
  EXPECT_EQ(list[1].convId, QStringLiteral("a"));
  EXPECT_EQ(list[2].seq, 18446744073709551615ULL);
  for (const char* bad : {"", "{}", "not json", "[1,2]"}) EXPECT_TRUE(MessageReminders::parse(bad).isEmpty()) << bad;
}

TEST_F(MessageRemindersTest, RoundTripOfTheStoredText) {
  // Quotes, a non-ASCII letter and the largest sequence number must all survive. The list is
  // already in due order, so parsing leaves the indexes as they are.
  QList<MessageReminder> list{reminder(QStringLiteral("s_1_2"), 18446744073709551615ULL, kNow, QStringLiteral("\"q\" ü")),
                              reminder(QStringLiteral("g_1"), 1, kNow + 1)};
  const QList<MessageReminder> back = MessageReminders::parse(MessageReminders::serialize(list));
  ASSERT_EQ(back.size(), 2);
  EXPECT_EQ(back[0].seq, list[0].seq);
  EXPECT_EQ(back[0].text, list[0].text);
  EXPECT_EQ(back[1].dueMs, list[1].dueMs);
  EXPECT_EQ(MessageReminders::serialize({}), "[]");
}

TEST_F(MessageRemindersTest, OverdueRemindersFireInOneBatchOnTheFirstTurn) {
  const std::string stored = MessageReminders::serialize(
      {reminder(QStringLiteral("a"), 1, kNow - 100), reminder(QStringLiteral("b"), 2, kNow - 500),
       reminder(QStringLiteral("c"), 3, kNow + 60000 * 5)});
  auto service = make(stored);
  QStringList events;
  // Connecting after construction misses nothing, because overdue reminders wait for the first
  // turn of the event loop. Then `changed` comes once for the batch, followed by b, 500 ms
  // overdue, and a, 100 ms overdue.
  QObject::connect(service.get(), &MessageReminders::changed, [&] { events << QStringLiteral("changed"); });
  QObject::connect(service.get(), &MessageReminders::due, [&](const MessageReminder& r) {
    events << QStringLiteral("due ") + r.convId;
    EXPECT_FALSE(service->find(r.convId, r.seq).has_value());  // already gone while handled
    EXPECT_TRUE(service->seqsFor(r.convId).isEmpty());
  });
  EXPECT_TRUE(events.isEmpty());  // nothing before the event loop turns
  QCoreApplication::processEvents();
  EXPECT_EQ(events, (QStringList{QStringLiteral("changed"), QStringLiteral("due b"), QStringLiteral("due a")}));
  EXPECT_EQ(service->all().size(), 1);
}

TEST_F(MessageRemindersTest, TheTimerWaitsAtMostAMinute) {
  auto service = make();
  ASSERT_TRUE(service->add(reminder(QStringLiteral("a"), 1, kNow + 3 * 3600 * 1000)));
  // Coarse timers may run up to 5% late.
  EXPECT_LE(service->msUntilCheck(), 63000);
  // The wait is capped at 60000 ms although the reminder is three hours off; 5% either way gives
  // 57000 to 63000. The nearer reminder below shortens it to 2000 ms, at most 2100 with the same
  // margin.
  EXPECT_GT(service->msUntilCheck(), 57000);
  ASSERT_TRUE(service->add(reminder(QStringLiteral("b"), 2, kNow + 2000)));
  EXPECT_LE(service->msUntilCheck(), 2100);
  EXPECT_TRUE(service->remove(QStringLiteral("b"), 2));
  EXPECT_TRUE(service->remove(QStringLiteral("a"), 1));
  // With no reminders left no check is scheduled, which reads as -1.
  EXPECT_EQ(service->msUntilCheck(), -1);
  service->flush();
  EXPECT_EQ(writes.back(), "[]");
  writes.clear();
  EXPECT_FALSE(service->remove(QStringLiteral("a"), 1));
  service->flush();
  EXPECT_TRUE(writes.empty());
}

// However many changes come before the moment, the list is stored once, with the last state.
TEST_F(MessageRemindersTest, ChangesBeforeTheMomentAreStoredOnceWithTheLastList) {
  // With a delay of 0 the write comes at the next turn of the event loop, so all 31 changes below
  // fall before it.
  auto service = make(std::string(), 0);
  // A higher sequence number is due sooner: 30 comes first until it is removed, which leaves 29 at
  // the front and 1 at the end.
  for (quint64 seq = 1; seq <= 30; ++seq)
    ASSERT_TRUE(service->add(reminder(QStringLiteral("g_1"), seq, kNow + 60000 - qint64(seq))));
  ASSERT_TRUE(service->remove(QStringLiteral("g_1"), 30));
  EXPECT_EQ(service->writes(), 0);
  QCoreApplication::processEvents();  // the moment comes
  // Waits for the writing thread to finish. Nothing new is pending, so the count stays at one.
  service->flush();
  EXPECT_EQ(service->writes(), 1);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes.back(), MessageReminders::serialize(service->all()));
  const QList<MessageReminder> stored = MessageReminders::parse(writes.back());
  ASSERT_EQ(stored.size(), 29);
  EXPECT_EQ(stored.first().seq, 29u);  // soonest first
  EXPECT_EQ(stored.last().seq, 1u);
}

// A reminder set just before the program ends is stored once the reminders are gone.
TEST_F(MessageRemindersTest, APendingChangeIsStoredWhenTheRemindersGo) {
  auto service = make();
  ASSERT_TRUE(service->add(reminder(QStringLiteral("g_1"), 4, kNow + 5000, QStringLiteral("soon"))));
  ASSERT_TRUE(service->add(reminder(QStringLiteral("g_2"), 5, kNow + 6000)));
  EXPECT_TRUE(writes.empty());
  // Destroying the service stores the pending list before it returns, so `writes` can be read
  // without a flush.
  service.reset();
  ASSERT_EQ(writes.size(), 1u);
  const QList<MessageReminder> stored = MessageReminders::parse(writes.back());
  ASSERT_EQ(stored.size(), 2);
  EXPECT_EQ(stored.first().text, QStringLiteral("soon"));
}

TEST_F(MessageRemindersTest, EqualDueTimesFireTogetherInListOrder) {
  auto service = make();
  // Gets the check of the first turn over while the list is still empty.
  QCoreApplication::processEvents();
  ASSERT_TRUE(service->add(reminder(QStringLiteral("x"), 1, kNow + 10)));
  ASSERT_TRUE(service->add(reminder(QStringLiteral("y"), 2, kNow + 10)));
  ASSERT_TRUE(service->add(reminder(QStringLiteral("z"), 3, kNow + 20)));
  QStringList fired;
  QObject::connect(service.get(), &MessageReminders::due, [&](const MessageReminder& r) { fired << r.convId; });
  // Only the fixture's clock moves; the timer still has to run out in real time, hence the wait of
  // up to two seconds. z is due at kNow + 20, past this moment, so it stays in the list however
  // long the wait takes.
  now = kNow + 10;
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired.size() == 2; }, 2000));
  EXPECT_EQ(fired, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
  EXPECT_EQ(service->seqsFor(QStringLiteral("z")), QList<quint64>{3});
}

}  // namespace
}  // namespace pellumo::desktop
