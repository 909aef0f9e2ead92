/*
 * Uses the chooser in the seams when one is set, which replaces the file dialog entirely; both
 * routes return the path unchanged.
 */
#include "desktop/app/controller/pick_image_file.h"

#include <QFileDialog>

#include "desktop/app/controller/controller_seams.h"

namespace pellumo::desktop {

QString pickImageFile(const ControllerSeams& seams, QWidget* parent, const QString& title, const QString& filter) {
  if (seams.chooseImageFile) return seams.chooseImageFile(parent, title, filter);
  return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

}  // namespace pellumo::desktop
