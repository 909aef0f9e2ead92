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

  // `keptWhole`: how many of its first units (a name before the tags that follow it) stay whole
  // where they fit, what follows them giving way first.
  void setFullText(const QString& text, qsizetype keptWhole = 0);
  [[nodiscard]] QString fullText() const { return full_; }
  // The owner gives the tool tip (one that tells more than the text); the label leaves it alone.
  void setOwnToolTip(bool own) { ownToolTip_ = own; }

  // As narrow as an ellipsis: the layout gives it what is left, its text ends where that does.
  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();

  QString full_;
  qsizetype keptWhole_ = 0;
  bool ownToolTip_ = false;
};

}  // namespace pellumo::desktop
