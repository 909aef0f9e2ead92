/*
 * Reads and changes the user's login item: a value under the registry's Run key on Windows, an XDG
 * autostart entry elsewhere.
 */
#include "desktop/ui/launch_at_login.h"

#ifdef Q_OS_WIN
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#else
#include "desktop/ui/xdg_autostart_entry.h"
#endif

namespace pellumo::desktop {

#ifdef Q_OS_WIN
namespace {

const QString kRunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kValueName = QStringLiteral("Tessavo");

}  // namespace

bool isLaunchAtLoginEnabled() {
  QSettings run(kRunKey, QSettings::NativeFormat);
  // Only the value's presence counts; the path stored in it is not compared.
  return run.contains(kValueName);
}

bool setLaunchAtLogin(bool on) {
  QSettings run(kRunKey, QSettings::NativeFormat);
  if (on) {
    const QString exe = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    // The quotes keep a path with spaces together as one argument.
    run.setValue(kValueName, QStringLiteral("\"%1\" --login-start").arg(exe));
  } else {
    run.remove(kValueName);
  }
  // Writes the change out now, so that status() can report a failed write.
  run.sync();
  return run.status() == QSettings::NoError;
}

#else

bool isLaunchAtLoginEnabled() { return XdgAutostartEntry().isEnabled(); }

bool setLaunchAtLogin(bool on) {
  const XdgAutostartEntry entry;
  return on ? entry.write() : entry.remove();
}

#endif

}  // namespace pellumo::desktop
