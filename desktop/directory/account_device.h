// One device on which the signed-in account is logged in.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace pellumo::desktop {

struct AccountDevice {
  QString deviceId;
  int platform = 0;  // v1::Platform: 1 iOS, 2 Android, 3 Mac, 4 Windows, 5 web, 6 iPad
  QString model;
  qint64 lastActiveMs = 0;
  bool current = false;  // this program's own device

  bool operator==(const AccountDevice&) const = default;
};

// The "devices" array of a reply's data, in order, without entries lacking a string id; `ok` (may be
// null) tells whether the array was there.
[[nodiscard]] QList<AccountDevice> parseDevices(const QByteArray& data, bool* ok);
[[nodiscard]] QList<AccountDevice> parseDevices(const QJsonObject& data, bool* ok);
// Marks every entry with this installation's id as the current device; an empty id marks none.
void markOwnDevice(QList<AccountDevice>& devices, const QString& ownDeviceId);

}  // namespace pellumo::desktop
