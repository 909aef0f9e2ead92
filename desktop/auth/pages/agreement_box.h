// The check box that accepts the user agreement and privacy policy: its long text wraps inside a
// fixed width, and a click anywhere on it toggles it.
#pragma once

#include <QCheckBox>
#include <QString>

class QLabel;

namespace pellumo::desktop {

class AgreementBox : public QCheckBox {
 public:
  AgreementBox(const QString& text, int width, QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;
  [[nodiscard]] bool hitButton(const QPoint& pos) const override;

 private:
  int width_;
  QLabel* label_;
};

}  // namespace pellumo::desktop
