// Searches on the worker thread: the store's answer, delivered on the main thread, only for the
// newest request.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <string>
#include <vector>

#include "core/store/message_store.h"
#include "desktop/host/message_search_worker.h"
#include "tests/desktop/host/host_test_support.h"

namespace pellumo::desktop {
namespace {

// The client id is the chat followed by the sequence, so ("p_1", 5) gives "p_15". Ids stay
// distinct within a test because its chat numbers have one digit and its sequences differ.
StoredMessage textMessage(const std::string& conv, uint64_t seq, const std::string& text, int64_t time) {
  StoredMessage m;
  m.convId = conv;
  m.seq = seq;
  m.clientMsgId = conv + std::to_string(seq);
  m.senderId = "10002";
  m.type = 1;
  m.sendTimeMs = time;
  m.text = text;
  m.body = text;
  return m;
}

// Keeps the order of the rows, so comparing two results checks their order as well as their
// content.
std::vector<std::string> textsOf(const std::vector<StoredMessage>& rows) {
  std::vector<std::string> out;
  for (const StoredMessage& m : rows) out.push_back(m.text);
  return out;
}

// A store of `count` rows over `convs` chats, every `okEvery`-th one holding "ok", with send times
// spread over `times` milliseconds.
void fillStore(MessageStore& store, uint64_t count, uint64_t okEvery, uint64_t convs, int64_t times) {
  // With okEvery 3, convs 4 and times 50, i = 3 becomes "ok 3" in chat p_3 at time 1003, and i =
  // 53 shares that millisecond.
  for (uint64_t i = 1; i <= count; ++i) {
    const std::string text = (i % okEvery == 0 ? "ok " : "no ") + std::to_string(i);
    ASSERT_TRUE(store.upsert(textMessage("p_" + std::to_string(i % convs), i, text, 1000 + int64_t(i) % times)));
  }
}

TEST(MessageSearchWorkerTest, AnswersOnTheMainThreadWithTheStoresRowsForTheNewestRequestOnly) {
  test::qtApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("pellumo.db"));
  MessageStore store;
  ASSERT_TRUE(store.open(path.toStdString())) << store.lastError();
  // 300 rows with every third one "ok" give 100 matches, twice the limit of 50 used below, so the
  // limit really cuts the answer.
  fillStore(store, 300, 3, 4, 50);
  // An ASSERT inside fillStore returns only from fillStore, so the test has to stop itself here.
  ASSERT_FALSE(HasFatalFailure());

  MessageSearchWorker worker;
  int staleAnswers = 0;
  std::vector<std::string> answered;
  bool done = false;
  QThread* answeredOn = nullptr;
  // Both requests are made before the event loop runs, so this one is already replaced when an
  // answer could first be delivered. It would count even with no rows found.
  worker.search(path, QStringLiteral("zz"), 50, [&](const std::vector<StoredMessage>&) { ++staleAnswers; });
  worker.search(path, QStringLiteral("ok"), 50, [&](const std::vector<StoredMessage>& rows) {
    answered = textsOf(rows);
    answeredOn = QThread::currentThread();
    done = true;
  });
  // Waiting this way keeps the main thread's event loop running, which the delivery of the answer
  // depends on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  EXPECT_EQ(answered, textsOf(store.search("ok", 50)));
  EXPECT_EQ(answered.size(), 50u);
  EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
  // A stale answer might come later than the newest one, so the loop runs a little longer before
  // the count is checked.
  QTest::qWait(50);
  EXPECT_EQ(staleAnswers, 0);

  // A file that is not there answers with nothing (and is not created).
  done = false;
  // Filled with a dummy so that an empty list afterwards can only have been written by the
  // callback.
  answered = {"x"};
  const QString missing = dir.filePath(QStringLiteral("missing.db"));
  worker.search(missing, QStringLiteral("ok"), 50, [&](const std::vector<StoredMessage>& rows) {
    answered = textsOf(rows);
    done = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  EXPECT_TRUE(answered.empty());
  EXPECT_FALSE(QFile::exists(missing));
}

TEST(MessageSearchWorkerTest, AnAnswerAfterTheWorkerIsGoneIsDropped) {
  test::qtApp();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("pellumo.db"));
  {
    MessageStore store;
    ASSERT_TRUE(store.open(path.toStdString()));
    ASSERT_TRUE(store.upsert(textMessage("p_1", 1, "ok then", 1)));
  }
  // Declared outside the worker's scope because the callback refers to it and the check comes
  // after the worker is destroyed.
  int answers = 0;
  {
    MessageSearchWorker worker;
    worker.search(path, QStringLiteral("ok"), 50, [&](const std::vector<StoredMessage>&) { ++answers; });
  }
  // The worker was destroyed with no event loop run since the request, so an answer left in the
  // queue would be delivered during this wait.
  QTest::qWait(100);
  EXPECT_EQ(answers, 0);
}

TEST(MessageSearchWorkerTest, EachLaneKeepsItsOwnNewestRequestAndADroppedOneIsNotAnswered) {
  test::qtApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("pellumo.db"));
  MessageStore store;
  ASSERT_TRUE(store.open(path.toStdString())) << store.lastError();
  // Few distinct times: rows of one millisecond keep the store's order.
  fillStore(store, 200, 2, 3, 7);
  // The 200 rows leave 34 "no" rows in p_1 and 34 "ok" rows in p_2, more than the limit of 20 in
  // both searches compared below.
  ASSERT_FALSE(HasFatalFailure());

  MessageSearchWorker worker;
  const MessageSearchWorker::Lane first = MessageSearchWorker::newLane();
  const MessageSearchWorker::Lane second = MessageSearchWorker::newLane();
  const MessageSearchWorker::Lane dropped = MessageSearchWorker::newLane();
  int answers = 0;
  std::vector<std::string> firstRows, secondRows, storeWide;
  // The returned callback refers to the vector passed in, not to a copy, so that vector and the
  // counter must outlive the wait.
  const auto into = [&](std::vector<std::string>& out) {
    return [&](const std::vector<StoredMessage>& rows) {
      out = textsOf(rows);
      ++answers;
    };
  };
  const QString dbPath = path;
  // Replaced by the later request on the same lane. Both write to firstRows, so a stale answer
  // would show up there or in the count.
  worker.searchInConversation(first, dbPath, QStringLiteral("p_1"), QStringLiteral("ok"), 20, into(firstRows));
  worker.searchInConversation(second, dbPath, QStringLiteral("p_2"), QStringLiteral("ok"), 20, into(secondRows));
  worker.search(dbPath, QStringLiteral("no"), 20, into(storeWide));
  worker.searchInConversation(first, dbPath, QStringLiteral("p_1"), QStringLiteral("no"), 20, into(firstRows));
  // Shares storeWide with the search above, so an answer to this dropped request could overwrite
  // the rows compared at the end.
  worker.searchInConversation(dropped, dbPath, QStringLiteral("p_0"), QStringLiteral("ok"), 20, into(storeWide));
  MessageSearchWorker::dropPending(dropped);
  // Five requests were made, one was replaced and one dropped, which leaves three answers. The
  // wait after this catches a fourth.
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers >= 3; }, 5000));
  QTest::qWait(50);
  EXPECT_EQ(answers, 3);
  EXPECT_EQ(firstRows, textsOf(store.searchInConversation("p_1", "no", 20)));
  EXPECT_EQ(secondRows, textsOf(store.searchInConversation("p_2", "ok", 20)));
  EXPECT_EQ(storeWide, textsOf(store.search("no", 20)));
  EXPECT_EQ(firstRows.size(), 20u);
  EXPECT_EQ(secondRows.size(), 20u);
}

}  // namespace
}  // namespace pellumo::desktop
