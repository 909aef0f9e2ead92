// Names that other people chose (users, groups, channels, members), made fit to show.
#pragma once

#include <QString>

namespace pellumo::desktop {

// Real scripts stack a few combining marks on a letter (Vietnamese two, Tibetan and Hebrew with
// its cantillation some five); more only pile up above and below the line.
inline constexpr int kMarksPerBase = 8;

// `name` without the controls of shown names (the bidirectional ones, ZWSP and the BOM) and with at
// most kMarksPerBase combining marks on each character; empty when nothing visible is left (only
// spaces, controls, joiners or marks), so that the caller shows its fallback name instead.
[[nodiscard]] QString shownName(const QString& name);

}  // namespace pellumo::desktop
