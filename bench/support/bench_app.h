// What the widget benchmarks share: one offscreen application whose settings live in a temporary
// folder, the CPU time of the calling thread, and running the GUI thread's events until a condition.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

namespace pellumo::bench {

// Creates the process's application on first use; later calls return it. Settings never touch
// the user's own files.
inline QApplication& benchApplication(const char* name) {
  static QApplication* created = [name] {
    static int argc = 1;
    static QByteArray arg0(name);
    static char* argv[] = {arg0.data(), nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* app = new QApplication(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pellumo"));
    QCoreApplication::setApplicationName(QStringLiteral("TessavoBench"));
    static QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    return app;
  }();
  return *created;
}

// Seconds of CPU time the calling thread used so far.
inline double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs the GUI thread's events until `done` or the deadline; true when done. The thread sleeps
// between events, so that it does not take a worker's processor.
template <typename Done>
bool runEventsUntil(Done done, int msecs) {
  QTimer wake;
  wake.start(5);
  const QDeadlineTimer deadline(msecs);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return done();
}

}  // namespace pellumo::bench
