// Shared pieces of the host tests: one QCoreApplication per executable and scratch folders.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QUuid>

namespace pellumo::desktop::test {

inline QCoreApplication& qtApp() {
  static QCoreApplication* app = [] {
    static int argc = 1;
    static char arg0[] = "pellumo_host_tests";
    static char* argv[] = {arg0, nullptr};
    return new QCoreApplication(argc, argv);
  }();
  return *app;
}

// A new empty folder under PELLUMO_TEST_TMP (or the system's temp folder).
inline QString scratchDir(const QString& name) {
  const QString root = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
  const QString dir = root + QStringLiteral("/host-") + name + QLatin1Char('-') +
                      QUuid::createUuid().toString(QUuid::Id128).left(12);
  QDir().mkpath(dir);
  return dir;
}

}  // namespace pellumo::desktop::test
