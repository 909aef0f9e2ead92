/*
 * Registers the scheme through the per-user registry classes on Windows and through
 * XdgSchemeHandler elsewhere; finding the link among the arguments is independent of both. Either
 * registration compares before it writes, so repeating it changes nothing once all is in place.
 */
#include "desktop/startup/url_scheme.h"

#ifdef Q_OS_WIN
#include <QDir>
#include <QSettings>
#else
#include "desktop/startup/xdg_scheme_handler.h"
#endif

namespace pellumo::desktop {

#ifdef Q_OS_WIN
bool registerUrlScheme(const QString& executablePath) {
  QSettings key(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\pellumo"), QSettings::NativeFormat);
  // Both parts are quoted so that a path with spaces stays whole: C:/My Apps/p.exe becomes "C:\My
  // Apps\p.exe" "%1".
  const QString command = u'"' + QDir::toNativeSeparators(executablePath) + QStringLiteral("\" \"%1\"");
  const QString description = QStringLiteral("URL:Tessavo Protocol");
  if (key.value(QStringLiteral("shell/open/command/Default")).toString() == command &&
      key.value(QStringLiteral("Default")).toString() == description && key.contains(QStringLiteral("URL Protocol"))) {
    return false;
  }
  key.setValue(QStringLiteral("Default"), description);
  // Windows goes by the presence of this value, not its content, hence the contains() test above.
  key.setValue(QStringLiteral("URL Protocol"), QString());
  key.setValue(QStringLiteral("shell/open/command/Default"), command);
  key.sync();
  return key.status() == QSettings::NoError;
}
#else
bool registerUrlScheme(const QString& executablePath) {
  return XdgSchemeHandler(QString(), QString(), executablePath).write();
}
#endif

QString linkArgument(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString argument = arguments.at(i).trimmed();
    if (argument.startsWith(QLatin1String("pellumo://"), Qt::CaseInsensitive)) return argument;
  }
  return QString();
}

}  // namespace pellumo::desktop
