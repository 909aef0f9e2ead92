/*
 * Forwards camera counting and switching to the installed functions, and falls back to 0 cameras
 * and no switching when they are empty.
 */
#include "desktop/calls/call_cameras.h"

namespace pellumo::desktop {

CallCameras& CallCameras::instance() {
  // Never deleted, so it stays usable while other static objects are destroyed.
  static CallCameras* cameras = new CallCameras;
  return *cameras;
}

void CallCameras::setSource(std::function<int()> count, std::function<void()> switchToNext) {
  count_ = std::move(count);
  switchToNext_ = std::move(switchToNext);
  emit devicesChanged();
}

int CallCameras::cameraCount() const { return count_ ? count_() : 0; }

void CallCameras::switchToNext() {
  if (switchToNext_) switchToNext_();
}

}  // namespace pellumo::desktop
