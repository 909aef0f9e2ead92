/*
 * Decides whether motion should be reduced: an environment variable overrides everything, and only
 * without it is the system asked, by SystemParametersInfoW on Windows or a D-Bus call elsewhere.
 */
#include "desktop/ui/reduced_motion.h"

#include <QByteArray>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>
#endif

namespace pellumo::desktop {
namespace {

#ifdef Q_OS_WIN
bool systemAnimationsOff() {
  BOOL enabled = TRUE;
  if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0)) return false;
  return enabled == FALSE;
}
#else
// The desktop's animation switch through the settings portal; any failure reads as "animations on".
bool systemAnimationsOff() {
  constexpr int kTimeoutMs = 500;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
  call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
  // Blocks the calling thread until the portal answers, for up to half a second, and again on each
  // call, since no answer is kept.
  const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  QVariant value = reply.arguments().constFirst();
  // Read answers a variant that holds the setting's variant.
  for (int depth = 0; depth < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
    value = qvariant_cast<QDBusVariant>(value).variant();
  }
  // A value of another type, or one still wrapped after three unwrappings, counts as no answer
  // instead of being converted by toBool().
  if (value.metaType() != QMetaType::fromType<bool>()) return false;
  return !value.toBool();
}
#endif

}  // namespace

bool reduceMotionEnabled() {
  const QByteArray forced = qgetenv("PELLUMO_REDUCE_MOTION");
  // An empty value counts as unset; "0" or "true" keeps motion on without asking the system.
  if (!forced.isEmpty()) return forced == "1";
  return systemAnimationsOff();
}

}  // namespace pellumo::desktop
