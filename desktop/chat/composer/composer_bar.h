// The thin strip above the composer that names what the next send does (editing a message, replying
// to one) with a cancel button. The edit bar and the reply bar share this look.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace pellumo::desktop {

class I18n;

class ComposerBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kReplyTextWidth = 360;

  ComposerBar(const I18n& i18n, const QString& objectName, QWidget* parent);

  // Reply text: a bounded prefix of it elided to 360 px, that prefix in the tooltip; shown when
  // not empty.
  void showReplyText(const QString& text);
  [[nodiscard]] QLabel* label() const { return label_; }
  [[nodiscard]] QPushButton* cancelButton() const { return cancel_; }

 signals:
  void cancelRequested();

 private:
  QLabel* label_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace pellumo::desktop
