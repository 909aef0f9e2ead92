/*
 * Paints a horizontal slider in layers: the style's groove, then a filled bar and one dot per
 * value, then the style's handle on top. Bar and dots take their x from the same valueCentre
 * mapping, which is built on the style's own handle width, so they line up with the handle.
 */
#include "desktop/ui/tick_slider.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionSlider>

#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {

TickSlider::TickSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

// sliderPositionFromValue gives the left edge of the handle within its travel, so half a handle is
// added to reach the centre. With width 200, handle 20 and range 0 to 4, value 2 gives 90 + 10 =
// 100.
int TickSlider::valueCentre(int value) const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  const int span = width() - handle.width();
  return QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, option.upsideDown) +
         handle.width() / 2;
}

void TickSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionSlider option;
  initStyleOption(&option);
  option.subControls = QStyle::SC_SliderGroove;
  style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);

  const QPalette& pal = palette();
  const bool dark = pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
  const ThemePalette theme = themeColor(dark);
  const QColor filled = theme.brand;
  const QColor beyond = dark ? theme.chatPaneBg.lighter(185) : theme.chatPaneBg.darker(125);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  const int cy = height() / 2;
  const int current = valueCentre(sliderPosition());
  // When the minimum sits on the right, the bar must run from the handle to the right edge
  // instead.
  const bool reversed = valueCentre(minimum()) > valueCentre(maximum());
  const QRectF bar = reversed ? QRectF(QPointF(current, cy - 2), QPointF(width(), cy + 2))
                              : QRectF(QPointF(0, cy - 2), QPointF(current, cy + 2));
  painter.setBrush(filled);
  painter.drawRoundedRect(bar, 2, 2);
  for (int v = minimum(); v <= maximum(); ++v) {
    painter.setBrush(v <= sliderPosition() ? filled : beyond);
    painter.drawEllipse(QPointF(valueCentre(v), cy), 3, 3);
    if (v == maximum()) break;  // guards against overflow at INT_MAX
  }
  painter.restore();

  option.subControls = QStyle::SC_SliderHandle;
  style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

void TickSlider::changeEvent(QEvent* event) {
  QSlider::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) update();
}

}  // namespace pellumo::desktop
