/*
 * Draws the logo from shapes fixed in a 120 x 120 design box and computes the phases that animate
 * it. paintLogo maps a region of that box onto the target, then either layers square, bubble, tail
 * and stroke in full colour or fills a single outline shape with the stroke cut out. logoPhases
 * supplies the phases for a moment of the animation, while the tray icon and the empty hint pass
 * default ones for the finished mark.
 */
#include "desktop/ui/logo_painting.h"

#include <QColor>
#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "desktop/ui/empty_hint.h"

namespace pellumo::desktop {
namespace {

const QColor kBrandBlue(0x2F, 0x6B, 0xFF);
const QRectF kDesignBox(0, 0, 120, 120);
const QRectF kBubble(28, 24, 64, 64);
const QPointF kBubbleCentre(60, 56);
const QPointF kTailCentre(44, 80.5);
const QPointF kLogoCentre(60, 60);
const QPointF kStrokeStart(50, 42);
const QPointF kStrokeCorner(50, 69);
const QPointF kStrokeEnd(72, 69);
// These lengths follow from the three points above and must change with them: 69 - 42 = 27 down,
// then 72 - 50 = 22 across, 49 in all.
constexpr double kFirstSegment = 27.0;
constexpr double kStrokeLength = 49.0;
constexpr double kStrokeWidth = 7.0;
constexpr double kCornerRadius = 27.0;

QPolygonF tailTriangle() { return QPolygonF({QPointF(36, 76), QPointF(30, 96), QPointF(52, 85)}); }

QEasingCurve bezierCurve(QPointF c1, QPointF c2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
  return curve;
}

// The control point at 1.56 lifts the curve above 1 before it settles there, which makes a part
// swell past its size and fall back.
const QEasingCurve& overshoot() {
  static const QEasingCurve curve = bezierCurve(QPointF(0.34, 1.56), QPointF(0.64, 1));
  return curve;
}

const QEasingCurve& easeInOut() {
  static const QEasingCurve curve = bezierCurve(QPointF(0.42, 0), QPointF(0.58, 1));
  return curve;
}

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

// The painter applies these last to first: the centre moves to the origin, the scale acts, and the
// centre moves back, so that point stays fixed.
void scaleAbout(QPainter& painter, QPointF centre, double factor) {
  painter.translate(centre);
  painter.scale(factor, factor);
  painter.translate(-centre);
}

QPainterPath strokePolyline() {
  QPainterPath path(kStrokeStart);
  path.lineTo(kStrokeCorner);
  path.lineTo(kStrokeEnd);
  return path;
}

void paintOutline(QPainter& painter, const QColor& colour) {
  QPainterPath shape;
  shape.addEllipse(kBubble);
  QPainterPath tail;
  tail.addPolygon(tailTriangle());
  tail.closeSubpath();
  // Bubble and tail overlap; as separate subpaths under the odd-even fill, the overlap would
  // become a hole.
  shape = shape.united(tail);
  QPainterPathStroker stroker;
  stroker.setWidth(kStrokeWidth);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  // The stroke is a real gap in the shape, so whatever lies behind the mark shows through it.
  shape = shape.subtracted(stroker.createStroke(strokePolyline()));
  painter.fillPath(shape, colour);
}

void paintPartialStroke(QPainter& painter, double fraction) {
  // At 0.5 the line is 24.5 long and stops on the first leg at y = 66.5; at 0.8 it is 39.2 long,
  // so it turns the corner and runs 12.2 along the second, to x = 62.2.
  const double drawn = kStrokeLength * fraction;
  QPainterPath path(kStrokeStart);
  if (drawn <= kFirstSegment) {
    path.lineTo(kStrokeStart + (kStrokeCorner - kStrokeStart) * (drawn / kFirstSegment));
  } else {
    const double second = std::min(1.0, (drawn - kFirstSegment) / (kStrokeLength - kFirstSegment));
    path.lineTo(kStrokeCorner);
    path.lineTo(kStrokeCorner + (kStrokeEnd - kStrokeCorner) * second);
  }
  painter.setPen(QPen(kBrandBlue, kStrokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
}

void paintFull(QPainter& painter, const LogoPhases& phases) {
  painter.setPen(Qt::NoPen);
  painter.save();
  // Multiplied so that an opacity set by the caller still counts; the restore below keeps fade and
  // scale to the square alone.
  painter.setOpacity(painter.opacity() * phases.fade);
  scaleAbout(painter, kLogoCentre, phases.scale);
  QPainterPath square;
  square.addRoundedRect(kDesignBox, kCornerRadius, kCornerRadius);
  painter.fillPath(square, kBrandBlue);
  painter.restore();

  if (phases.bubble > 0) {
    painter.save();
    scaleAbout(painter, kBubbleCentre, phases.bubble);
    painter.setBrush(Qt::white);
    painter.drawEllipse(kBubble);
    painter.restore();
  }
  if (phases.tail > 0) {
    painter.save();
    scaleAbout(painter, kTailCentre, phases.tail);
    painter.setBrush(Qt::white);
    painter.drawPolygon(tailTriangle(), Qt::OddEvenFill);
    painter.restore();
  }
  if (phases.stroke > 0) paintPartialStroke(painter, phases.stroke);
}

}  // namespace

void paintLogo(QPainter& painter, const QRectF& target, const LogoPhases& phases, int style, const QColor& colour,
               const QRectF& viewBox) {
  // An empty region would divide by zero in the scale below.
  if (viewBox.width() <= 0 || viewBox.height() <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.translate(target.topLeft());
  // The axes scale separately, so a target with other proportions than the region stretches the
  // logo.
  painter.scale(target.width() / viewBox.width(), target.height() / viewBox.height());
  painter.translate(-viewBox.topLeft());
  scaleAbout(painter, kLogoCentre, phases.pulse);
  if (style == kLogoOutline) {
    paintOutline(painter, colour);
  } else {
    paintFull(painter, phases);
  }
  painter.restore();
}

// Each part runs in its own window, clamped to 0..1 before easing. At 700 ms bubble and tail are
// complete, the stroke is 100/600 into its window, and pulse and text have not begun; from 1600 ms
// on nothing changes.
LogoPhases logoPhases(int progressMs) {
  const double d = std::clamp(progressMs, 0, 2400);
  const QEasingCurve& o = overshoot();
  const QEasingCurve& e = easeInOut();
  LogoPhases phases;
  const double t = std::min(1.0, d / 450.0);
  phases.scale = 0.6 + 0.4 * o.valueForProgress(t);
  phases.fade = t;
  phases.bubble = o.valueForProgress(clamp01((d - 250) / 400));
  phases.tail = o.valueForProgress(clamp01((d - 450) / 250));
  phases.stroke = e.valueForProgress(clamp01((d - 600) / 600));
  // Half a sine wave: the pulse leaves 1 at 1200 ms, peaks at 1.04 at 1325 ms and is back at 1 by
  // 1450 ms.
  phases.pulse = 1 + 0.04 * std::sin(std::numbers::pi * e.valueForProgress(clamp01((d - 1200) / 250)));
  phases.text = e.valueForProgress(clamp01((d - 1100) / 500));
  return phases;
}

QIcon trayLogoIcon() {
  QIcon icon;
  for (int side : {16, 18, 32, 36, 64}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The region covers 22 to 98 on both axes, just enough for the bubble and for the tail's tip
    // at y = 96.
    paintLogo(painter, QRectF(0, 0, side, side), LogoPhases{}, kLogoOutline, kBrandBlue, QRectF(22, 22, 76, 76));
    painter.end();
    icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
  }
  return icon;
}

void installEmptyHintLogo() {
  EmptyHint::setLogoPainter([](QPainter* painter, const QRectF& target, const QColor& colour) {
    paintLogo(*painter, target, LogoPhases{}, kLogoOutline, colour, kDesignBox);
  });
}

}  // namespace pellumo::desktop
