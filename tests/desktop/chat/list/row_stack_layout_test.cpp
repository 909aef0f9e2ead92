// The column's kept estimates: asked once per row and width, and never older than the rows they
// describe (the estimate reads the row above, like the time divider does).
#include "desktop/chat/list/row_stack_layout.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include <functional>
#include <vector>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

constexpr int kWidth = 400;

// Rows as plain values: a row's estimate depends on its value, the row above and a scale the
// list may change.
struct Column {
    std::vector<int> values;
    int scale = 1;
    int calls = 0;

    [[nodiscard]] int estimate(int slot, int width) const {
        const int above = slot > 0 ? values[size_t(slot) - 1] : 0;
        return scale * (values[size_t(slot)] + (above % 2 == 1 ? 30 : 0)) + width / 100;
    }
};

struct Stack {
    explicit Stack(Column* column) : layout(new RowStackLayout(&parent)) {
        layout->setContentsMargins(0, 8, 0, 8);
        layout->setEstimator([column](int slot, int width) {
            ++column->calls;
            return column->estimate(slot, width);
        });
        for (size_t i = 0; i < column->values.size(); ++i) layout->insertSlot(int(i));
    }
    void place(int width) { layout->setGeometry(QRect(0, 0, width, 600)); }

    QWidget parent;
    RowStackLayout* layout;
};

std::vector<int> geometryOf(const RowStackLayout& layout) {
    std::vector<int> out;
    for (int i = 0; i < layout.slotCount(); ++i) {
        out.push_back(layout.slotTop(i));
        out.push_back(layout.slotHeight(i));
    }
    return out;
}

TEST(RowStackLayout, EstimatesEachRowOncePerWidth) {
    test::qtApp();
    Column column;
    for (int i = 0; i < 1000; ++i) column.values.push_back(20 + i % 7);
    Stack stack(&column);
    stack.place(kWidth);
    EXPECT_EQ(column.calls, 1000);
    // Passes over an unchanged column (a new row at the end, Qt's own invalidation) reuse them.
    stack.layout->invalidate();
    stack.place(kWidth);
    (void)stack.layout->heightForWidth(kWidth);
    column.values.push_back(40);
    stack.layout->insertSlot(1000);
    stack.place(kWidth);
    EXPECT_EQ(column.calls, 1001);
    stack.place(kWidth + 100);
    EXPECT_EQ(column.calls, 2002);
    // Qt asks for the height at the widest row's hint between placements at the column's width.
    for (int i = 0; i < 3; ++i) {
        (void)stack.layout->heightForWidth(kWidth);
        stack.place(kWidth + 100);
    }
    EXPECT_EQ(column.calls, 2002);
}

struct Step {
    const char* name;
    std::function<void(Column&, RowStackLayout&)> apply;
};

// Every change the list makes, in sequence.
std::vector<Step> listChanges() {
    return {
        {"insert an odd row in the middle", [](Column& c, RowStackLayout& l) {
             c.values.insert(c.values.begin() + 10, 31);
             l.insertSlot(10);
         }},
        {"insert at the top", [](Column& c, RowStackLayout& l) {
             c.values.insert(c.values.begin(), 27);
             l.insertSlot(0);
         }},
        {"remove an odd row", [](Column& c, RowStackLayout& l) {
             c.values.erase(c.values.begin() + 11);
             l.removeSlot(11);
         }},
        {"move a row down", [](Column& c, RowStackLayout& l) {
             const int moved = c.values[3];
             c.values.erase(c.values.begin() + 3);
             c.values.insert(c.values.begin() + 20, moved);
             l.moveSlot(3, 20);
         }},
        {"move a row up", [](Column& c, RowStackLayout& l) {
             const int moved = c.values[30];
             c.values.erase(c.values.begin() + 30);
             c.values.insert(c.values.begin() + 5, moved);
             l.moveSlot(30, 5);
         }},
        {"a row changes (the list forgets it and the next)", [](Column& c, RowStackLayout& l) {
             c.values[15] = 33;
             l.forgetHeight(15);
             l.forgetHeight(16);
         }},
        {"the scale changes", [](Column& c, RowStackLayout& l) {
             c.scale = 2;
             l.forgetEstimates();
         }},
        {"append", [](Column& c, RowStackLayout& l) {
             c.values.push_back(25);
             l.insertSlot(int(c.values.size()) - 1);
         }},
    };
}

// After each change the column stands as a fresh one would.
TEST(RowStackLayout, KeptEstimatesMatchAFreshColumnAfterEachChange) {
    test::qtApp();
    Column column;
    for (int i = 0; i < 40; ++i) column.values.push_back(20 + i % 5);
    Stack stack(&column);
    stack.place(kWidth);

    for (const Step& step : listChanges()) {
        step.apply(column, *stack.layout);
        stack.place(kWidth);
        Stack fresh(&column);
        fresh.place(kWidth);
        EXPECT_EQ(geometryOf(*stack.layout), geometryOf(*fresh.layout)) << step.name;
    }
}

// The same while Qt asks for the height at another width between the changes and the placing
// (the kept places of both widths follow every change).
TEST(RowStackLayout, KeptPlacesMatchAFreshColumnAtBothWidths) {
    test::qtApp();
    Column column;
    for (int i = 0; i < 40; ++i) column.values.push_back(20 + i % 5);
    Stack stack(&column);
    stack.place(kWidth);
    (void)stack.layout->heightForWidth(kWidth / 2);

    for (const Step& step : listChanges()) {
        step.apply(column, *stack.layout);
        const int narrow = stack.layout->heightForWidth(kWidth / 2);
        stack.place(kWidth);
        Stack fresh(&column);
        fresh.place(kWidth);
        EXPECT_EQ(geometryOf(*stack.layout), geometryOf(*fresh.layout)) << step.name;
        EXPECT_EQ(narrow, fresh.layout->heightForWidth(kWidth / 2)) << step.name;
        EXPECT_EQ(stack.layout->heightForWidth(kWidth), fresh.layout->heightForWidth(kWidth)) << step.name;
    }
}

// A row with a widget that grows pushes the rows below it down at once; the rows above stay.
TEST(RowStackLayout, ARowWidgetThatGrowsMovesTheRowsBelowIt) {
    test::qtApp();
    Column column;
    for (int i = 0; i < 60; ++i) column.values.push_back(20 + i % 3);
    Stack stack(&column);
    stack.place(kWidth);
    auto* row = new QLabel(QStringLiteral("row"), &stack.parent);
    row->setFixedHeight(70);
    row->show();
    stack.layout->setSlotWidget(20, row);
    stack.place(kWidth);
    (void)stack.layout->heightForWidth(kWidth / 2);
    const int above = stack.layout->slotTop(20);
    const int below = stack.layout->slotTop(21) - stack.layout->slotTop(20);
    EXPECT_EQ(below, 70);

    row->setFixedHeight(120);  // Qt invalidates the column, as it does for a row's new contents
    stack.place(kWidth);
    EXPECT_EQ(stack.layout->slotTop(20), above);
    EXPECT_EQ(stack.layout->slotHeight(20), 120);
    EXPECT_EQ(stack.layout->slotTop(21), above + 120);
    EXPECT_EQ(row->geometry().top(), stack.layout->slotTop(20));
    EXPECT_EQ(row->geometry().height(), 120);
    const int last = stack.layout->slotCount() - 1;
    EXPECT_EQ(stack.layout->heightForWidth(kWidth),
              stack.layout->slotTop(last) + stack.layout->slotHeight(last) + 8);
}

// A row that changed while it had a widget gets a new estimate once the widget is gone, even at
// a width whose estimate the slot had kept from before.
TEST(RowStackLayout, ARowChangedUnderItsWidgetIsEstimatedAgain) {
    test::qtApp();
    Column column;
    for (int i = 0; i < 10; ++i) column.values.push_back(20);
    Stack stack(&column);
    stack.place(kWidth);
    auto* row = new QLabel(QStringLiteral("row"), &stack.parent);
    row->setFixedHeight(70);
    stack.layout->setSlotWidget(4, row);
    stack.place(kWidth + 100);
    EXPECT_EQ(stack.layout->slotHeight(4), 70);
    column.values[4] = 50;  // the list refreshes a built row in place, without forgetting it
    stack.layout->releaseSlotWidget(4);
    delete row;
    stack.place(kWidth);
    EXPECT_EQ(stack.layout->slotHeight(4), column.estimate(4, kWidth));
}

}  // namespace
}  // namespace pellumo::desktop
