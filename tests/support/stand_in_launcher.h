// A program in place of the desktop's launcher (xdg-open): a shell script that appends the address
// it was given to a log and then runs the given lines (an exit code, a wait, a signal).
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "desktop/ui/url_launcher.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop::test {

class StandInLauncher {
 public:
  // `body`: shell lines run after the address is logged, e.g. "exit 3".
  explicit StandInLauncher(const QString& body) : dir_(testTmpRoot() + QStringLiteral("/launcher-XXXXXX")) {
    program_ = dir_.filePath(QStringLiteral("launcher"));
    QFile script(program_);
    if (!script.open(QIODevice::WriteOnly)) return;
    script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '");
    script.write(QFile::encodeName(logPath()));
    script.write("'\n");
    script.write(body.toUtf8());
    script.write("\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  // Puts this program in the desktop's place until `restore`.
  void install(int handOverWaitMs = 0) const { UrlLauncher::setProgram(program_, handOverWaitMs); }
  static void restore() { UrlLauncher::setProgram(QString()); }

  [[nodiscard]] const QString& program() const { return program_; }
  [[nodiscard]] QString logPath() const { return dir_.filePath(QStringLiteral("addresses.log")); }
  [[nodiscard]] QString path(const QString& name) const { return dir_.filePath(name); }
  // The addresses the program was started with, oldest first.
  [[nodiscard]] QStringList addresses() const {
    QFile log(logPath());
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

 private:
  QTemporaryDir dir_;
  QString program_;
};

}  // namespace pellumo::desktop::test
