// Round popups draw their corners see-through, which only a compositing manager blends: without
// one the corners show black. There popups draw square and opaque instead.
#pragma once

#include <optional>

class QWidget;

namespace pellumo::desktop {

// Whether see-through corners blend on this desktop: X11 asks for a compositing manager, every other
// platform composites always.
[[nodiscard]] bool popupCornersCanBeRound();
// The choice for a known compositor state; an unknown one (no X11 connection) counts as compositing.
[[nodiscard]] bool popupCornersCanBeRound(std::optional<bool> compositorRunning);

// Makes `popup` a frameless see-through popup with round corners where they blend, or a frameless
// opaque one with square corners where they would not. Call before the popup is first shown.
void applyPopupCorners(QWidget* popup);

}  // namespace pellumo::desktop
