#include "desktop/app/shell/launcher_badge.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace pellumo::desktop {

bool sendLauncherCount(qint64 count) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kLauncherEntryPath),
                                                   QString::fromLatin1(kLauncherEntryInterface),
                                                   QStringLiteral("Update"));
  QVariantMap properties;
  properties.insert(QStringLiteral("count"), QVariant::fromValue<qint64>(count));
  properties.insert(QStringLiteral("count-visible"), count > 0);
  signal << QString::fromLatin1(kLauncherAppUri) << properties;
  return bus.send(signal);
}

}  // namespace pellumo::desktop
