// Shared helpers of the start-up service tests: temporary XDG folders and captured log lines.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {

// Sets an environment variable for the life of the object and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
    old_ = qgetenv(name);
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// A private home for one test: XDG data, config and runtime folders and the user settings path.
class TempXdgHome {
 public:
  TempXdgHome()
      : data_("XDG_DATA_HOME", dir_.filePath(QStringLiteral("data")).toUtf8()),
        config_("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8()) {
    QDir().mkpath(dataHome());
    QDir().mkpath(configHome());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configHome());
  }
  ~TempXdgHome() {
    // Back to the test program's own settings folder (see qt_app.h).
    const QString root = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
    const QString dir = root + QStringLiteral("/qsettings-%1").arg(QCoreApplication::applicationPid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
  }
  TempXdgHome(const TempXdgHome&) = delete;
  TempXdgHome& operator=(const TempXdgHome&) = delete;

  [[nodiscard]] bool isValid() const { return dir_.isValid(); }
  [[nodiscard]] QString root() const { return dir_.path(); }
  [[nodiscard]] QString dataHome() const { return dir_.filePath(QStringLiteral("data")); }
  [[nodiscard]] QString configHome() const { return dir_.filePath(QStringLiteral("config")); }

 private:
  QTemporaryDir dir_;
  ScopedEnv data_;
  ScopedEnv config_;
};

// Collects the messages logged while it lives.
class LogCapture {
 public:
  LogCapture() {
    lines() = QStringList();
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
      lines().append(text);
    });
  }
  ~LogCapture() { qInstallMessageHandler(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  static QStringList& lines() {
    static QStringList captured;
    return captured;
  }

 private:
  QtMessageHandler previous_ = nullptr;
};

inline bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace pellumo::desktop::test
