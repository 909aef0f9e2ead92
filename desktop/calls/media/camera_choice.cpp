/*
 * Holds the process's camera choice as a device id and steps it through the cameras listed at that
 * moment. Running sources learn of a step through changed(), then read the id back.
 */
#include "desktop/calls/media/camera_choice.h"

#include <QCameraDevice>
#include <QMediaDevices>

namespace pellumo::desktop {

QByteArray nextCameraId(const QList<QByteArray>& ids, const QByteArray& chosen, const QByteArray& defaultId) {
  if (ids.size() < 2) return {};
  const QByteArray current = ids.contains(chosen) ? chosen : defaultId;
  const qsizetype at = ids.indexOf(current);
  if (at < 0) return ids.first();
  // The remainder wraps the step: with three ids, the last at index 2 leads to 3 % 3 = 0, the
  // first.
  return ids.at((at + 1) % ids.size());
}

CameraChoice* CameraChoice::instance() {
  // Never deleted, so pointers and connections to it hold until the process ends.
  static CameraChoice* choice = new CameraChoice();
  return choice;
}

CameraChoice::CameraChoice() : devices_(new QMediaDevices(this)) {
  connect(devices_, &QMediaDevices::videoInputsChanged, this, &CameraChoice::devicesChanged);
}

QList<QByteArray> CameraChoice::cameraIds() const {
  QList<QByteArray> ids;
  for (const QCameraDevice& device : QMediaDevices::videoInputs()) ids.append(device.id());
  return ids;
}

int CameraChoice::cameraCount() const { return int(cameraIds().size()); }

void CameraChoice::switchToNext() {
  const QByteArray next = nextCameraId(cameraIds(), chosenId_, QMediaDevices::defaultVideoInput().id());
  if (next.isEmpty()) return;
  chosenId_ = next;
  emit changed();
}

}  // namespace pellumo::desktop
