// A tall button with a line icon above a short text, as used in the chat's selection bar.
#pragma once

#include <QPushButton>

namespace pellumo::desktop {

class IconTextButton : public QPushButton {
  Q_OBJECT

 public:
  IconTextButton(const QString& text, int iconId, QWidget* parent);

  [[nodiscard]] QSize sizeHint() const override { return {67, 48}; }
  [[nodiscard]] int iconId() const { return iconId_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int iconId_;
};

}  // namespace pellumo::desktop
