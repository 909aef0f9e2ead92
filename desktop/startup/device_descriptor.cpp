/*
 * Keeps one random id per settings store and builds the device record around an id it is given.
 * The id from deviceId fits into currentDeviceDescriptor, whose result deviceDescriptorJson turns
 * into text.
 */
#include "desktop/startup/device_descriptor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSysInfo>
#include <QUuid>

#include "desktop/settings/settings_keys.h"

namespace pellumo::desktop {

QString deviceId(QSettings& settings) {
  const QString stored = settings.value(kDeviceIdKey).toString();
  if (!stored.isEmpty()) return stored;
  const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces);
  settings.setValue(kDeviceIdKey, created);
  // Written out at once, so that a crash soon afterwards does not lose the id and give the next
  // start a different one.
  settings.sync();
  return created;
}

DeviceDescriptor currentDeviceDescriptor(const QString& deviceId, const QString& language) {
  DeviceDescriptor device;
  device.platform = 4;
  device.device_id = deviceId;
  device.model = QSysInfo::prettyProductName();
  device.os_version = QSysInfo::productVersion();
  device.app_version = QStringLiteral("0.1.16");
  device.language = language;
  return device;
}

QByteArray deviceDescriptorJson(const DeviceDescriptor& device) {
  QJsonObject object;
  // The order of these inserts does not matter: QJsonObject sorts by key, so "app_version" comes
  // out first and "platform" last.
  object.insert(QStringLiteral("platform"), device.platform);
  object.insert(QStringLiteral("device_id"), device.device_id);
  object.insert(QStringLiteral("model"), device.model);
  object.insert(QStringLiteral("os_version"), device.os_version);
  object.insert(QStringLiteral("app_version"), device.app_version);
  object.insert(QStringLiteral("language"), device.language);
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace pellumo::desktop
