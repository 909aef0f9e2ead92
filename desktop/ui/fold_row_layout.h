// A row that folds when the window is too narrow for it: one line, like a horizontal box, while
// every item gets its size hint; otherwise the leading items keep the first line and the others
// wrap onto the lines below, starting under the first leading item that stretches (the text beside
// an avatar, say). Its height
// follows its width, so the page grows by the folded lines instead of cutting texts.
#pragma once

#include <QLayout>
#include <QList>

namespace pellumo::desktop {

class FoldRowLayout : public QLayout {
 public:
  explicit FoldRowLayout(QWidget* parent = nullptr, int spacing = 8, int lineSpacing = 8);
  ~FoldRowLayout() override;
  FoldRowLayout(const FoldRowLayout&) = delete;
  FoldRowLayout& operator=(const FoldRowLayout&) = delete;

  // Like QBoxLayout: a stretch factor above 0 takes a share of the line's spare width.
  void addWidget(QWidget* widget, int stretch = 0);
  void addLayout(QLayout* layout, int stretch = 0);
  // Spare width of the first line; a folded line leaves it out.
  void addStretch(int stretch = 1);
  // How many items (stretches counted) keep the first line when the row folds (1 at start).
  void setLeadCount(int count);
  // Folded lines hug the trailing side instead of the leading one.
  void setFoldToTrailingSide(bool trailing);
  [[nodiscard]] bool isFolded() const { return folded_; }

  void addItem(QLayoutItem* item) override;
  [[nodiscard]] QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  [[nodiscard]] int count() const override;
  [[nodiscard]] Qt::Orientations expandingDirections() const override;
  [[nodiscard]] bool hasHeightForWidth() const override;
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize minimumSize() const override;
  [[nodiscard]] QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  struct Entry {
    QLayoutItem* item;
    int stretch;
  };
  // Lays the items out in `rect`, moving them only when `apply`; returns the height used.
  int arrange(const QRect& rect, bool apply);
  [[nodiscard]] int arrangeHeight(int width) const;
  [[nodiscard]] QList<Entry> shown() const;
  [[nodiscard]] int stretchOf(const QLayoutItem* item) const;

  QList<Entry> entries_;
  int spacing_;
  int lineSpacing_;
  int leadCount_ = 1;
  bool trailing_ = false;
  bool folded_ = false;
};

}  // namespace pellumo::desktop
