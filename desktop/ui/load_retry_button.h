// What stands in a list's place when loading it failed: "Failed to load, click to retry" in the
// failure colour of the status lines, wrapped to the list's width. The caller connects the click to the load.
#pragma once

class QPushButton;
class QWidget;

namespace pellumo::desktop {

class I18n;

[[nodiscard]] QPushButton* makeLoadRetryButton(const I18n& i18n, QWidget* parent);

}  // namespace pellumo::desktop
