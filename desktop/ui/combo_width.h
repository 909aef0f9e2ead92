// The width a styled combo box needs to show its longest item: the style sheet's padding and arrow
// are not in Qt's own size hint.
#pragma once

class QComboBox;

namespace pellumo::desktop {

[[nodiscard]] int comboWidthForItems(QComboBox* box);

}  // namespace pellumo::desktop
