// This installation's identity as the service sees it: a stable random device id and the record
// sent with logins, registrations, the engine's authentication and the remote configuration.
#pragma once

#include <QByteArray>
#include <QString>

class QSettings;

namespace pellumo::desktop {

struct DeviceDescriptor {
  int platform = 4;  // PLATFORM_WINDOWS on the wire, whatever the system the program runs on
  QString device_id;
  QString model;
  QString os_version;
  QString app_version;
  QString language;
};

// "device/id"; a new version-4 UUID is stored when the setting is absent or empty.
[[nodiscard]] QString deviceId(QSettings& settings);
[[nodiscard]] DeviceDescriptor currentDeviceDescriptor(const QString& deviceId, const QString& language);
// Compact JSON with sorted member names, spliced verbatim as a request's "device".
[[nodiscard]] QByteArray deviceDescriptorJson(const DeviceDescriptor& device);

}  // namespace pellumo::desktop
