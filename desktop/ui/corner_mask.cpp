/*
 * Lays a widget that ignores the mouse over the host, as its sibling, and paints what lies outside
 * a rounded rectangle. An event filter drives it: changes of the host go through synchronise,
 * which copies geometry and visibility, while changes of the companion only ask for a repaint.
 * paintEvent works out which parts show, has the EdgePicture remake its pictures if needed, and
 * copies them to the widget.
 */
#include "desktop/ui/corner_mask.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

// The corner squares the mask can reach: the light mask's circle is 24 px wide.
constexpr int kCorner = 24;

bool tracksGeometry(QEvent::Type type) {
  return type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide;
}

}  // namespace

CornerMask::CornerMask(QWidget* host, QWidget* companion)
    : QWidget(host != nullptr ? host->parentWidget() : nullptr), host_(host), companion_(companion) {
  setObjectName(QStringLiteral("cornerMask"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  if (host != nullptr) host->installEventFilter(this);
  if (companion != nullptr) companion->installEventFilter(this);
  synchronise();
}

void CornerMask::synchronise() {
  if (!host_) {
    hide();
    return;
  }
  setGeometry(host_->geometry());
  setVisible(!host_->isHidden());
  raise();
}

bool CornerMask::eventFilter(QObject* watched, QEvent* event) {
  if (tracksGeometry(event->type())) {
    if (host_ && watched == host_.data()) synchronise();
    else if (companion_ && watched == companion_.data()) update();
  }
  return QWidget::eventFilter(watched, event);
}

void CornerMask::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) update();
}

void CornerMask::paintEvent(QPaintEvent* event) {
  const QPalette& pal = palette();
  // The palette tells the theme: a window colour darker than its text counts as dark.
  const bool dark = pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
  // One device pixel in widget units, 0.5 at a ratio of 2.
  const qreal hair = 1.0 / devicePixelRatioF();
  QRect companion;
  if (companion_ && companion_->isVisible() && companion_->width() < width()) companion = companion_->geometry();
  // The mask is drawn in the corners only (the light one's circle stays within 24 px of its
  // corner), the hairline in its column.
  QRegion shown;
  for (const QPoint& corner : {QPoint(0, 0), QPoint(width() - kCorner, 0), QPoint(0, height() - kCorner),
                               QPoint(width() - kCorner, height() - kCorner)}) {
    shown += QRect(corner, QSize(kCorner, kCorner));
  }
  // The hairline lies on the companion's inner edge: its left one when it starts right of 0,
  // otherwise the last device pixel of its right one. A companion from 0 with width 300 gives
  // 299.5 at a ratio of 2, and column 299 in the region.
  const qreal hairX = companion.left() > 0 ? companion.left() : companion.right() + 1 - hair;
  if (!companion.isNull()) shown += QRect(qFloor(hairX), companion.top(), 1, companion.height());
  shown &= rect();
  // A new widget size needs no part in the key, as it moves the corner squares in the region.
  pictures_.prepare(shown, devicePixelRatioF(), companion, dark ? 1 : 0, [&](QPainter& painter) {
    if (!companion.isNull()) {
      painter.fillRect(QRectF(hairX, companion.top(), hair, companion.height()),
                       dark ? QColor(255, 255, 255, 4) : QColor(0, 0, 0, 3));
    }
    const QRectF whole(rect());
    QPainterPath rounded;
    const qreal radius = dark ? 12 : 13;
    rounded.addRoundedRect(whole, radius, radius);
    if (!dark) {
      // Winding fill joins the circle to the rounded rectangle; the default odd-even rule would
      // leave their overlap unfilled.
      rounded.setFillRule(Qt::WindingFill);
      rounded.addEllipse(QRectF(width() - 24, height() - 24, 24, 24));
    }
    QPainterPath outside;
    outside.addRect(whole);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(outside.subtracted(rounded), themeColor(dark).navBarBg);
  });
  QPainter painter(this);
  pictures_.draw(painter, event->region());
}

}  // namespace pellumo::desktop
