// The program's logo, drawn in code at any size: the full-colour mark with its animation phases,
// the single-colour outline for placeholders, and the tray icon built from that outline.
#pragma once

#include <QIcon>
#include <QRectF>

class QColor;
class QPainter;

namespace pellumo::desktop {

// One instant of the logo animation; every phase at 1.0 is the finished, still logo.
struct LogoPhases {
  double scale = 1.0;   // background square about (60, 60); overshoots briefly above 1
  double fade = 1.0;    // background square opacity
  double bubble = 1.0;  // bubble circle about its centre
  double tail = 1.0;    // bubble tail about its own centre
  double stroke = 1.0;  // drawn fraction of the stroke
  double pulse = 1.0;   // whole logo about (60, 60), 1.0 to 1.04
  double text = 1.0;    // the name lines under the logo (LogoMark only)
};

enum LogoStyle : int { kLogoFull = 0, kLogoOutline = 1 };

// Paints the `viewBox` region of the 120 x 120 design box into `target`; `colour` serves the
// outline style only.
void paintLogo(QPainter& painter, const QRectF& target, const LogoPhases& phases, int style, const QColor& colour,
               const QRectF& viewBox);

// The animation timeline, `progressMs` clamped to 0..2400.
[[nodiscard]] LogoPhases logoPhases(int progressMs);

// The outline mark at 16, 18, 32, 36 and 64 px, cropped so that the bubble fills the icon.
[[nodiscard]] QIcon trayLogoIcon();

// Gives the empty-state placeholders their outline mark.
void installEmptyHintLogo();

}  // namespace pellumo::desktop
