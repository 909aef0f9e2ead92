#include "desktop/chat/list/row_stack_layout.h"

#include <QWidget>

#include <algorithm>

namespace pellumo::desktop {

RowStackLayout::RowStackLayout(QWidget* parent) : QLayout(parent) {}

RowStackLayout::~RowStackLayout() {
    for (const Slot& slot : cells) delete slot.item;
}

// An estimate may read the row above, so a slot whose upper neighbour changes estimates again.
void RowStackLayout::insertSlot(int index) {
    const int at = int(std::clamp<qsizetype>(index, 0, cells.size()));
    cells.insert(at, Slot{});
    if (at <= liveFrom) ++liveFrom;
    forgetEstimate(at + 1);
    changedFrom(at);
    invalidate();
}

void RowStackLayout::removeSlot(int index) {
    if (index < 0 || index >= cells.size()) return;
    releaseSlotWidget(index);
    cells.removeAt(index);
    if (index < liveFrom) --liveFrom;
    forgetEstimate(index);
    changedFrom(index);
    invalidate();
}

void RowStackLayout::moveSlot(int from, int to) {
    if (from < 0 || from >= cells.size() || to < 0 || to >= cells.size() || from == to) return;
    cells.move(from, to);
    liveFrom = std::min({liveFrom, from, to});
    for (int i = std::min(from, to); i <= std::max(from, to) + 1; ++i) forgetEstimate(i);
    changedFrom(std::min(from, to));
    invalidate();
}

void RowStackLayout::clearSlots() {
    for (const Slot& slot : cells) delete slot.item;
    cells.clear();
    live.clear();
    liveFrom = 0;
    changedFrom(0);
    invalidate();
}

void RowStackLayout::setSlotWidget(int index, QWidget* row) {
    if (index < 0 || index >= cells.size() || !row) return;
    releaseSlotWidget(index);
    liveFrom = std::min(liveFrom, index);
    changedFrom(index);
    addChildWidget(row);
    // A new row lays its parts out when first shown: at the column's width, not at a widget's
    // default one (a narrow width wraps the text into many lines, laid out again at the real width).
    if (const int width = innerWidth(); width > 0 && row->width() != width) row->resize(width, row->height());
    auto* item = new QWidgetItem(row);
    cells[index].item = item;
    cells[index].dropEstimates();
    live.append(item);
    invalidate();
}

void RowStackLayout::releaseSlotWidget(int index) {
    if (index < 0 || index >= cells.size()) return;
    Slot& slot = cells[index];
    if (!slot.item) return;
    live.removeOne(slot.item);
    delete slot.item;
    slot.item = nullptr;
    changedFrom(index);
    invalidate();
}

QWidget* RowStackLayout::slotWidget(int index) const {
    if (index < 0 || index >= cells.size() || !cells[index].item) return nullptr;
    return cells[index].item->widget();
}

void RowStackLayout::forgetHeight(int index) {
    if (index < 0 || index >= cells.size()) return;
    cells[index].keptWidth = -1;
    cells[index].dropEstimates();
    changedFrom(index);
    invalidate();
}

void RowStackLayout::forgetAllHeights() {
    for (Slot& slot : cells) {
        slot.keptWidth = -1;
        slot.dropEstimates();
    }
    changedFrom(0);
    invalidate();
}

void RowStackLayout::forgetEstimates() {
    for (Slot& slot : cells) slot.dropEstimates();
    changedFrom(0);
    invalidate();
}

void RowStackLayout::forgetEstimate(int index) {
    if (index >= 0 && index < cells.size()) cells[index].dropEstimates();
}

void RowStackLayout::changedFrom(int index) {
    for (Tops& kept : measured) kept.changedFrom = std::min(kept.changedFrom, std::max(0, index));
}

int RowStackLayout::firstLiveCell() {
    liveFrom = std::max(0, liveFrom);
    while (liveFrom < cells.size() && !cells[liveFrom].item) ++liveFrom;
    return liveFrom;
}

void RowStackLayout::addItem(QLayoutItem* item) {
    Slot slot;
    slot.item = item;
    cells.append(slot);
    live.append(item);
    liveFrom = std::min(liveFrom, int(cells.size()) - 1);
    changedFrom(int(cells.size()) - 1);
    invalidate();
}

int RowStackLayout::count() const { return int(live.size()); }

QLayoutItem* RowStackLayout::itemAt(int index) const { return index >= 0 && index < live.size() ? live[index] : nullptr; }

QLayoutItem* RowStackLayout::takeAt(int index) {
    if (index < 0 || index >= live.size()) return nullptr;
    QLayoutItem* item = live.takeAt(index);
    for (int i = 0; i < cells.size(); ++i) {
        if (cells[i].item != item) continue;
        cells[i].item = nullptr;
        changedFrom(i);
        break;
    }
    invalidate();
    return item;
}

// Qt invalidates the layout when a row widget's hints change (or for any other reason): the rows
// with widgets are asked again, the cells above them keep their places.
void RowStackLayout::invalidate() {
    changedFrom(firstLiveCell());
    QLayout::invalidate();
}

int RowStackLayout::heightOf(int index, int width) const {
    Slot& slot = cells[index];
    if (QLayoutItem* item = slot.item) {
        int h = 0;
        if (!item->isEmpty()) h = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
        slot.keptWidth = width;
        slot.keptHeight = h;
        // The row may change while it has a widget without the slot hearing of it.
        slot.dropEstimates();
        return h;
    }
    if (slot.keptWidth == width) return slot.keptHeight;
    for (const Slot::Estimate& kept : slot.estimates)
        if (kept.width == width) return kept.height;
    // Every pass over the column would estimate each row without a widget again: a thousand
    // rows per relayout, several relayouts per new message.
    slot.newerEstimate = 1 - slot.newerEstimate;
    Slot::Estimate& fresh = slot.estimates[slot.newerEstimate];
    fresh.width = width;
    fresh.height = estimate ? std::max(0, estimate(index, width)) : 0;
    return fresh.height;
}

int RowStackLayout::innerWidth() const {
    const QMargins m = contentsMargins();
    const QRect g = geometry();
    if (g.width() > 0) return g.width() - m.left() - m.right();
    const QWidget* w = parentWidget();
    return w ? w->width() - m.left() - m.right() : 0;
}

void RowStackLayout::measure(int width) const {
    const QMargins m = contentsMargins();
    if (measured[current].width != width) {
        // The other kept width; else the width asked for longer ago gives its place.
        current = 1 - current;
        if (measured[current].width != width) {
            measured[current].width = width;
            measured[current].changedFrom = 0;
        }
    }
    Tops& kept = measured[current];
    if (kept.marginTop != m.top()) {
        kept.marginTop = m.top();
        kept.changedFrom = 0;
    }
    const int count = int(cells.size());
    kept.at.resize(count + 1);
    const int from = std::min(kept.changedFrom, count);
    int y = from == 0 ? m.top() : kept.at[from];
    for (int i = from; i < count; ++i) {
        kept.at[i] = y;
        y += heightOf(i, width);
    }
    kept.at[count] = y;
    kept.changedFrom = count;
    // Rows sit at the bottom while they do not fill the view.
    const int room = geometry().height() - m.bottom() - y;
    shift = std::max(0, room);
}

int RowStackLayout::slotTop(int index) const {
    measure(innerWidth());
    if (index < 0 || index >= cells.size()) return 0;
    return tops()[index] + shift;
}

int RowStackLayout::slotHeight(int index) const {
    measure(innerWidth());
    if (index < 0 || index >= cells.size()) return 0;
    return tops()[index + 1] - tops()[index];
}

int RowStackLayout::slotAt(int y) const {
    if (cells.isEmpty()) return -1;
    measure(innerWidth());
    // The last slot whose top is at or above y.
    const QList<int>& at = tops();
    const auto it = std::upper_bound(at.cbegin(), at.cend() - 1, y - shift);
    return std::clamp(int(it - at.cbegin()) - 1, 0, int(cells.size()) - 1);
}

QSize RowStackLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    int hintW = 0;
    for (QLayoutItem* item : live)
        if (!item->isEmpty()) hintW = std::max(hintW, item->sizeHint().width());
    const int width = innerWidth() > 0 ? innerWidth() : hintW;
    return {hintW + m.left() + m.right(), heightForWidth(width + m.left() + m.right())};
}

QSize RowStackLayout::minimumSize() const {
    const QMargins m = contentsMargins();
    int minW = 0;
    for (QLayoutItem* item : live)
        if (!item->isEmpty()) minW = std::max(minW, item->minimumSize().width());
    return {minW + m.left() + m.right(), m.top() + m.bottom()};
}

Qt::Orientations RowStackLayout::expandingDirections() const { return Qt::Vertical; }

bool RowStackLayout::hasHeightForWidth() const { return true; }

int RowStackLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right();
    const int savedShift = shift;
    measure(inner);
    shift = savedShift;
    return tops().last() + m.bottom();
}

void RowStackLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    // Each placing asks the rows with widgets again; no cell above them has one to place.
    const int firstLive = firstLiveCell();
    changedFrom(firstLive);
    measure(inner.width());
    const QList<int>& tops = this->tops();
    for (int i = firstLive; i < cells.size(); ++i) {
        QLayoutItem* item = cells[i].item;
        if (!item || item->isEmpty()) continue;
        const QRect place(inner.left(), rect.top() + tops[i] + shift, inner.width(), tops[i + 1] - tops[i]);
        if (QWidget* w = item->widget()) {
            if (w->geometry() != place) w->setGeometry(place);
        } else {
            item->setGeometry(place);
        }
    }
}

}  // namespace pellumo::desktop
