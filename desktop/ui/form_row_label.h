// The label of a form row that asks for its text's width on one line, as far as its row reaches. A
// word-wrapping QLabel asks for a fraction of its line, and a form gives a label no more than it
// asks: above its field (a form in a narrow window) or beside it, even a short label then broke
// into a narrow column. This one wraps only where its row is narrower than its text.
#pragma once

#include <QLabel>

namespace pellumo::desktop {

class FormRowLabel : public QLabel {
  Q_OBJECT

 public:
  // `form` is the widget whose layout holds the form directly (its row is that widget's width
  // less the layout's margins); the label is made its child.
  FormRowLabel(const QString& text, QWidget* form);

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace pellumo::desktop
