/*
 * Plays the logo drawing against a clock: an animation counts milliseconds into progress_, each
 * change schedules a repaint, and paintEvent turns the count into phases with logoPhases. The
 * first show event starts it. Under reduced motion the count jumps straight to the end. Both ways
 * lead to finished().
 */
#include "desktop/ui/logo_mark.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

#include "desktop/ui/logo_painting.h"
#include "desktop/ui/reduced_motion.h"

namespace pellumo::desktop {
namespace {

constexpr int kLogoSide = 88;

}  // namespace

LogoMark::LogoMark(QWidget* parent) : QWidget(parent), animation_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("logoMark"));
  setFixedSize(180, 150);
  animation_->setStartValue(0);
  animation_->setEndValue(kDurationMs);
  animation_->setDuration(kDurationMs);
  // The value is elapsed time, one unit per millisecond, so it has to run evenly; logoPhases does
  // the easing for each part.
  animation_->setEasingCurve(QEasingCurve::Linear);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    progress_ = std::clamp(value.toInt(), 0, kDurationMs);
    update();
  });
  connect(animation_, &QVariantAnimation::finished, this, [this] {
    progress_ = kDurationMs;
    update();
    emit finished();
  });
}

QSize LogoMark::sizeHint() const { return QSize(180, 150); }

void LogoMark::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  play();
}

void LogoMark::play() {
  if (played_) return;
  played_ = true;
  if (!reduceMotionEnabled()) {
    progress_ = 0;
    update();
    animation_->start();
    return;
  }
  animation_->stop();
  const bool wasUnfinished = progress_ < kDurationMs;
  progress_ = kDurationMs;
  update();
  // This runs inside the first show event, so a listener must be connected before the widget is
  // shown.
  if (wasUnfinished) emit finished();
}

void LogoMark::paintEvent(QPaintEvent*) {
  const LogoPhases phases = logoPhases(progress_);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  const qreal x = (width() - kLogoSide) / 2.0;
  paintLogo(painter, QRectF(x, 0, kLogoSide, kLogoSide), phases, kLogoFull, QColor(), QRectF(0, 0, 120, 120));
  if (phases.text <= 0) return;

  painter.setOpacity(phases.text);
  // The name rises while it fades in: y is 140 as the phase leaves 0, 120 at 0.5 and 100 at 1.
  const qreal y = 100 + 40 * (1 - phases.text);
  const QColor windowColour = palette().color(QPalette::Window);
  const QColor textColour = palette().color(QPalette::WindowText);
  // A window colour darker than its text marks a dark theme, where the title takes the palette's
  // colour instead of the fixed navy.
  const bool dark = windowColour.lightness() < textColour.lightness();

  QFont title = font();
  title.setPixelSize(22);
  title.setWeight(QFont::DemiBold);
  painter.setFont(title);
  painter.setPen(dark ? textColour : QColor(0x10, 0x20, 0x3F));
  painter.drawText(QRectF(0, y, width(), 30), Qt::AlignCenter, QStringLiteral("Tessavo"));

  QFont subtitle = font();
  subtitle.setPixelSize(13);
  painter.setFont(subtitle);
  painter.setPen(QColor(0x6B, 0x7A, 0x99));
  painter.drawText(QRectF(0, y + 30, width(), 20), Qt::AlignCenter, QStringLiteral("Tessavo"));
}

}  // namespace pellumo::desktop
