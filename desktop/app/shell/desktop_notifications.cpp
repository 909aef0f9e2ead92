#include "desktop/app/shell/desktop_notifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

#include <utility>

namespace pellumo::desktop {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

DesktopNotifications::DesktopNotifications(QObject* parent) : QObject(parent) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Only the service's owner may report clicks; Qt follows the name to its current owner.
  bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                            SLOT(onActionInvoked(uint, QString)));
  bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

DesktopNotifications::~DesktopNotifications() = default;

bool DesktopNotifications::isAvailable() { return QDBusConnection::sessionBus().isConnected(); }

void DesktopNotifications::show(const QString& title, const QString& body, int timeoutMs) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tessavo"));
  // The notification text is shown as given: the service must not read markup in user text.
  const QString plainBody = body.toHtmlEscaped();
  call << QCoreApplication::applicationName() << currentId_ << QStringLiteral("tessavo") << title << plainBody
       << QStringList{QStringLiteral("default"), title} << hints << timeoutMs;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  QPointer<DesktopNotifications> self(this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [self](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<uint> reply = *w;
    w->deleteLater();
    if (!self) return;
    // Said when delivery stops and when it works again, not for every notification: a desktop
    // without a notification service refuses them all.
    if (reply.isError()) {
      if (!std::exchange(self->undelivered_, true))
        qInfo("a desktop notification was not delivered: %s", qPrintable(reply.error().message()));
      return;
    }
    if (std::exchange(self->undelivered_, false)) qInfo("desktop notifications are delivered again");
    self->currentId_ = reply.value();
  });
}

void DesktopNotifications::onActionInvoked(uint id, const QString& actionKey) {
  if (id == 0 || id != currentId_) return;
  Q_UNUSED(actionKey);
  emit clicked();
}

void DesktopNotifications::onClosed(uint id, uint reason) {
  Q_UNUSED(reason);
  if (id == currentId_) currentId_ = 0;
}

}  // namespace pellumo::desktop
