// The greeting of a friend request: one paragraph of bounded length that wraps onto as many lines as
// it needs rather than cut a long greeting, and sends on Enter as a one-line field would.
#pragma once

#include <QPlainTextEdit>
#include <QString>

class QKeyEvent;
class QResizeEvent;

namespace pellumo::desktop {

class GreetingField : public QPlainTextEdit {
  Q_OBJECT

 public:
  GreetingField(int maxLength, QWidget* parent);

  [[nodiscard]] QString text() const;
  void setText(const QString& text);

 signals:
  void returnPressed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void keepWithinBounds();
  void fitHeight();

  int maxLength_ = 0;
};

}  // namespace pellumo::desktop
