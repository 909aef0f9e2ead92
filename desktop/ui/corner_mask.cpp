#include "desktop/ui/corner_mask.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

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

void CornerMask::paintEvent(QPaintEvent*) {
  const QPalette& pal = palette();
  const bool dark = pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
  const QRectF whole(rect());
  QPainterPath rounded;
  const qreal radius = dark ? 12 : 13;
  rounded.addRoundedRect(whole, radius, radius);
  if (!dark) {
    rounded.setFillRule(Qt::WindingFill);
    rounded.addEllipse(QRectF(width() - 24, height() - 24, 24, 24));
  }
  QPainterPath outside;
  outside.addRect(whole);
  const QPainterPath mask = outside.subtracted(rounded);

  QPainter painter(this);
  if (companion_ && companion_->isVisible() && companion_->width() < width()) {
    const qreal hair = 1.0 / devicePixelRatioF();
    const QRect c = companion_->geometry();
    const qreal x = c.left() > 0 ? c.left() : c.right() + 1 - hair;
    painter.fillRect(QRectF(x, c.top(), hair, c.height()), dark ? QColor(255, 255, 255, 4) : QColor(0, 0, 0, 3));
  }
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillPath(mask, themeColor(dark).navBarBg);
}

}  // namespace pellumo::desktop
