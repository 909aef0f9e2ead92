// A horizontal slider with one dot per value (the chat font size slider).
#pragma once

#include <QSlider>

namespace pellumo::desktop {

class TickSlider : public QSlider {
  Q_OBJECT

 public:
  explicit TickSlider(QWidget* parent = nullptr);

  // Centre x of `value` in widget pixels, where its dot sits.
  [[nodiscard]] int valueCentre(int value) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
};

}  // namespace pellumo::desktop
