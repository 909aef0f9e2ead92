// File dialogs that open large enough to show their columns.
#pragma once

#include <QObject>
#include <QSize>

class QFileDialog;

namespace pellumo::desktop {

// Qt's own file dialog (the one a desktop without a native dialog gets) opens at about 634 × 422,
// where the name, size, type and date columns are cut to a few letters each. Every file dialog is
// given the room its columns need as it is first shown, within its screen. One instance per
// process, owned by the application object.
class RoomyFileDialogs : public QObject {
  Q_OBJECT

 public:
  static constexpr QSize kRoomySize{900, 560};

  static void install();
  // What the filter does to a dialog as it is first shown.
  static void enlarge(QFileDialog* dialog);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit RoomyFileDialogs(QObject* parent);
};

}  // namespace pellumo::desktop
