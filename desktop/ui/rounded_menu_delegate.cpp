/*
 * Paints a list's rows with rounded fills that fade in and out for hover and for the current row.
 * Mouse events on the viewport and changes of the current row start a timer; each tick moves every
 * row's two progress values towards their targets and requests a repaint, and paint() turns those
 * values into opacity. The timer stops once all rows have arrived, so an idle list costs no ticks.
 */
#include "desktop/ui/rounded_menu_delegate.h"

#include <QEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

// A full fade takes eight ticks: seven reach 14/15 and the eighth is clamped to 1, about 128 ms at
// the 16 ms interval.
constexpr double kStep = 2.0 / 15.0;

double approach(double value, double target) {
  if (value < target) return std::min(target, value + kStep);
  if (value > target) return std::max(target, value - kStep);
  return value;
}

}  // namespace

RoundedMenuDelegate::RoundedMenuDelegate(QListWidget* list) : QStyledItemDelegate(list), list_(list), viewport_(list->viewport()) {
  list->setItemDelegate(this);
  // Without tracking, move events arrive only while a button is held, and hover would not be
  // noticed.
  list->setMouseTracking(true);
  list->viewport()->setMouseTracking(true);
  list->viewport()->installEventFilter(this);
  timer_.setInterval(16);
  connect(&timer_, &QTimer::timeout, this, &RoundedMenuDelegate::step);
  connect(list, &QListWidget::currentRowChanged, this, [this](int) { startAnimation(); });
}

void RoundedMenuDelegate::startAnimation() {
  if (!timer_.isActive()) timer_.start();
}

bool RoundedMenuDelegate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == viewport_) {
    const QPersistentModelIndex before = hovered_;
    if (event->type() == QEvent::MouseMove) {
      const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
      const QModelIndex index = list_->indexAt(at);
      // A disabled row or empty space counts as no hover, so the row left behind fades out.
      const bool enabled = index.isValid() && (index.flags() & Qt::ItemIsEnabled);
      hovered_ = enabled ? QPersistentModelIndex(index) : QPersistentModelIndex();
    } else if (event->type() == QEvent::Leave) {
      hovered_ = QPersistentModelIndex();
    }
    if (hovered_ != before) startAnimation();
  }
  return QStyledItemDelegate::eventFilter(watched, event);
}

void RoundedMenuDelegate::step() {
  const int current = list_->currentRow();
  bool settled = true;
  for (int row = 0; row < list_->count(); ++row) {
    // A persistent index stays with its item when rows are inserted or removed above it, and so
    // does the progress stored under it.
    const QPersistentModelIndex index(list_->model()->index(row, 0));
    const double selTarget = row == current ? 1.0 : 0.0;
    const double hovTarget = (hovered_.isValid() && index == hovered_) ? 1.0 : 0.0;
    const double sel = approach(selection_.value(index, 0.0), selTarget);
    const double hov = approach(hover_.value(index, 0.0), hovTarget);
    selection_.insert(index, sel);
    hover_.insert(index, hov);
    // qFuzzyCompare compares relatively and is of no use against 0, hence the 1.0 added to both
    // sides.
    if (!qFuzzyCompare(1.0 + sel, 1.0 + selTarget) || !qFuzzyCompare(1.0 + hov, 1.0 + hovTarget)) settled = false;
  }
  list_->viewport()->update();
  if (settled) timer_.stop();
}

double RoundedMenuDelegate::hoverProgress(const QModelIndex& index) const {
  return hover_.value(QPersistentModelIndex(index), 0.0);
}

double RoundedMenuDelegate::selectionProgress(const QModelIndex& index) const {
  return selection_.value(QPersistentModelIndex(index), 0.0);
}

void RoundedMenuDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const double hov = hoverProgress(index);
  const double sel = selectionProgress(index);
  const bool enabled = index.flags() & Qt::ItemIsEnabled;
  if (enabled && (hov > 0 || sel > 0)) {
    const bool dark = list_->palette().color(QPalette::Window).lightness() <= 127;
    const QRectF fill = QRectF(option.rect).adjusted(8, 1, -8, -1);
    QPainterPath path;
    path.addRoundedRect(fill, 6, 6);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    if (hov > 0) {
      // The veil's alpha grows with progress: half way it is 8 on a dark list and 5 on a light
      // one.
      const QColor veil = dark ? QColor(255, 255, 255, static_cast<int>(std::lround(16 * hov)))
                               : QColor(0, 0, 0, static_cast<int>(std::lround(10 * hov)));
      painter->fillPath(path, veil);
    }
    if (sel > 0) {
      QColor selected = themeColor(dark).brandLight;
      // Replaces the colour's own alpha, so at full progress the fill is opaque and hides the
      // hover veil beneath it.
      selected.setAlphaF(static_cast<float>(sel));
      painter->fillPath(path, selected);
    }
    painter->restore();
  }
  QStyleOptionViewItem plain(option);
  // With these states cleared the base class draws the row's content without the style's own
  // highlight or focus frame over the rounded fill.
  plain.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
  QStyledItemDelegate::paint(painter, plain, index);
}

}  // namespace pellumo::desktop
