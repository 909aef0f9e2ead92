/*
 * Turns a reply's device list into AccountDevice values, tolerating missing or mistyped fields.
 * The byte overload parses and hands over to the object overload; markOwnDevice can then flag this
 * installation's entry.
 */
#include "desktop/directory/account_device.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace pellumo::desktop {
namespace {

// A JSON number with an integer value; anything else 0.
qint64 wholeNumber(const QJsonValue& value) {
  // toInteger returns the sentinel for a number with a fraction, so 1.5 becomes 0 instead of being
  // rounded.
  const qint64 sentinel = std::numeric_limits<qint64>::min();
  const qint64 number = value.isDouble() ? value.toInteger(sentinel) : sentinel;
  return number == sentinel ? 0 : number;
}

}  // namespace

QList<AccountDevice> parseDevices(const QByteArray& data, bool* ok) {
  // Bytes that are not a JSON object give an empty object, and so `ok` false.
  return parseDevices(QJsonDocument::fromJson(data).object(), ok);
}

QList<AccountDevice> parseDevices(const QJsonObject& data, bool* ok) {
  const QJsonValue list = data.value(QStringLiteral("devices"));
  if (ok != nullptr) *ok = list.isArray();
  QList<AccountDevice> devices;
  if (!list.isArray()) return devices;
  for (const QJsonValue& element : list.toArray()) {
    const QJsonObject item = element.toObject();
    AccountDevice device;
    device.deviceId = item.value(QStringLiteral("device_id")).toString();
    if (device.deviceId.isEmpty()) continue;
    device.platform = item.value(QStringLiteral("platform")).toInt(0);
    device.model = item.value(QStringLiteral("model")).toString();
    device.lastActiveMs = wholeNumber(item.value(QStringLiteral("last_active_ms")));
    // Only a JSON true counts; 1 or "true" leaves the flag false.
    device.current = item.value(QStringLiteral("current")) == QJsonValue(true);
    devices.append(device);
  }
  return devices;
}

void markOwnDevice(QList<AccountDevice>& devices, const QString& ownDeviceId) {
  if (ownDeviceId.isEmpty()) return;
  for (AccountDevice& device : devices) {
    // Flags are only added: an entry the reply marked as current stays marked.
    if (device.deviceId == ownDeviceId) device.current = true;
  }
}

}  // namespace pellumo::desktop
