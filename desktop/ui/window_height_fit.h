// A window takes the height its layout needs at the width it has. Qt sizes a window from its
// layout's minimum and size hint, and clamps it to the screen: a line that wraps or a row that
// folds at the narrower width (a small screen, a long language) would otherwise be laid over what
// follows it.
#pragma once

class QWidget;

namespace pellumo::desktop {

// From now on `window` grows (never shrinks) to its layout's height for its width whenever the
// layout or the width changes.
void keepHeightForWidth(QWidget* window);

}  // namespace pellumo::desktop
