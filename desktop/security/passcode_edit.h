// A field for a six-digit passcode: masked, digits only, at most six.
#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace pellumo::desktop {

[[nodiscard]] QLineEdit* makePasscodeEdit(const QString& placeholder, QWidget* parent);

}  // namespace pellumo::desktop
