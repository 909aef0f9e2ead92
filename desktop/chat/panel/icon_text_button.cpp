/*
 * Paints the whole button without the style's frame: a 24-pixel icon at the top and one line of
 * text below, both faded while the button is disabled or pressed.
 */
#include "desktop/chat/panel/icon_text_button.h"

#include <QFontMetrics>
#include <QPainter>

#include "desktop/ui/line_icons.h"

namespace pellumo::desktop {

IconTextButton::IconTextButton(const QString& text, int iconId, QWidget* parent)
    : QPushButton(text, parent), iconId_(iconId) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(48);
  setMinimumWidth(24);
  setMaximumWidth(67);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setToolTip(text);
  setAccessibleName(text);
}

void IconTextButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(!isEnabled() ? 0.35 : (isDown() ? 0.6 : 1.0));
  const QColor color = palette().color(QPalette::WindowText);
  p.drawPixmap((width() - 24) / 2, 0, renderLineIcon(iconId_, 24, color, devicePixelRatioF(), false));
  const int h = fontMetrics().height();
  // The text is centred on y = 37: a font height of 16 spans 29 to 45, inside the fixed 48.
  const QRect textRect(0, 37 - h / 2, width(), h);
  p.setPen(color);
  p.drawText(textRect, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
}

}  // namespace pellumo::desktop
