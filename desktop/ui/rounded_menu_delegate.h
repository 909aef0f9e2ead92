// Animated rounded hover and selection fills for a list used as a menu.
#pragma once

#include <QHash>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTimer>

class QListWidget;

namespace pellumo::desktop {

class RoundedMenuDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit RoundedMenuDelegate(QListWidget* list);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Progress of the fills (0 to 1) of a row; for inspection.
  [[nodiscard]] double hoverProgress(const QModelIndex& index) const;
  [[nodiscard]] double selectionProgress(const QModelIndex& index) const;
  [[nodiscard]] QPersistentModelIndex hoveredIndex() const { return hovered_; }
  [[nodiscard]] bool isAnimating() const { return timer_.isActive(); }
  // One 16 ms step of the animation (run by the timer).
  void step();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void startAnimation();

  QListWidget* list_;
  // Compared by address only: the list may be half torn down when its viewport's last events arrive.
  const QObject* viewport_;
  QPersistentModelIndex hovered_;
  QHash<QPersistentModelIndex, double> selection_;
  QHash<QPersistentModelIndex, double> hover_;
  QTimer timer_;
};

}  // namespace pellumo::desktop
