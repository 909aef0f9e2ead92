/*
 * Paints a faint rounded edge around the first item of the frame's layout, in a light or a dark
 * variant. Each paint prepares the edge picture for the present geometry, pixel ratio and variant,
 * then draws the part in the exposed region.
 */
#include "desktop/main/window/panel_frame.h"

#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace pellumo::desktop {

namespace {

void paintOutline(QPainter& painter, const QRectF& r, bool dark) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // Grows the rectangle by m on every side: a panel 100 wide is filled 104 wide for m = 2.
  auto fill = [&](qreal m, qreal radius, const QColor& color) {
    QPainterPath path;
    path.addRoundedRect(r.adjusted(-m, -m, m, m), radius, radius);
    painter.fillPath(path, color);
  };
  if (dark) {
    fill(1, 13, QColor(0, 0, 0, 4));
    return;
  }
  // The fills overlap, so the edge fades outwards: within 0.5 of the panel all five layers add up,
  // from 0.5 to 1 three do, and from 1 to 2 only one.
  for (const qreal m : {2.0, 1.0, 1.0, 0.5}) fill(m, 13 + m, QColor(0, 0, 0, 1));
  fill(0.5, 13.5, QColor(0, 128, 128, 1));
}

}  // namespace

void PanelFrame::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (!layout() || layout()->count() == 0) return;
  const QRect panel = layout()->itemAt(0)->geometry();
  if (panel.isEmpty()) return;
  const QPalette& pal = palette();
  // Judged from the palette: a window colour darker than its text counts as dark.
  const bool dark = pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
  // In right-to-left the panel's outer column is not covered by its widgets.
  const QRegion shown = EdgePicture::around(rect(), panel, 16);
  outline_.prepare(shown, devicePixelRatioF(), panel, dark ? 1 : 0,
                   [&](QPainter& painter) { paintOutline(painter, QRectF(panel), dark); });
  QPainter painter(this);
  outline_.draw(painter, event->region());
}

}  // namespace pellumo::desktop
