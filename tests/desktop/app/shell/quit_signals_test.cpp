// Termination signals reach the event loop as quit requests, and the handlers that were there
// before come back when the watcher goes.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <csignal>
#include <ostream>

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

// The watcher as the program uses it, in a program of its own: a termination signal always ends
// it, cleanly while its event loop is free, and by the watchdog when the GUI thread is busy for
// long or the teardown hangs; the store it was writing stays whole either way.
struct Ending {
  const char* name;
  const char* mode;
  int exitCode;            // 0: the clean way; 128 + SIGTERM: the watchdog's
  bool eventLoopEnded;     // the quit reached the event loop
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class QuitSignalsEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(QuitSignalsEnding, ATerminationSignalAlwaysEndsTheProgramAndItsStoreStaysWhole) {
  test::qtApp();
  const Ending& ending = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString db = dir.filePath(QStringLiteral("store.db"));
  QProcess program;
  program.setProcessChannelMode(QProcess::SeparateChannels);
  program.start(QStringLiteral(PELLUMO_QUIT_SIGNALS_FIXTURE), {QLatin1String(ending.mode), db});
  ASSERT_TRUE(program.waitForStarted(10000));
  QByteArray output;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    program.waitForReadyRead(50);
    output += program.readAllStandardOutput();
    return output.contains("ready");
  }, 20000)) << output.constData();
  // Some writes first, as a store takes them all along.
  QTest::qWait(200);
  QElapsedTimer sinceSignal;
  sinceSignal.start();
  program.terminate();  // SIGTERM
  // Every mode would run on for a minute without the signal.
  ASSERT_TRUE(program.waitForFinished(20000)) << "still running " << sinceSignal.elapsed() << " ms after SIGTERM";
  output += program.readAllStandardOutput();
  const QByteArray errors = program.readAllStandardError();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), ending.exitCode) << errors.constData();
  EXPECT_EQ(output.contains("event loop ended"), ending.eventLoopEnded) << output.constData();
  EXPECT_EQ(output.contains("closed"), ending.exitCode == 0) << output.constData();
  if (ending.exitCode != 0) {
    EXPECT_TRUE(errors.contains("ending now")) << errors.constData();
  }

  // Every write the store committed is there, and the file is sound.
  sqlite3* store = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(db).constData(), &store), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(store, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(store, "SELECT count(*) FROM rows", -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  if (std::string(ending.mode) != "free") {
    EXPECT_GT(sqlite3_column_int64(count, 0), 0);
  }
  sqlite3_finalize(count);
  sqlite3_close(store);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, QuitSignalsEnding,
    ::testing::Values(Ending{"TheEventLoopIsFree", "free", 0, true},
                      Ending{"TheGuiThreadIsBusyForLong", "busy", 128 + SIGTERM, false},
                      Ending{"TheTeardownHangs", "stuck", 128 + SIGTERM, true}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellumo::desktop
