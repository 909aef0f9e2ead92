// The cameras as the call windows see them: how many there are, stepping to the next one, and a
// notice when one is plugged in or removed. The camera layer of the media installs its source here;
// without one there is no camera to switch to.
#pragma once

#include <QObject>

#include <functional>

namespace pellumo::desktop {

class CallCameras : public QObject {
  Q_OBJECT
 public:
  static CallCameras& instance();

  // Either may be empty: no cameras, nothing to switch.
  void setSource(std::function<int()> count, std::function<void()> switchToNext);
  [[nodiscard]] int cameraCount() const;
  void switchToNext();
  // The camera layer calls this whenever its device list changed.
  void notifyDevicesChanged() { emit devicesChanged(); }

 signals:
  void devicesChanged();

 private:
  CallCameras() = default;

  std::function<int()> count_;
  std::function<void()> switchToNext_;
};

}  // namespace pellumo::desktop
