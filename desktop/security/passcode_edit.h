// A field for a six-digit passcode: masked, ASCII digits only (other scripts' digits never match a
// stored passcode), at most six.
#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace pellumo::desktop {

[[nodiscard]] QLineEdit* makePasscodeEdit(const QString& placeholder, QWidget* parent);

}  // namespace pellumo::desktop
