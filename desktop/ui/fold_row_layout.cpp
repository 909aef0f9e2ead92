/*
 * Places items on one line while their size hints fit, and otherwise keeps the leading ones there
 * and wraps the rest onto lines below. setGeometry and heightForWidth both end in arrange, which
 * first collects rectangles and moves items only when told to apply them. Widths on the first line
 * come from lineWidths, which shares out spare room or a lack of it; folded lines use the size
 * hints. The layout owns its items until takeAt hands them out.
 */
#include "desktop/ui/fold_row_layout.h"

#include <QWidget>

#include <algorithm>

namespace pellumo::desktop {
namespace {

// A rectangle in left-to-right order; mirroring waits until it is applied.
struct Placed {
  QLayoutItem* item;
  QRect rect;
};

int itemHeight(const QLayoutItem* item, int width) {
  const int wanted = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
  // The upper bound is raised to the minimum first, because std::clamp requires bounds in order;
  // an item with a maximum below its minimum gets the minimum.
  return std::clamp(wanted, item->minimumSize().height(), std::max(item->minimumSize().height(), item->maximumSize().height()));
}

// Widths of one line's items in `width`: their hints, the spare shared by stretch, a lack taken
// from what each can give up down to its minimum.
QList<int> lineWidths(const QList<QLayoutItem*>& items, const QList<int>& stretches, int width, int spacing) {
  QList<int> widths;
  int total = spacing * std::max(0, int(items.size()) - 1);
  int stretchSum = 0;
  for (qsizetype i = 0; i < items.size(); ++i) {
    widths.append(items.at(i)->sizeHint().width());
    total += widths.last();
    stretchSum += stretches.at(i);
  }
  if (total <= width) {
    int spare = width - total;
    for (qsizetype i = 0; i < items.size() && stretchSum > 0; ++i) {
      // Dividing the remaining spare by the remaining stretch leaves no rounding loss: 10 over
      // stretches of 1, 1 and 1 gives 3, 3 and 4.
      const int share = spare * stretches.at(i) / stretchSum;
      // Room refused by an item at its maximum is not offered to the others; the line just ends
      // earlier.
      widths[i] = std::min(widths.at(i) + share, items.at(i)->maximumSize().width());
      spare -= share;
      stretchSum -= stretches.at(i);
    }
    return widths;
  }
  int lack = total - width;
  int give = 0;
  for (qsizetype i = 0; i < items.size(); ++i) give += widths.at(i) - items.at(i)->minimumSize().width();
  for (qsizetype i = 0; i < items.size() && give > 0; ++i) {
    const int can = widths.at(i) - items.at(i)->minimumSize().width();
    // Each item gives in proportion to how far it can shrink: with a lack of 30 and items that can
    // give 40 and 20, they lose 20 and 10. If the lack is greater than all they can give, they
    // stop at their minimum and the line stays too wide. The product is taken in 64 bits so that
    // it does not overflow.
    const int take = std::min(can, int(qint64(lack) * can / give));
    widths[i] -= take;
    lack -= take;
    give -= can;
  }
  return widths;
}

}  // namespace

FoldRowLayout::FoldRowLayout(QWidget* parent, int spacing, int lineSpacing)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FoldRowLayout::~FoldRowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FoldRowLayout::addWidget(QWidget* widget, int stretch) {
  addChildWidget(widget);
  entries_.append({new QWidgetItem(widget), stretch});
  invalidate();
}

// The child layout is itself the item, so the destructor deletes it along with the other entries.
void FoldRowLayout::addLayout(QLayout* layout, int stretch) {
  addChildLayout(layout);
  entries_.append({layout, stretch});
  invalidate();
}

void FoldRowLayout::addStretch(int stretch) {
  entries_.append({new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), stretch});
  invalidate();
}

void FoldRowLayout::setLeadCount(int count) {
  // At least one item stays on the first line, whatever count is passed.
  leadCount_ = std::max(1, count);
  invalidate();
}

void FoldRowLayout::setFoldToTrailingSide(bool trailing) {
  trailing_ = trailing;
  invalidate();
}

void FoldRowLayout::addItem(QLayoutItem* item) { entries_.append({item, 0}); }

QLayoutItem* FoldRowLayout::itemAt(int index) const {
  return index >= 0 && index < entries_.size() ? entries_.at(index).item : nullptr;
}

QLayoutItem* FoldRowLayout::takeAt(int index) {
  if (index < 0 || index >= entries_.size()) return nullptr;
  return entries_.takeAt(index).item;
}

int FoldRowLayout::count() const { return int(entries_.size()); }

Qt::Orientations FoldRowLayout::expandingDirections() const {
  for (const Entry& entry : entries_) {
    if (entry.item->expandingDirections() & Qt::Horizontal) return Qt::Horizontal;
  }
  return {};
}

bool FoldRowLayout::hasHeightForWidth() const { return true; }

int FoldRowLayout::heightForWidth(int width) const { return arrangeHeight(width); }

// The narrowest form is the folded one: the leading items side by side, or the widest of the
// others if that is more. Leading minimums of 40 and 60 with a spacing of 8 need 108, and a later
// item of 120 raises that to 120.
QSize FoldRowLayout::minimumSize() const {
  const QList<Entry> items = shown();
  int leadWidth = 0;
  int restWidth = 0;
  int height = 0;
  for (qsizetype i = 0; i < items.size(); ++i) {
    const QSize min = items.at(i).item->minimumSize();
    if (i < leadCount_) leadWidth += min.width() + (i > 0 ? spacing_ : 0);
    else restWidth = std::max(restWidth, min.width());
    height = std::max(height, min.height());
  }
  const QMargins m = contentsMargins();
  return QSize(std::max(leadWidth, restWidth) + m.left() + m.right(), height + m.top() + m.bottom());
}

// Asks for the width of one unfolded line, so given that width the row does not fold.
QSize FoldRowLayout::sizeHint() const {
  const QList<Entry> items = shown();
  int width = spacing_ * std::max(0, int(items.size()) - 1);
  int height = 0;
  for (const Entry& entry : items) {
    const QSize hint = entry.item->sizeHint();
    width += hint.width();
    height = std::max(height, hint.height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FoldRowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FoldRowLayout::stretchOf(const QLayoutItem* item) const {
  for (const Entry& entry : entries_) {
    if (entry.item == item) return entry.stretch;
  }
  return 0;
}

QList<FoldRowLayout::Entry> FoldRowLayout::shown() const {
  QList<Entry> items;
  for (const Entry& entry : entries_) {
    // QSpacerItem reports itself as empty, so spacers are let in by name to take their stretch on
    // the first line. Hidden widgets drop out, and their spacing with them.
    if (!entry.item->isEmpty() || entry.item->spacerItem() != nullptr) items.append(entry);
  }
  return items;
}

// With apply false, arrange writes neither folded_ nor an item's geometry, so this const method
// leaves the layout as it is.
int FoldRowLayout::arrangeHeight(int width) const {
  return const_cast<FoldRowLayout*>(this)->arrange(QRect(0, 0, width, 0), false);
}

int FoldRowLayout::arrange(const QRect& rect, bool apply) {
  const QList<Entry> items = shown();
  const QMargins m = contentsMargins();
  const int left = rect.left() + m.left();
  const int width = std::max(0, rect.width() - m.left() - m.right());
  int oneLine = spacing_ * std::max(0, int(items.size()) - 1);
  for (const Entry& entry : items) oneLine += entry.item->sizeHint().width();
  // Hints decide, so the row folds before an item has to shrink. With no items beyond the leading
  // ones there is nothing to move down, and lineWidths narrows the line instead.
  const bool fold = oneLine > width && items.size() > leadCount_;

  QList<Placed> placed;
  int y = rect.top() + m.top();
  // The first line: every item, or the leading ones, as a box does it.
  const qsizetype firstCount = fold ? leadCount_ : items.size();
  QList<QLayoutItem*> first;
  QList<int> stretches;
  for (qsizetype i = 0; i < firstCount; ++i) {
    first.append(items.at(i).item);
    stretches.append(items.at(i).stretch);
  }
  const QList<int> widths = lineWidths(first, stretches, width, spacing_);
  int lineHeight = 0;
  // Heights are taken at the final widths, since wrapped text grows taller as it gets narrower.
  for (qsizetype i = 0; i < first.size(); ++i) lineHeight = std::max(lineHeight, itemHeight(first.at(i), widths.at(i)));
  int x = left;
  int indent = -1;
  for (qsizetype i = 0; i < first.size(); ++i) {
    const int h = itemHeight(first.at(i), widths.at(i));
    // An unstretched item of 40 followed by a stretching one, with a spacing of 10, gives an
    // indent of 50. Spacers do not count, even when they stretch.
    if (indent < 0 && stretches.at(i) > 0 && first.at(i)->spacerItem() == nullptr) indent = x - left;
    placed.append({first.at(i), QRect(x, y + (lineHeight - h) / 2, widths.at(i), h)});
    x += widths.at(i) + spacing_;
  }
  y += lineHeight;

  // The folded lines, under the first leading item that stretches (the text beside an avatar).
  indent = std::max(0, indent);
  if (fold) {
    qsizetype next = firstCount;
    while (next < items.size()) {
      // A line whose first item is wider than the room under the indent starts at the edge.
      int lineLeft = left + indent;
      int lineWidth = width - indent;
      if (items.at(next).item->sizeHint().width() > lineWidth) {
        lineLeft = left;
        lineWidth = width;
      }
      QList<std::pair<QLayoutItem*, int>> line;
      int used = 0;
      while (next < items.size()) {
        QLayoutItem* item = items.at(next).item;
        // Spacers get no place on folded lines, where trailing_ decides the side.
        if (item->spacerItem() != nullptr) {
          ++next;
          continue;
        }
        const int w = std::min(item->sizeHint().width(), lineWidth);
        const int needed = used + (line.isEmpty() ? 0 : spacing_) + w;
        // The first item of a line is always taken, cut to the line's width, so each pass moves on
        // and the outer loop ends.
        if (!line.isEmpty() && needed > lineWidth) break;
        line.append({item, w});
        used = needed;
        ++next;
      }
      // Only spacers were left, so no further line is opened.
      if (line.isEmpty()) break;
      // Alone on its line, an item that stretches takes the line.
      if (line.size() == 1 && stretchOf(line.first().first) > 0) {
        line.first().second = std::min(lineWidth, line.first().first->maximumSize().width());
        used = line.first().second;
      }
      int height = 0;
      for (const auto& [item, w] : line) height = std::max(height, itemHeight(item, w));
      y += lineSpacing_;
      int lx = trailing_ ? lineLeft + lineWidth - used : lineLeft;
      for (const auto& [item, w] : line) {
        const int h = itemHeight(item, w);
        placed.append({item, QRect(lx, y + (height - h) / 2, w, h)});
        lx += w + spacing_;
      }
      y += height;
    }
  }

  if (apply) {
    // Recorded only when the layout is applied, so that measuring at a trial width does not change
    // it.
    folded_ = fold;
    const QWidget* parent = parentWidget();
    const bool rtl = parent != nullptr && parent->layoutDirection() == Qt::RightToLeft;
    const int right = left + width - 1;
    for (const Placed& one : placed) {
      QRect r = one.rect;
      // Mirrors between the content edges: with left 10 and right 209, a rectangle from 10 to 49
      // moves to 170.
      if (rtl) r.moveLeft(left + right - r.right());
      one.item->setGeometry(r);
    }
  }
  return y - rect.top() + m.bottom();
}

}  // namespace pellumo::desktop
