// A column of cards of different heights over a list of any length, in a scroll area: a card widget
// exists only for the rows in view and a few on either side, and a row's height is measured by its
// card when it comes into view (again after a change of width), estimated before. When a measure
// above the first row in view differs from the estimate, that row stays where it was on screen.
#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QRect>

#include <functional>
#include <vector>

namespace pellumo::desktop {

class CardColumn : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // The card of a row, made as a child of `parent`; the column sets its width and position.
  using MakeCard = std::function<QWidget*(int row, QWidget* parent)>;
  // Rows made on either side of those in view.
  static constexpr int kRowsAround = 2;

  explicit CardColumn(QWidget* parent = nullptr);
  ~CardColumn() override;

  void setCardMaker(MakeCard make) { makeCard_ = std::move(make); }
  // Around the column's cards, and twice that between two of them.
  void setSpacing(int spacing);
  [[nodiscard]] int spacing() const { return spacing_; }
  void setMinimumCardWidth(int width) { minimumCardWidth_ = width; }
  // Every row anew, each `estimate` pixels high until measured; the view goes to the top.
  void reset(int count, int estimate);
  // The row's card is made again the next time it is in view.
  void remake(int row);

  [[nodiscard]] int count() const { return int(heights_.size()); }
  [[nodiscard]] int cardWidth() const;
  // The row's card while it is made; null otherwise.
  [[nodiscard]] QWidget* cardAt(int row) const { return cards_.value(row, nullptr); }
  [[nodiscard]] int rowHeight(int row) const;
  // Whether the row's height is its card's at the present width.
  [[nodiscard]] bool isMeasured(int row) const;
  // In the viewport's coordinates.
  [[nodiscard]] QRect rowRect(int row) const;
  // The row at a point of the viewport; -1 where there is none.
  [[nodiscard]] int rowAt(const QPoint& point) const;
  // The first row at least partly in view; -1 when none.
  [[nodiscard]] int firstRowInView() const;
  [[nodiscard]] int madeCount() const { return int(cards_.size()); }
  // How many cards were made since the last reset.
  [[nodiscard]] int madeSinceReset() const { return madeSinceReset_; }
  void scrollToRow(int row);
  // The cards for what is in view now, without waiting for the next layout.
  void layoutNow() { layoutCards(); }

 signals:
  void rowClicked(int row);
  void rowMenuRequested(int row, const QPoint& globalPos);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Top of the row in the content: the margin and the rows above with their spacing.
  [[nodiscard]] qint64 rowTop(int row) const;
  [[nodiscard]] qint64 contentHeight() const;
  // The row whose slot holds content offset `y`; count() past the end.
  [[nodiscard]] int rowAtOffset(qint64 y) const;
  void setHeight(int row, int height);
  void rebuildSums();
  void updateScrollRange();
  void layoutCards();
  void dropCard(int row);
  [[nodiscard]] int measure(QWidget* card, int width) const;

  MakeCard makeCard_;
  int spacing_ = 4;
  int minimumCardWidth_ = 0;
  std::vector<int> heights_;
  // The width each row was measured at; 0 while it is estimated.
  std::vector<int> measuredAt_;
  // Fenwick tree of height + twice the spacing.
  std::vector<qint64> sums_;
  QHash<int, QWidget*> cards_;
  int madeSinceReset_ = 0;
  bool laying_ = false;
  int pressedRow_ = -1;
};

}  // namespace pellumo::desktop
