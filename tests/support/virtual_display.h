// A virtual X server of the test's own, for tests that run the real program on a display.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::test {

class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay() { stop(); }

  // Starts Xvfb; the display name (":N"), or empty when there is no Xvfb or it did not come up.
  QString start() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return {};
    server_.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp"});
    if (!server_.waitForStarted(10000)) return {};
    QByteArray number;
    pellumo::testing::TestPeer::waitFor([&] {
      number += server_.readAllStandardOutput();
      return number.contains('\n') || server_.state() == QProcess::NotRunning;
    }, 15000);
    number = number.trimmed();
    return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
  }

  void stop() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(5000)) server_.kill();
    server_.waitForFinished(5000);
  }

 private:
  QProcess server_;
};

// One test of this program, run again as a child on a virtual X server of its own (under a window
// manager when one is named): for what only a real window system shows. The child's test skips
// unless `childVariable` is set, as the parent's skips when it is.
struct ChildOnDisplay {
  QString notRun;  // why the child could not run (a program missing); empty when it ran
  int exitCode = -1;
  QByteArray output;
  [[nodiscard]] bool passed() const { return exitCode == 0 && output.contains("[  PASSED  ] 1 test"); }
};

inline ChildOnDisplay runTestOnDisplay(const QString& test, const char* childVariable,
                                       const char* windowManager = nullptr) {
  ChildOnDisplay run;
  QString manager;
  if (windowManager != nullptr) {
    manager = QStandardPaths::findExecutable(QString::fromLatin1(windowManager));
    if (manager.isEmpty()) {
      run.notRun = QString::fromLatin1(windowManager) + QStringLiteral(" is not installed");
      return run;
    }
  }
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
    run.notRun = QStringLiteral("Xvfb is not installed");
    return run;
  }
  VirtualDisplay display;
  const QString name = display.start();
  if (name.isEmpty()) {
    run.output = "Xvfb did not start";
    return run;
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), name);
  QProcess frames;
  if (!manager.isEmpty()) {
    frames.setProcessEnvironment(env);
    frames.setProcessChannelMode(QProcess::MergedChannels);
    frames.start(manager, {QStringLiteral("--sm-disable")});
    if (!frames.waitForStarted(10000)) {
      run.output = "the window manager did not start";
      return run;
    }
  }
  QProcess child;
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QLatin1String(childVariable), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
  if (child.waitForFinished(60000)) run.exitCode = child.exitCode();
  run.output = child.readAll();
  if (frames.state() != QProcess::NotRunning) {
    frames.terminate();
    frames.waitForFinished(5000);
  }
  return run;
}

// The parent's half of such a test: skips in the child; runs `test` as the child and passes only
// when it passed. Without the programs there is no X server to look at: told as skipped (the
// reason, then `withoutIt`), never as passed. Call it as the test's only statement.
inline void expectChildPassesOnDisplay(const QString& test, const char* childVariable, const char* windowManager,
                                       const char* withoutIt) {
  if (qEnvironmentVariableIsSet(childVariable)) GTEST_SKIP() << "runs in the parent only";
  qtApp();
  const ChildOnDisplay run = runTestOnDisplay(test, childVariable, windowManager);
  if (!run.notRun.isEmpty()) GTEST_SKIP() << run.notRun.toStdString() << withoutIt;
  EXPECT_TRUE(run.passed()) << run.output.toStdString();
}

}  // namespace pellumo::desktop::test
