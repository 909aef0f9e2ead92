#include "desktop/chat/list/row_stack_layout.h"

#include <QWidget>

#include <algorithm>

namespace pellumo::desktop {

RowStackLayout::RowStackLayout(QWidget* parent) : QLayout(parent) {}

RowStackLayout::~RowStackLayout() {
    while (!items.isEmpty()) delete items.takeLast();
}

void RowStackLayout::insertRow(int index, QWidget* row) {
    addChildWidget(row);
    items.insert(std::clamp<qsizetype>(index, 0, items.size()), new QWidgetItem(row));
    invalidate();
}

void RowStackLayout::addItem(QLayoutItem* item) {
    items.append(item);
    invalidate();
}

int RowStackLayout::count() const { return int(items.size()); }

QLayoutItem* RowStackLayout::itemAt(int index) const { return index >= 0 && index < items.size() ? items[index] : nullptr; }

QLayoutItem* RowStackLayout::takeAt(int index) {
    if (index < 0 || index >= items.size()) return nullptr;
    QLayoutItem* item = items.takeAt(index);
    invalidate();
    return item;
}

void RowStackLayout::invalidate() {
    limitsKnown = false;
    hfwWidth = -1;
    QLayout::invalidate();
}

int RowStackLayout::rowHeight(QLayoutItem* item, int width) {
    if (item->isEmpty()) return 0;
    if (item->hasHeightForWidth()) return item->heightForWidth(width);
    return item->sizeHint().height();
}

void RowStackLayout::measureLimits() const {
    if (limitsKnown) return;
    const QMargins m = contentsMargins();
    int hintW = 0;
    int hintH = 0;
    int minW = 0;
    for (QLayoutItem* item : items) {
        if (item->isEmpty()) continue;
        const QSize h = item->sizeHint();
        hintW = std::max(hintW, h.width());
        hintH += h.height();
        minW = std::max(minW, item->minimumSize().width());
    }
    hint = QSize(hintW + m.left() + m.right(), hintH + m.top() + m.bottom());
    minimum = QSize(minW + m.left() + m.right(), m.top() + m.bottom());
    limitsKnown = true;
}

QSize RowStackLayout::sizeHint() const {
    measureLimits();
    return hint;
}

QSize RowStackLayout::minimumSize() const {
    measureLimits();
    return minimum;
}

Qt::Orientations RowStackLayout::expandingDirections() const { return Qt::Vertical; }

bool RowStackLayout::hasHeightForWidth() const { return true; }

int RowStackLayout::heightForWidth(int width) const {
    if (width == hfwWidth) return hfwHeight;
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right();
    int total = m.top() + m.bottom();
    for (QLayoutItem* item : items) total += rowHeight(item, inner);
    hfwWidth = width;
    hfwHeight = total;
    return total;
}

void RowStackLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    QList<int> heights;
    heights.reserve(items.size());
    int total = 0;
    for (QLayoutItem* item : items) {
        heights << rowHeight(item, inner.width());
        total += heights.last();
    }
    // Rows sit at the bottom while they do not fill the view.
    int y = inner.top() + std::max(0, inner.height() - total);
    for (qsizetype i = 0; i < items.size(); ++i) {
        QLayoutItem* item = items[i];
        if (item->isEmpty()) continue;
        const QRect place(inner.left(), y, inner.width(), heights[i]);
        if (QWidget* w = item->widget()) {
            if (w->geometry() != place) w->setGeometry(place);
        } else {
            item->setGeometry(place);
        }
        y += heights[i];
    }
}

}  // namespace pellumo::desktop
