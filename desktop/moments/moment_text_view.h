// A moment's own text: plain, selectable and copied as written, wrapped within the card in the
// page's direction, a word longer than the line broken where it must, never scrolled on its own.
#pragma once

#include <QString>
#include <QTextEdit>

namespace pellumo::desktop {

class MomentTextView : public QTextEdit {
  Q_OBJECT

 public:
  explicit MomentTextView(const QString& text, QWidget* parent = nullptr);

  [[nodiscard]] QString text() const { return text_; }
  // The widest any laid-out line reaches at the present width, in pixels (a measure for tests).
  [[nodiscard]] int widestLine() const;

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void applyDirection();

  QString text_;
  mutable int keptWidth_ = -1;
  mutable int keptHeight_ = 0;
};

}  // namespace pellumo::desktop
