// The desktop portal's Screenshot interface on a bus connection of its own: it answers every request
// through the Response signal on the request's handle, with a picture file, a cancel or a failure.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QTest>
#include <QVariantMap>

namespace pellumo::desktop::test {

// Set response and uri, call start(), then let the client make its request. QDBusContext supplies
// message() inside the slot, which is how the caller's bus name is found.
class FakeScreenshotPortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
 public:
  FakeScreenshotPortal()
      : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"))) {}
  ~FakeScreenshotPortal() override {
    bus_.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    bus_.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
  }

  bool start() {
    if (!bus_.isConnected()) return false;
    bool owned = false;
    // The name may still be held by another owner, so it is tried up to 300 times, 50 ms apart,
    // about 15 seconds in all. Events keep running between the tries.
    for (int i = 0; i < 300 && !owned; ++i) {
      owned = bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
      if (!owned) QTest::qWait(50);
    }
    return owned &&
           bus_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
  }

  // Sent to the client as it stands; a uri goes with it only when it is 0.
  uint response = 0;
  QString uri;
  int requests = 0;
  QVariantMap lastOptions;

 public slots:
  QDBusObjectPath Screenshot(const QString& parentWindow, const QVariantMap& options) {
    Q_UNUSED(parentWindow);
    ++requests;
    lastOptions = options;
    // Builds the request path that a client can work out beforehand: sender ":1.42" loses its
    // colon and becomes "1_42", followed by the client's own handle_token.
    QString sender = message().service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                               .arg(sender, options.value(QStringLiteral("handle_token")).toString());
    QDBusMessage signal =
        QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    QVariantMap results;
    if (response == 0) results.insert(QStringLiteral("uri"), uri);
    signal << response << results;
    // The signal leaves before the method's reply does, so a client must listen on the path before
    // it calls.
    bus_.send(signal);
    return QDBusObjectPath(handle);
  }

 private:
  QDBusConnection bus_;
};

}  // namespace pellumo::desktop::test
