// Places items left to right in rows, wrapping like words; its height follows its width.
#pragma once

#include <QLayout>
#include <QList>

namespace pellumo::desktop {

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 0, int vSpacing = 0);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  [[nodiscard]] Qt::Orientations expandingDirections() const override;
  [[nodiscard]] QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;
  [[nodiscard]] QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  [[nodiscard]] int count() const override;
  [[nodiscard]] bool hasHeightForWidth() const override;
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;

 private:
  // Lays the items out in `rect`, moving them only when `apply`; returns the height used.
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int hSpacing_;
  int vSpacing_;
};

}  // namespace pellumo::desktop
