// The account's device lock (a sign-in on a new device needs a verification code) and its trusted
// devices: reads, switches and removes over REST and keeps the state the server last returned.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace pellumo::desktop {

class ApiClient;

struct TrustedDevice {
  QString deviceId;
  int platform = 0;
  QString model;
  qint64 addedMs = 0;
  bool current = false;  // the device this client runs on
};

struct DeviceLockState {
  bool enabled = false;
  QList<TrustedDevice> devices;
};

// ok is false when the data has no boolean "enabled"; rows without a device id are dropped.
[[nodiscard]] DeviceLockState parseDeviceLockState(const QByteArray& data, bool* ok);
[[nodiscard]] DeviceLockState parseDeviceLockState(const QJsonObject& data, bool* ok);

class DeviceLock : public QObject {
  Q_OBJECT

 public:
  DeviceLock(ApiClient& api, QObject* parent = nullptr);

  // Codes: 0, -1 without a reply, 1001 for a reply without a usable state, else the server's code.
  // Callbacks never run after the lock is destroyed or reset.
  void load(std::function<void(int code)> done);
  // Answers 0 at once without a request when nothing would change or a switch is in flight.
  void setEnabled(bool on, std::function<void(int code)> done);
  // Answers 0 at once for an unknown id, this device, or a removal already in flight; 1005 counts
  // as removed.
  void remove(const QString& deviceId, std::function<void(int code)> done);
  void reset();
  // This installation's device id, as sent with its sign-in: its row is this device even where the
  // service leaves "current" out, so it is never offered for removal as if it were another.
  void setOwnDeviceId(const QString& deviceId) { ownDeviceId_ = deviceId; }

  [[nodiscard]] bool enabled() const { return enabled_; }
  [[nodiscard]] bool loaded() const { return loaded_; }
  [[nodiscard]] bool busy() const { return busy_; }
  [[nodiscard]] const QList<TrustedDevice>& devices() const { return devices_; }

 signals:
  void changed();

 private:
  [[nodiscard]] bool applyReply(const QByteArray& data);
  [[nodiscard]] bool applyState(DeviceLockState state, bool ok);

  ApiClient& api_;
  QString ownDeviceId_;
  bool enabled_ = false;
  QList<TrustedDevice> devices_;
  bool loaded_ = false;
  bool busy_ = false;
  QSet<QString> removing_;
  qint64 generation_ = 0;
};

}  // namespace pellumo::desktop
