// The column of message rows: rows stacked at the bottom edge, full width, each at its own height.
#pragma once

#include <QLayout>
#include <QList>

namespace pellumo::desktop {

// A box layout re-reads every child's limits on each pass; with a thousand rows that made one row's
// update cost a walk over all of them. Rows here only ask for their height at the current width
// (cached by each row's own layout) and only rows whose place changed are moved.
class RowStackLayout : public QLayout {
public:
    explicit RowStackLayout(QWidget* parent);
    ~RowStackLayout() override;

    void insertRow(int index, QWidget* row);

    void addItem(QLayoutItem* item) override;
    [[nodiscard]] int count() const override;
    [[nodiscard]] QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSize() const override;
    [[nodiscard]] Qt::Orientations expandingDirections() const override;
    [[nodiscard]] bool hasHeightForWidth() const override;
    [[nodiscard]] int heightForWidth(int width) const override;

private:
    [[nodiscard]] static int rowHeight(QLayoutItem* item, int width);
    void measureLimits() const;

    QList<QLayoutItem*> items;
    mutable bool limitsKnown = false;
    mutable QSize hint;
    mutable QSize minimum;
    mutable int hfwWidth = -1;
    mutable int hfwHeight = 0;
};

}  // namespace pellumo::desktop
