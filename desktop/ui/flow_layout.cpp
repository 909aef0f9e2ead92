/*
 * Arranges items in wrapping rows and owns them until takeAt hands them out. One routine, arrange,
 * both measures and places: heightForWidth runs it without moving anything, and setGeometry runs
 * it again and applies the result, so the two agree on where rows break. Empty items take neither
 * room nor spacing, though count and itemAt still include them.
 */
#include "desktop/ui/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace pellumo::desktop {
namespace {

constexpr int kMaxHeight = 16777215;

}  // namespace

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

QSize FlowLayout::minimumSize() const {
  int width = -1;
  int height = -1;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize min = item->minimumSize();
    width = std::max(width, min.width());
    height = std::max(height, min.height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// Qt walks a layout by index until it gets null, so an index past the end is an ordinary call.
QLayoutItem* FlowLayout::itemAt(int index) const {
  return (index >= 0 && index < items_.size()) ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  return (index >= 0 && index < items_.size()) ? items_.takeAt(index) : nullptr;
}

int FlowLayout::count() const { return static_cast<int>(items_.size()); }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::sizeHint() const {
  int width = 0;
  int height = 0;
  int shown = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    width += hint.width();
    height = std::max(height, hint.height());
    ++shown;
  }
  // The hint is for a single row: three items of 50 with a spacing of 8 ask for 166.
  if (shown >= 2) width += (shown - 1) * hSpacing_;
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const int left = rect.left() + m.left();
  const int right = rect.right() - m.right();
  // QRect's right edge is the last pixel inside, hence the + 1: from 0 with width 100, right is 99
  // and 100 are available.
  const int available = right - left + 1;
  const QWidget* parent = parentWidget();
  const bool rtl = parent != nullptr && parent->layoutDirection() == Qt::RightToLeft;
  int x = left;
  int y = rect.top() + m.top();
  int rowHeight = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    const int w = std::min(hint.width(), available);
    // An item narrowed to the line that can grow downwards (wrapped text) takes the height it needs.
    const int wanted = w < hint.width() && item->hasHeightForWidth() ? item->heightForWidth(w) : hint.height();
    const int h = std::min(wanted, kMaxHeight);
    // The first item of a row never wraps, or an item as wide as the line would leave an empty row
    // above it. With left 0, right 99 and spacing 10, items of 60 and 30 share a row: the second
    // starts at 70 and ends exactly at 100.
    if (x > left && x + w > right + 1) {
      y += rowHeight + vSpacing_;
      x = left;
      rowHeight = 0;
    }
    if (apply) {
      // Mirrors the item within the row: with left 0 and right 99, an item 30 wide at x 0 moves to
      // 70.
      const int itemX = rtl ? left + right - (x + w - 1) : x;
      item->setGeometry(QRect(itemX, y, w, h));
    }
    x += w + hSpacing_;
    rowHeight = std::max(rowHeight, h);
  }
  y += rowHeight;
  return y - rect.top() + m.bottom();
}

}  // namespace pellumo::desktop
