// A one-line label that ends its text in "…" where its room is too narrow, and tells the whole
// text in its tool tip: a card's tag line or preview, which must not cut a word at its edge. Of a
// text from outside it keeps a bounded prefix (previewLine), "…" at its end when cut.
#pragma once

#include <QLabel>
#include <QString>

namespace pellumo::desktop {

class ElidingLabel : public QLabel {
  Q_OBJECT
  // What the label stands for, for whoever reads the shown text ("…" at its end).
  Q_PROPERTY(QString fullText READ fullText)

 public:
  explicit ElidingLabel(QWidget* parent = nullptr);

  void setFullText(const QString& text);
  [[nodiscard]] QString fullText() const { return full_; }

  // As narrow as an ellipsis: the layout gives it what is left, its text ends where that does.
  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();

  QString full_;
};

}  // namespace pellumo::desktop
