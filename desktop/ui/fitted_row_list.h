// A list whose rows are widgets placed over the items: each row takes the list's width and the
// height it needs at that width (wrapped texts), again after every resize.
#pragma once

#include <QListWidget>

namespace pellumo::desktop {

// The height an item of the list takes for its own frame (its style's border and padding around a
// row widget): an item is that much higher than its row.
[[nodiscard]] int listItemChromeHeight(const QListWidget* list);

class FittedRowList : public QListWidget {
 public:
  using QListWidget::QListWidget;

  // Sizes the item to its row widget at the current width.
  void fitRow(QListWidgetItem* item);
  // When set, the list asks to be as high as its rows, up to its maximum height.
  void setHugsRows(bool on) { hugsRows_ = on; }


  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool hugsRows_ = false;
};

}  // namespace pellumo::desktop
