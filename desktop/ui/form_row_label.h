// The label of a form row that asks for its text's width on one line and wraps only where its row
// is narrower than its text. A word-wrapping QLabel asks for a fraction of its line, and a form
// gives a label no more than it asks, beside its field or above it: even a short label then broke
// into a narrow column. Above its field a form gives it what it asks whatever the row's width,
// so this label keeps its width within the row the form stands in; beside its field, within what
// the row leaves once the form's widest field has its room.
#pragma once

#include <QLabel>

namespace pellumo::desktop {

class FormRowLabel : public QLabel {
  Q_OBJECT

 public:
  // `form` is the widget whose layout holds the form directly (a row is that widget's width less
  // the layout's margins); the label is made its child.
  FormRowLabel(const QString& text, QWidget* form);

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fitRow();
};

}  // namespace pellumo::desktop
