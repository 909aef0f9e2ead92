/*
 * Draws a scroll bar over a scroll area's content instead of beside it, and can fade it in and
 * out. The area's native bar stays the holder of range and value though it is hidden; signals
 * mirror both into the overlay bar and send its value back. Each change of value wakes the overlay
 * bar, which moves its opacity towards a target in timer steps and, after a pause without
 * scrolling or hovering, back to zero. A helper object follows the viewport and keeps the bar at
 * its edge.
 */
#include "desktop/ui/overlay_scroll_bar.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>

#include <cmath>

namespace pellumo::desktop {
namespace {

// The share of opacity per 16 ms tick, about 0.107: a full fade takes ten ticks, the last one cut
// short at the target.
constexpr double kFadeStep = 16.0 / 150.0;
constexpr int kBarWidth = 8;
constexpr int kEdgeGap = 2;

// Keeps the bar glued to the viewport's trailing edge. It follows the viewport itself: the area's own
// resize reaches a filter before the area lays its viewport out anew, so a bar placed then would
// stay at the old edge (a list widened by a closed side panel kept its bar in the middle).
class OverlayPlacer : public QObject {
 public:
  // Owned by the bar, so it goes away together with the bar it places.
  OverlayPlacer(QAbstractScrollArea* area, OverlayScrollBar* bar) : QObject(bar), area_(area), bar_(bar) {
    area->viewport()->installEventFilter(this);
  }

  void place() {
    const QRect viewport = area_->viewport()->geometry();
    // At the trailing edge, as a native bar sits: on the left of a right-to-left page.
    const int left = area_->layoutDirection() == Qt::RightToLeft ? viewport.left() + kEdgeGap
                                                                  : viewport.right() - kEdgeGap - kBarWidth + 1;
    // QRect::right() is the last pixel inside, hence the + 1 above: a viewport 200 wide at x 0
    // puts the bar at 190 to 197 and leaves two pixels free.
    bar_->setGeometry(QRect(left, viewport.top(), kBarWidth, viewport.height()));
    bar_->raise();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == area_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) place();
    return QObject::eventFilter(watched, event);
  }

 private:
  QAbstractScrollArea* area_;
  OverlayScrollBar* bar_;
};

}  // namespace

OverlayScrollBar::OverlayScrollBar(QWidget* parent, int thumbAlpha, double thumbInset)
    : QScrollBar(Qt::Vertical, parent), thumbAlpha_(thumbAlpha), thumbInset_(thumbInset) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  fadeTimer_.setInterval(16);
  hideDelay_.setSingleShot(true);
  hideDelay_.setInterval(900);
  connect(&fadeTimer_, &QTimer::timeout, this, &OverlayScrollBar::fadeStep);
  connect(&hideDelay_, &QTimer::timeout, this, &OverlayScrollBar::fadeOut);
  connect(this, &QScrollBar::valueChanged, this, &OverlayScrollBar::wake);
}

// Jumps to the end state without a fade; both timers stop first, so that a fade or delay still
// running can't change it afterwards.
void OverlayScrollBar::setAutoHide(bool on) {
  autoHide_ = on;
  fadeTimer_.stop();
  hideDelay_.stop();
  opacity_ = target_ = on ? 0.0 : 1.0;
  setAttribute(Qt::WA_TransparentForMouseEvents, on);
  update();
}

void OverlayScrollBar::fadeStep() {
  if (opacity_ < target_) opacity_ = std::min(target_, opacity_ + kFadeStep);
  else if (opacity_ > target_) opacity_ = std::max(target_, opacity_ - kFadeStep);
  update();
  // qFuzzyCompare is of no use next to 0, so both sides are shifted by 1. Only a fade that ends at
  // 0 makes the bar click-through again; until then it can still be grabbed.
  if (qFuzzyCompare(1.0 + opacity_, 1.0 + target_)) {
    fadeTimer_.stop();
    if (opacity_ <= 0) setAttribute(Qt::WA_TransparentForMouseEvents, true);
  }
}

// Takes mouse events from the first tick of the fade on. Each scroll restarts the 900 ms delay, so
// it counts from the last one; under the pointer no delay starts, and leaveEvent starts it
// instead.
void OverlayScrollBar::wake() {
  if (!autoHide_) return;
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  target_ = 1.0;
  fadeTimer_.start();
  if (!underMouse()) hideDelay_.start();
}

void OverlayScrollBar::fadeOut() {
  target_ = 0.0;
  fadeTimer_.start();
}

void OverlayScrollBar::enterEvent(QEnterEvent* event) {
  QScrollBar::enterEvent(event);
  hideDelay_.stop();
  // Entering while the bar fades out turns the fade around from the opacity it has reached.
  if (autoHide_ && target_ < 1.0) {
    target_ = 1.0;
    fadeTimer_.start();
  }
}

void OverlayScrollBar::leaveEvent(QEvent* event) {
  QScrollBar::leaveEvent(event);
  if (autoHide_ && target_ > 0.0) hideDelay_.start();
}

void OverlayScrollBar::paintEvent(QPaintEvent*) {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
  if (slider.isEmpty() || opacity_ <= 0) return;
  const QWidget* source = parentWidget() != nullptr ? parentWidget() : this;
  // The thumb contrasts with the parent's window colour: black from lightness 128 up, white below.
  const bool light = source->palette().color(QPalette::Window).lightness() > 127;
  QColor thumb = light ? QColor(Qt::black) : QColor(Qt::white);
  // The fade scales the given alpha: 100 at opacity 0.5 paints with 50.
  thumb.setAlpha(static_cast<int>(std::lround(thumbAlpha_ * opacity_)));
  // The inset is taken from the left side only; half the remaining width as radius makes the ends
  // round.
  const double width = this->width() - thumbInset_;
  QPainterPath path;
  path.addRoundedRect(QRectF(thumbInset_, slider.top(), width, slider.height()), width / 2, width / 2);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.fillPath(path, thumb);
}

OverlayScrollBar* installOverlayScrollBar(QAbstractScrollArea* area, int thumbAlpha) {
  if (area == nullptr) return nullptr;
  // Direct children only, so that the bar of a scroll area nested inside this one isn't taken for
  // its own. An existing bar keeps the alpha it was created with.
  if (auto* existing = area->findChild<OverlayScrollBar*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* bar = new OverlayScrollBar(area, thumbAlpha, 0.0);
  bar->hide();
  auto* placer = new OverlayPlacer(area, bar);
  QScrollBar* native = area->verticalScrollBar();
  // Content that fits gives an empty range, which hides the bar. The steps are copied here too, as
  // the size of the thumb depends on the page step.
  QObject::connect(native, &QScrollBar::rangeChanged, bar, [bar, native, placer](int min, int max) {
    bar->setRange(min, max);
    bar->setPageStep(native->pageStep());
    bar->setSingleStep(native->singleStep());
    bar->setVisible(min < max);
    placer->place();
    bar->raise();
  });
  // The two connections don't chase each other, because setValue emits nothing when the value
  // stays the same.
  QObject::connect(native, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
  QObject::connect(bar, &QScrollBar::valueChanged, native, &QScrollBar::setValue);
  return bar;
}

}  // namespace pellumo::desktop
