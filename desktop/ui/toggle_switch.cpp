/*
 * Draws a check box as a fixed 28 by 16 pixel switch: a rounded track in the brand colour when
 * checked, with a white knob on the side that shows the state. Toggling and its signals stay with
 * QCheckBox.
 */
#include "desktop/ui/toggle_switch.h"

#include <QPainter>
#include <QPainterPath>

#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

constexpr int kWidth = 28;
constexpr int kHeight = 16;

}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QCheckBox(parent) {
  setFixedSize(kWidth, kHeight);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_MacShowFocusRect, false);
}

QSize ToggleSwitch::sizeHint() const { return QSize(kWidth, kHeight); }

// The whole switch takes the click, not the indicator and label areas that a style would lay out
// for a check box.
bool ToggleSwitch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void ToggleSwitch::paintEvent(QPaintEvent*) {
  const QPalette& pal = palette();
  const bool dark = pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (!isEnabled()) painter.setOpacity(0.45);
  painter.setPen(Qt::NoPen);
  const QRectF track(0.5, 0.5, width() - 1, height() - 1);
  const qreal radius = track.height() / 2;
  const QColor trackColor = isChecked() ? themeColor(dark).brand : QColor(dark ? "#4A4A4C" : "#E5E5E7");
  painter.setBrush(trackColor);
  painter.drawRoundedRect(track, radius, radius);
  const qreal knob = height() - 4;
  // The knob is 12 pixels wide with a margin of 2, so its left edge is at 2 when off and 28 - 2 -
  // 12 = 14 when on.
  const qreal left = isChecked() ? width() - 2 - knob : 2;
  painter.setBrush(Qt::white);
  painter.drawEllipse(QRectF(left, 2, knob, knob));
}

}  // namespace pellumo::desktop
