/*
 * Shows a long list as stacked widgets by keeping real cards for the rows near the view and only
 * numbers for the rest. Row heights sit in heights_, and sums_ holds partial totals of them, so
 * that a row and its pixel offset convert into each other in logarithmic time. Scrolling,
 * resizing, showing and changes to the rows lead to layoutCards(), which makes and measures cards,
 * corrects the scroll position and drops cards out of reach. A height must change through
 * setHeight() or be followed by rebuildSums(), or the offsets no longer match.
 */
#include "desktop/ui/card_column.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace pellumo::desktop {
namespace {

// Pixels a wheel notch or an arrow key moves, as a list scrolled per pixel does.
constexpr int kSingleStep = 48;
// Layout passes while a measure moves what is in view (the end of the list coming into view).
constexpr int kLayoutPasses = 4;

}  // namespace

CardColumn::CardColumn(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setSingleStep(kSingleStep);
}

CardColumn::~CardColumn() = default;

void CardColumn::setSpacing(int spacing) {
  spacing_ = std::max(0, spacing);
  // The tree's entries include the spacing, so they are stale once it changes.
  rebuildSums();
  layoutCards();
}

void CardColumn::reset(int count, int estimate) {
  for (auto it = cards_.cbegin(); it != cards_.cend(); ++it) {
    it.value()->hide();
    // A card may be the receiver of the event that led here.
    it.value()->deleteLater();
  }
  cards_.clear();
  madeSinceReset_ = 0;
  pressedRow_ = -1;
  heights_.assign(std::size_t(std::max(0, count)), std::max(1, estimate));
  measuredAt_.assign(heights_.size(), 0);
  rebuildSums();
  {
    // Unblocked, the change of value would come back through scrollContentsBy() and lay out
    // against the old scroll range.
    const QSignalBlocker blocker(verticalScrollBar());
    verticalScrollBar()->setValue(0);
  }
  layoutCards();
}

void CardColumn::remake(int row) {
  if (row < 0 || row >= count()) return;
  dropCard(row);
  // The old height stays in place as the estimate until a new card is measured.
  measuredAt_[std::size_t(row)] = 0;
  layoutCards();
}

int CardColumn::cardWidth() const { return std::max(minimumCardWidth_, viewport()->width() - 2 * spacing_); }

int CardColumn::rowHeight(int row) const {
  return row >= 0 && row < count() ? heights_[std::size_t(row)] : 0;
}

bool CardColumn::isMeasured(int row) const {
  return row >= 0 && row < count() && measuredAt_[std::size_t(row)] == cardWidth();
}

QRect CardColumn::rowRect(int row) const {
  if (row < 0 || row >= count()) return {};
  const qint64 top = rowTop(row) - verticalScrollBar()->value();
  // Content offsets are 64-bit; clamping to half the int range leaves room to add the height
  // without overflow.
  return {spacing_, int(std::clamp<qint64>(top, INT_MIN / 2, INT_MAX / 2)), cardWidth(), heights_[std::size_t(row)]};
}

int CardColumn::rowAt(const QPoint& point) const {
  const int row = rowAtOffset(qint64(point.y()) + verticalScrollBar()->value());
  if (row < 0 || row >= count()) return -1;
  const QRect rect = rowRect(row);
  // A row's slot also holds the gap below its card, so a point in a gap or a side margin finds a
  // slot but no card.
  return rect.contains(point) ? row : -1;
}

int CardColumn::firstRowInView() const {
  if (count() == 0) return -1;
  return std::min(rowAtOffset(verticalScrollBar()->value()), count() - 1);
}

void CardColumn::scrollToRow(int row) {
  if (row < 0 || row >= count()) return;
  const qint64 top = rowTop(row) - spacing_;
  verticalScrollBar()->setValue(int(std::min<qint64>(top, INT_MAX)));
  layoutCards();
}

void CardColumn::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  layoutCards();
}

void CardColumn::scrollContentsBy(int, int) { layoutCards(); }

void CardColumn::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  layoutCards();
}

bool CardColumn::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
      layoutCards();
      break;
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      pressedRow_ = rowAt(mouse->position().toPoint());
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      const int row = rowAt(mouse->position().toPoint());
      const bool same = row >= 0 && row == pressedRow_;
      // Cleared before the signal, so that a slot which re-enters the column finds no press
      // pending.
      pressedRow_ = -1;
      if (same) emit rowClicked(row);
      return true;
    }
    case QEvent::ContextMenu: {
      auto* menu = static_cast<QContextMenuEvent*>(event);
      const int row = rowAt(menu->pos());
      if (row >= 0) emit rowMenuRequested(row, menu->globalPos());
      return true;
    }
    default:
      break;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

// Adds up the Fenwick tree by stripping the lowest set bit: row 6 takes sums_[6] (rows 4 and 5)
// and sums_[4] (rows 0 to 3). Passing count() gives the end of the last slot.
qint64 CardColumn::rowTop(int row) const {
  qint64 sum = spacing_;
  for (int i = std::min(row, count()); i > 0; i -= i & -i) sum += sums_[std::size_t(i)];
  return sum;
}

// The space below the last card is the margin above the first.
qint64 CardColumn::contentHeight() const { return count() == 0 ? 0 : rowTop(count()) - spacing_; }

// Walks down the tree from the largest power of two within the count, skipping blocks that end at
// or before the offset. With spacing 4 and heights 40, 60 and 20 the slots are 48, 68 and 28; for
// y = 60 the rest is 56, the block of 116 is too long, the one of 48 is skipped, and row 1 is
// returned. This relies on slots being positive.
int CardColumn::rowAtOffset(qint64 y) const {
  const int n = count();
  if (n == 0) return 0;
  qint64 rest = y - spacing_;
  if (rest < 0) return 0;
  int position = 0;
  int step = 1;
  while (step * 2 <= n) step *= 2;
  for (; step > 0; step /= 2) {
    const int next = position + step;
    if (next <= n && sums_[std::size_t(next)] <= rest) {
      position = next;
      rest -= sums_[std::size_t(next)];
    }
  }
  return position;
}

void CardColumn::setHeight(int row, int height) {
  const int old = heights_[std::size_t(row)];
  if (old == height) return;
  heights_[std::size_t(row)] = height;
  const qint64 change = height - old;
  // Only the nodes whose block covers the row change: for row 0 of 5 these are 1, 2 and 4.
  for (int i = row + 1; i <= count(); i += i & -i) sums_[std::size_t(i)] += change;
}

void CardColumn::rebuildSums() {
  const int n = count();
  sums_.assign(std::size_t(n) + 1, 0);
  // Each node is complete when the loop reaches it and hands its total to its parent, so the build
  // is linear.
  for (int i = 1; i <= n; ++i) {
    sums_[std::size_t(i)] += heights_[std::size_t(i - 1)] + 2 * spacing_;
    const int parent = i + (i & -i);
    if (parent <= n) sums_[std::size_t(parent)] += sums_[std::size_t(i)];
  }
}

void CardColumn::updateScrollRange() {
  QScrollBar* bar = verticalScrollBar();
  const QSignalBlocker blocker(bar);
  const qint64 room = contentHeight() - viewport()->height();
  bar->setRange(0, int(std::clamp<qint64>(room, 0, INT_MAX)));
  bar->setPageStep(std::max(1, viewport()->height()));
}

int CardColumn::measure(QWidget* card, int width) const {
  card->ensurePolished();
  const int forWidth = card->hasHeightForWidth() ? card->heightForWidth(width) : -1;
  // The floor of 1 keeps a card without a useful size hint from producing an empty slot.
  return std::max({forWidth > 0 ? forWidth : card->sizeHint().height(), card->minimumHeight(), 1});
}

void CardColumn::dropCard(int row) {
  QWidget* card = cards_.take(row);
  if (!card) return;
  card->hide();
  card->deleteLater();
}

void CardColumn::layoutCards() {
  // Making, resizing or showing a card can trigger events that lead back here while the heights
  // are half updated.
  if (laying_) return;
  laying_ = true;
  const int n = count();
  const int width = cardWidth();
  const int viewHeight = viewport()->height();
  QScrollBar* bar = verticalScrollBar();
  int from = 0;
  int last = -1;
  qint64 scroll = bar->value();
  for (int pass = 0; pass < kLayoutPasses && n > 0; ++pass) {
    // The first row in view keeps its place on screen while rows around it are measured.
    const int first = std::min(rowAtOffset(scroll), n - 1);
    // Where the first row sits relative to the view's top. If its top is 500 and the scroll 520,
    // this is -20; should the rows above turn out 30 pixels taller, the scroll becomes 550 and the
    // row does not move on screen.
    const qint64 anchorOffset = rowTop(first) - scroll;
    from = std::max(0, first - kRowsAround);
    const auto ensure = [&](int row) {
      QWidget* card = cards_.value(row, nullptr);
      if (!card && makeCard_) {
        card = makeCard_(row, viewport());
        if (card) {
          cards_.insert(row, card);
          ++madeSinceReset_;
        }
      }
      // Without a maker, or when it returns null, the row keeps its estimated height and stays
      // blank.
      if (!card) return;
      if (card->width() != width) card->setFixedWidth(width);
      // A height measured at another width is out of date, so a resize measures again, but only
      // the rows near the view.
      if (measuredAt_[std::size_t(row)] == width) return;
      setHeight(row, measure(card, width));
      measuredAt_[std::size_t(row)] = width;
    };
    // The rows above come first, since their measures shift the first row's top, from which the
    // new scroll is taken.
    for (int row = from; row < first; ++row) ensure(row);
    const qint64 anchoredScroll = rowTop(first) - anchorOffset;
    int row = first;
    while (row < n && rowTop(row) - anchoredScroll < viewHeight) ensure(row++);
    // The loop above stopped one past the last row in view, hence the minus one.
    last = std::min(n - 1, row - 1 + kRowsAround);
    for (; row <= last; ++row) ensure(row);
    updateScrollRange();
    const qint64 clamped = std::clamp<qint64>(anchoredScroll, 0, bar->maximum());
    // When the anchored position lies outside the range, the clamped scroll shows other rows,
    // which need another pass. After the last pass the clamped value is used as it is.
    const bool settled = clamped == anchoredScroll;
    scroll = clamped;
    if (settled) break;
  }
  {
    const QSignalBlocker blocker(bar);
    updateScrollRange();
    bar->setValue(int(std::clamp<qint64>(scroll, 0, bar->maximum())));
  }
  scroll = bar->value();
  // A copy of the keys, because dropCard() removes entries from cards_. With no rows, last is -1
  // and every card goes.
  const QList<int> made = cards_.keys();
  for (int row : made)
    if (row < from || row > last) dropCard(row);
  for (auto it = cards_.cbegin(); it != cards_.cend(); ++it) {
    QWidget* card = it.value();
    const qint64 top = rowTop(it.key()) - scroll;
    card->setGeometry(spacing_, int(std::clamp<qint64>(top, INT_MIN / 2, INT_MAX / 2)), width,
                      heights_[std::size_t(it.key())]);
    // A child made under an already visible parent stays hidden until it is shown.
    if (card->isHidden()) card->show();
  }
  laying_ = false;
}

}  // namespace pellumo::desktop
