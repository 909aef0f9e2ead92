// Text a person cannot read for want of contrast: every shown label and button under a window, its
// text's colour against what the window's picture shows behind it, at the 4.5:1 that small text needs.
#pragma once

#include <QColor>
#include <QImage>
#include <QStringList>

class QWidget;

namespace pellumo::desktop::test {

// The contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white).
[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);

// One line per text below 4.5:1 (3:1 for large text) under `window` (the window included), read
// from `shot`, the window's picture at its device pixel ratio, where the window shows it; disabled
// controls are left out, as a person expects them faded. A text whose colour or background the
// picture does not show, or that a layout placed another widget over, is reported as not measured;
// a text under a floating part (a drawer) is measured where it shows beside it.
[[nodiscard]] QStringList lowContrastTexts(QWidget& window, const QImage& shot);

}  // namespace pellumo::desktop::test
