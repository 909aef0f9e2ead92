// The width a drop-down needs to show its longest choice whole, in the closed box and in its open
// list: the style sheet's padding and arrow, and the label's own inset, are not all in Qt's size hint.
#pragma once

class QComboBox;

namespace pellumo::desktop {

[[nodiscard]] int comboWidthForItems(QComboBox* box);

}  // namespace pellumo::desktop
