// Termination signals reach the event loop as quit requests, and the handlers that were there
// before come back when the watcher goes.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <csignal>

#include "desktop/app/shell/quit_signals.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

volatile sig_atomic_t earlierHandlerRan = 0;
void earlierHandler(int signalNumber) { earlierHandlerRan = signalNumber; }

class QuitSignalsEach : public ::testing::TestWithParam<int> {};

TEST_P(QuitSignalsEach, SignalBecomesOneQuitRequestAndTheProcessLivesOn) {
  test::qtApp();
  QuitSignals watcher;
  ASSERT_TRUE(watcher.isActive());
  QSignalSpy requests(&watcher, &QuitSignals::quitRequested);
  ASSERT_EQ(std::raise(GetParam()), 0);
  // Nothing runs inside the handler: the request arrives with the event loop.
  EXPECT_EQ(requests.count(), 0);
  ASSERT_TRUE(requests.wait(5000));
  ASSERT_EQ(requests.count(), 1);
  EXPECT_EQ(requests.at(0).at(0).toInt(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Termination, QuitSignalsEach, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST(QuitSignals, TwoSignalsInARowAreTwoRequests) {
  test::qtApp();
  QuitSignals watcher;
  QSignalSpy requests(&watcher, &QuitSignals::quitRequested);
  std::raise(SIGTERM);
  std::raise(SIGHUP);
  ASSERT_TRUE(QTest::qWaitFor([&] { return requests.count() == 2; }, 5000));
  EXPECT_EQ(requests.at(0).at(0).toInt(), SIGTERM);
  EXPECT_EQ(requests.at(1).at(0).toInt(), SIGHUP);
}

TEST(QuitSignals, TheHandlerThatWasThereBeforeComesBackAfterwards) {
  test::qtApp();
  struct sigaction earlier {};
  earlier.sa_handler = earlierHandler;
  sigemptyset(&earlier.sa_mask);
  struct sigaction original {};
  ASSERT_EQ(sigaction(SIGHUP, &earlier, &original), 0);
  {
    QuitSignals watcher;
    QSignalSpy requests(&watcher, &QuitSignals::quitRequested);
    std::raise(SIGHUP);
    ASSERT_TRUE(requests.wait(5000));
    EXPECT_EQ(earlierHandlerRan, 0);
  }
  std::raise(SIGHUP);
  EXPECT_EQ(earlierHandlerRan, SIGHUP);
  sigaction(SIGHUP, &original, nullptr);
}

TEST(QuitSignals, OnlyOneWatcherTakesTheSignalsOver) {
  test::qtApp();
  QuitSignals first;
  QuitSignals second;
  EXPECT_TRUE(first.isActive());
  EXPECT_FALSE(second.isActive());
  QSignalSpy firstRequests(&first, &QuitSignals::quitRequested);
  std::raise(SIGINT);
  ASSERT_TRUE(firstRequests.wait(5000));
}

}  // namespace
}  // namespace pellumo::desktop
