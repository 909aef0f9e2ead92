// The devices on which the signed-in account is logged in, and signing one of them out.
// Callback codes: 0 success (also when nothing had to be sent), -1 network failure, else the
// server's code.
#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

#include "desktop/directory/account_device.h"

namespace pellumo::desktop {

class ApiClient;

class MyDevices : public QObject {
  Q_OBJECT

 public:
  MyDevices(ApiClient& api, QObject* parent);

  [[nodiscard]] const QList<AccountDevice>& devices() const { return devices_; }
  void load();
  void remove(const QString& deviceId, std::function<void(int code)> done);
  void reset();
  // This installation's device id, as sent with its sign-in: its entry is this device even where the
  // service leaves "current" out, so it is never offered for sign-out as if it were another.
  void setOwnDeviceId(const QString& deviceId) { ownDeviceId_ = deviceId; }

 signals:
  void changed();

 private:
  ApiClient& api_;
  QString ownDeviceId_;
  QList<AccountDevice> devices_;
  QSet<QString> removing_;
  quint64 generation_ = 0;
  // Loads may overlap while a long answer is read: a later load's list is never replaced by an earlier one's.
  quint64 loadSerial_ = 0;
  quint64 appliedSerial_ = 0;
};

}  // namespace pellumo::desktop
