// Which camera the user picked, for the whole process: the call windows step through the system's
// cameras and every running camera source follows at once.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

class QMediaDevices;

namespace pellumo::desktop {

// The id after the current one (the chosen id when listed, else the default), wrapping; the first id
// when the current one is not listed; empty with fewer than two ids.
[[nodiscard]] QByteArray nextCameraId(const QList<QByteArray>& ids, const QByteArray& chosen,
                                      const QByteArray& defaultId);

class CameraChoice : public QObject {
  Q_OBJECT
 public:
  [[nodiscard]] static CameraChoice* instance();

  [[nodiscard]] QList<QByteArray> cameraIds() const;
  [[nodiscard]] int cameraCount() const;
  [[nodiscard]] QByteArray chosenId() const { return chosenId_; }
  void switchToNext();

 signals:
  void changed();
  void devicesChanged();

 private:
  CameraChoice();

  QMediaDevices* devices_ = nullptr;
  QByteArray chosenId_;
};

}  // namespace pellumo::desktop
