// The one QApplication of a Qt test program. The shared test entry point (qt_test_main.cpp) makes it
// before the first test, so every case finds it when it runs alone; qtApp() returns it.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QString>

namespace pellumo::desktop::test {

// Creates the application on first use; settings go to a private folder under PELLUMO_TEST_TMP.
inline QApplication& qtApp() {
  static QApplication* app = [] {
    static int argc = 1;
    static char arg0[] = "pellumo_tests";
    static char* argv[] = {arg0, nullptr};
    // Widgets render offscreen, whatever the caller's environment says about displays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* created = new QApplication(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pellumo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessavo"));
    QString root = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
    QString dir = root + QStringLiteral("/qsettings-%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
    return created;
  }();
  return *app;
}

}  // namespace pellumo::desktop::test
