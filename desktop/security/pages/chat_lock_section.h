// The chat-lock block of the security page: whether the account has a chat-lock password, and
// setting, changing, disabling and resetting it.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pellumo::desktop {

class ApiClient;
class CodeResetDialog;
class I18n;

class ChatLockSection : public QWidget {
  Q_OBJECT

 public:
  ChatLockSection(ApiClient& api, const I18n& i18n, QWidget* parent = nullptr);

  void reload();
  void submitPassword(const QString& current, const QString& newPassword, const QString& confirmation);
  void disable(const QString& password, bool confirm);
  void openReset();
  void applyStatus(bool enabled);
  void setMessage(const QString& text, bool error);
  // The contact that receives reset codes; `emailRequired` when codes can only go to an e-mail
  // address and none is bound.
  void setResetTarget(const QString& target, bool emailRequired);

  [[nodiscard]] QString messageText() const;
  [[nodiscard]] bool isCurrentFieldShown() const;
  [[nodiscard]] bool isEnabledState() const { return enabled_; }
  [[nodiscard]] QLineEdit* currentField() const { return current_; }
  [[nodiscard]] QLineEdit* newField() const { return new_; }
  [[nodiscard]] QLineEdit* confirmField() const { return confirm_; }
  [[nodiscard]] QPushButton* setButton() const { return setButton_; }
  [[nodiscard]] QPushButton* disableButton() const { return disableButton_; }
  [[nodiscard]] QPushButton* forgotButton() const { return forgotButton_; }
  [[nodiscard]] CodeResetDialog* resetDialog() const;

  // Asks whether to disable; the message box by default, tests replace it.
  std::function<bool(QWidget* parent, const QString& title, const QString& text)> confirmDisable;

 signals:
  void changed(bool enabled);

 private:
  ApiClient& api_;
  const I18n& i18n_;
  bool enabled_ = false;
  QLabel* status_ = nullptr;
  QLabel* message_ = nullptr;
  QLineEdit* current_ = nullptr;
  QLineEdit* new_ = nullptr;
  QLineEdit* confirm_ = nullptr;
  QPushButton* setButton_ = nullptr;
  QPushButton* disableButton_ = nullptr;
  QPushButton* forgotButton_ = nullptr;
  QString resetTarget_;
  bool emailRequired_ = false;
  QPointer<CodeResetDialog> resetDialog_;
};

}  // namespace pellumo::desktop
