// A message box's text whose lines come from different places (a question and the name it is about,
// an amount and its status): each line starts at the page's leading edge and still reads in its own
// direction. Left to themselves, an Arabic question and a Latin name under it would each start at
// their own side of the box.
#pragma once

#include <QString>
#include <Qt>

namespace pellumo::desktop {

// Every line ("\n") of `text` laid out in the page's direction, its content isolated in its own.
[[nodiscard]] QString linesFromLeadingEdge(const QString& text, Qt::LayoutDirection page);

}  // namespace pellumo::desktop
