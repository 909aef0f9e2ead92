// The desktop's notification service and a launcher-entry listener on a bus connection of their
// own, so the code under test talks to them through the private session bus like to a desktop.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

namespace pellumo::desktop::test {

class FakeNotificationServer : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Call {
    QString app;
    uint replaces = 0;
    QString summary;
    QString body;
    QStringList actions;
    int timeout = 0;
  };

  FakeNotificationServer() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"))) {}
  ~FakeNotificationServer() override {
    bus_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    bus_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
  }

  // Test programs may run side by side on one bus: wait until the service name is free.
  bool start() {
    if (!bus_.isConnected()) return false;
    bool owned = false;
    for (int i = 0; i < 300 && !owned; ++i) {
      owned = bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
      if (!owned) QTest::qWait(50);
    }
    return owned &&
           bus_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots);
  }

  // What a click on the notification sends.
  bool click(uint id) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    return bus_.send(signal);
  }

  bool listenForLauncher() {
    // Only this program's own signals: other test programs on the bus send theirs too.
    return bus_.connect(QDBusConnection::sessionBus().baseService(), QString(),
                        QStringLiteral("com.canonical.Unity.LauncherEntry"),
                        QStringLiteral("Update"), this, SLOT(onLauncherUpdate(QString, QVariantMap)));
  }

  QList<Call> calls;
  QList<QPair<QString, QVariantMap>> launcherUpdates;
  uint nextId = 41;
  // Answers this program's notifications with a failure, as a broken service does.
  bool refuse = false;

 public slots:
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int timeout) {
    Q_UNUSED(icon);
    Q_UNUSED(hints);
    // Calls of other test programs on the same bus are answered but not recorded.
    if (calledFromDBus() && message().service() != QDBusConnection::sessionBus().baseService()) return nextId++;
    calls.append(Call{app, replaces, summary, body, actions, timeout});
    if (refuse && calledFromDBus()) {
      sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
      return 0;
    }
    return replaces != 0 ? replaces : nextId++;
  }
  void onLauncherUpdate(const QString& uri, const QVariantMap& properties) { launcherUpdates.append({uri, properties}); }

 private:
  QDBusConnection bus_;
};

}  // namespace pellumo::desktop::test
