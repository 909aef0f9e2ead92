// A push button whose text wraps at its spaces to the width its layout gives it, as a paragraph
// does: a long line in a narrow pane grows the button downwards, never the pane sideways.
#pragma once

#include <QPushButton>

namespace pellumo::desktop {

class WrappingButton : public QPushButton {
  Q_OBJECT

 public:
  WrappingButton(const QString& text, QWidget* parent);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  [[nodiscard]] QSize frameRoom() const;
  [[nodiscard]] int textFlags() const;
};

}  // namespace pellumo::desktop
