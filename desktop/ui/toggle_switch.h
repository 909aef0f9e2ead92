// An on/off switch in place of a check box; its text is shown by toggleRow, not painted.
#pragma once

#include <QCheckBox>

namespace pellumo::desktop {

class ToggleSwitch : public QCheckBox {
  Q_OBJECT

 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  [[nodiscard]] bool hitButton(const QPoint& pos) const override;
};

}  // namespace pellumo::desktop
