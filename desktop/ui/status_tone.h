// Status lines and banners take the style sheet's failure colour through their "error" property
// (`#groupInfoStatus[error="true"]` and its siblings); set it on every text shown, so that a
// failure is never shown in the success colour a line keeps from an earlier message.
#pragma once

class QWidget;

namespace pellumo::desktop {

// Sets the "error" property and has the style sheet look at the widget again when it changed.
void setErrorTone(QWidget* widget, bool error);
[[nodiscard]] bool hasErrorTone(const QWidget* widget);

}  // namespace pellumo::desktop
