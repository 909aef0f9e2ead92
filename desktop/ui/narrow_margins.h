// Margins that give way in a narrow window: a page's frame and its card's padding shrink so that
// the texts inside keep their room.
#pragma once

#include <QMargins>

class QLayout;
class QWidget;

namespace pellumo::desktop {

// While `watched` is narrower than `narrowWidth`, the side margins of `outer` become `outerNarrow`
// and those of `inner` (may be null) `innerNarrow`; wider, both have the margins they had.
void narrowMarginsBelow(QWidget* watched, int narrowWidth, QLayout* outer, int outerNarrow, QLayout* inner,
                        int innerNarrow);
// The same with every margin of `outer` given for the narrow window, its top and bottom too.
void narrowMarginsBelow(QWidget* watched, int narrowWidth, QLayout* outer, const QMargins& outerNarrow, QLayout* inner,
                        int innerNarrow);

}  // namespace pellumo::desktop
