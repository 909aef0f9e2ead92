/*
 * Stacks a picture label over a text label between two stretches, and redraws the picture when
 * something it depends on changes. setLogo and setIcon store the mode and size and call render,
 * which paints either the logo, through a painter function shared by all instances, or a line icon
 * into an image of device size. Style and palette changes lead back to render once a size above 0
 * is set.
 */
#include "desktop/ui/empty_hint.h"

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "desktop/ui/line_icons.h"

namespace pellumo::desktop {
namespace {

EmptyHint::LogoPainter& logoPainter() {
  static EmptyHint::LogoPainter painter;
  return painter;
}

}  // namespace

// Hints already drawn are not redrawn, so the painter has to be set before the setLogo call that
// should show it.
void EmptyHint::setLogoPainter(LogoPainter painter) { logoPainter() = std::move(painter); }

EmptyHint::EmptyHint(QWidget* parent)
    : QWidget(parent), iconLabel_(new QLabel(this)), textLabel_(new QLabel(this)) {
  iconLabel_->setAlignment(Qt::AlignCenter);
  iconLabel_->hide();
  textLabel_->setObjectName(QStringLiteral("placeholder"));
  textLabel_->setAlignment(Qt::AlignCenter);
  textLabel_->setTextFormat(Qt::PlainText);
  textLabel_->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(16);
  layout->addStretch(1);
  layout->addWidget(iconLabel_, 0, Qt::AlignHCenter);
  layout->addWidget(textLabel_);
  layout->addStretch(1);
}

EmptyHint::~EmptyHint() = default;

void EmptyHint::setText(const QString& text) {
  textLabel_->setText(text);
  textLabel_->setVisible(!text.isEmpty());
}

QString EmptyHint::text() const { return textLabel_->text(); }

// isHidden asks about the label itself, so the answer does not depend on the hint being on screen.
bool EmptyHint::hasIcon() const { return !iconLabel_->isHidden() && !iconLabel_->pixmap().isNull(); }

void EmptyHint::setLogo(int size) {
  logoMode_ = true;
  size_ = size;
  render();
}

void EmptyHint::setIcon(int id, int size) {
  logoMode_ = false;
  iconId_ = id;
  size_ = size;
  render();
}

void EmptyHint::setLogoColor(const QColor& color) {
  if (color == logoColor_) return;
  logoColor_ = color;
  if (logoMode_ && size_ > 0 && !rendering_) render();
}

void EmptyHint::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  const bool restyled = event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange;
  if (restyled && size_ > 0 && !rendering_) render();
}

void EmptyHint::render() {
  // Keeps changeEvent and setLogoColor from entering render again while it runs.
  rendering_ = true;
  // Style sheet colours reach the label's palette when it is polished, and the next line reads
  // that palette.
  textLabel_->ensurePolished();
  QColor color = textLabel_->palette().color(QPalette::WindowText);
  color.setAlphaF(0.45f);
  const qreal dpr = devicePixelRatioF();
  const int side = size_ > 0 ? lineIconDeviceSize(size_, dpr) : 0;
  QImage image;
  if (side > 0) {
    image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF target(0, 0, size_, size_);
    if (logoMode_) {
      // Without a painter the picture stays transparent but keeps its full size, so the text does
      // not move.
      if (logoPainter()) logoPainter()(&painter, target, logoColor_.isValid() ? logoColor_ : color);
    } else {
      painter.drawPixmap(QPointF(0, 0), renderLineIcon(iconId_, size_, color, dpr, false));
    }
    painter.end();
  }
  iconLabel_->setPixmap(QPixmap::fromImage(image));
  iconLabel_->show();
  rendering_ = false;
}

}  // namespace pellumo::desktop
