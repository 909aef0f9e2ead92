// The column of message rows: rows stacked at the bottom edge, full width, each at its own height.
#pragma once

#include <QLayout>
#include <QList>

#include <functional>

namespace pellumo::desktop {

// One slot per message, in list order. Only cells near the viewport hold a row widget; the others
// keep the height their row had when it was last built at this width, else a cheap estimate, so
// that the column has its full height without a widget per message.
// A box layout re-reads every child's limits on each pass; here rows only ask for their height at
// the current width (cached by each row's own layout) and only rows whose place changed are moved.
// The tops of the rows are kept too, at the last two widths asked, and measured again only from
// the first slot that changed (a row with a widget may change at any time, so from the first of
// those): a new row at the bottom of a long list costs the rows near the view, not the list.
class RowStackLayout : public QLayout {
public:
    // Height of the row in `slot` at `width` while it has no widget.
    using Estimator = std::function<int(int slot, int width)>;

    explicit RowStackLayout(QWidget* parent);
    ~RowStackLayout() override;

    void setEstimator(Estimator estimator) { estimate = std::move(estimator); }

    void insertSlot(int index);
    void removeSlot(int index);
    void moveSlot(int from, int to);
    void clearSlots();
    [[nodiscard]] int slotCount() const { return int(cells.size()); }
    // Puts a row widget into an empty slot.
    void setSlotWidget(int index, QWidget* row);
    // Takes the widget out of the slot; its last height stays known for this width.
    void releaseSlotWidget(int index);
    [[nodiscard]] QWidget* slotWidget(int index) const;
    // Forgets the kept height (the content or a neighbour changed while the row had no widget).
    void forgetHeight(int index);
    void forgetAllHeights();
    // Estimates are kept per slot until the slot or the row above it changes; this drops them
    // all (what the estimator reads besides the rows changed).
    void forgetEstimates();

    // Content coordinates at the current geometry; the column is measured on demand.
    [[nodiscard]] int slotTop(int index) const;
    [[nodiscard]] int slotHeight(int index) const;
    // The slot covering content y (clamped to the first and last slot); -1 without cells.
    [[nodiscard]] int slotAt(int y) const;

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
    struct Slot {
        QLayoutItem* item = nullptr;
        int keptWidth = -1;
        int keptHeight = 0;
        // Estimates at the last two widths asked (the column's and its widest row's hint);
        // width -1 while none is kept.
        struct Estimate {
            int width = -1;
            int height = 0;
        };
        Estimate estimates[2];
        int newerEstimate = 0;
        void dropEstimates() { estimates[0].width = estimates[1].width = -1; }
    };

    // The tops of the cells at one width, from the top of the column; one extra entry for its end.
    // Entries up to `changedFrom` hold; the cells from there on are measured again.
    struct Tops {
        int width = -1;
        int marginTop = 0;
        int changedFrom = 0;
        QList<int> at;
    };

    [[nodiscard]] int heightOf(int index, int width) const;
    void forgetEstimate(int index);
    // The cells from `index` on may have changed height or place.
    void changedFrom(int index);
    // No cell above the returned one has a widget.
    [[nodiscard]] int firstLiveCell();
    // Measures the column at `width`; `tops()` is then that width's.
    void measure(int width) const;
    [[nodiscard]] const QList<int>& tops() const { return measured[current].at; }
    [[nodiscard]] int innerWidth() const;

    Estimator estimate;
    mutable QList<Slot> cells;
    // Widget items of the cells that have one, in no particular order (what Qt walks).
    QList<QLayoutItem*> live;
    // No cell above this one has a widget (it may be above the first that has).
    int liveFrom = 0;
    mutable Tops measured[2];
    mutable int current = 0;
    mutable int shift = 0;
};

}  // namespace pellumo::desktop
