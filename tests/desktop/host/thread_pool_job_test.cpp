#include "desktop/host/thread_pool_job.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::TestPeer;

struct Ran {
  int value = 0;
  QThread* thread = nullptr;
};

// The receiver lives on a thread of its own, so its thread, the job's and the test's all differ.
TEST(RunForReceiver, HandsTheResultOnOnTheReceiversThread) {
  QThread owner;
  owner.start();
  auto* receiver = new QObject;
  receiver->moveToThread(&owner);
  std::atomic<bool> answered = false;
  std::optional<Ran> result;
  QThread* answeredOn = nullptr;
  QMetaObject::invokeMethod(receiver, [&, receiver] {
    runForReceiver(
        receiver, [] { return Ran{7, QThread::currentThread()}; },
        [&](std::optional<Ran> ran) {
          result = ran;
          answeredOn = QThread::currentThread();
          answered = true;
        });
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return answered.load(); }, 10000));
  owner.quit();
  owner.wait();
  delete receiver;
  EXPECT_EQ(answeredOn, &owner);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->value, 7);
  EXPECT_NE(result->thread, &owner);
  EXPECT_NE(result->thread, QThread::currentThread());
}

// Gone before its job ran, or after the job ended but before the result came back: nothing is
// handed on, and the job's late end harms nothing.
TEST(RunForReceiver, HandsNothingOnOnceTheReceiverIsGone) {
  for (const bool jobEndedFirst : {false, true}) {
    std::vector<std::function<void()>> jobs;
    auto receiver = std::make_unique<QObject>();
    auto kept = std::make_shared<int>(5);
    int answers = 0;
    runForReceiver(
        receiver.get(), [kept] { return *kept; }, [&answers, kept](std::optional<int>) { ++answers; },
        [&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); });
    ASSERT_EQ(jobs.size(), 1u);
    if (jobEndedFirst) std::thread(jobs.front()).join();
    receiver.reset();
    if (!jobEndedFirst) std::thread(jobs.front()).join();
    jobs.clear();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(answers, 0) << "job ended first: " << jobEndedFirst;
    EXPECT_EQ(kept.use_count(), 1) << "the job and the answer are freed; job ended first: " << jobEndedFirst;
  }
}

// A runner that lets a job go unrun still gets an answer to its receiver: it may be waiting on it.
TEST(RunForReceiver, AJobDroppedUnrunHandsOnNothingRead) {
  std::vector<std::function<void()>> jobs;
  QObject receiver;
  std::vector<std::optional<int>> answers;
  runForReceiver(
      &receiver, [] { return 1; }, [&answers](std::optional<int> n) { answers.push_back(n); },
      [&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); });
  jobs.clear();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, (std::vector<std::optional<int>>{std::nullopt}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(receiver.findChildren<QObject*>().isEmpty()) << "the watcher outlived its answer";
}

}  // namespace
}  // namespace pellumo::desktop
