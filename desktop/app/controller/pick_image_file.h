// The one way the account's features ask the user for a picture file.
#pragma once

#include <QString>

class QWidget;

namespace pellumo::desktop {

struct ControllerSeams;

// The chosen path, empty when cancelled: the seams' chooser when set, else the system's dialog.
[[nodiscard]] QString pickImageFile(const ControllerSeams& seams, QWidget* parent, const QString& title,
                                    const QString& filter);

}  // namespace pellumo::desktop
