// Sets a new six-digit passcode with a verification code sent to the account's contact. It makes no
// request itself: the opener answers `sendCodeRequested` and `submitted` with `codeSent` or `fail`.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include "desktop/security/code_cooldowns.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pellumo::desktop {

class I18n;

class CodeResetDialog : public QDialog {
  Q_OBJECT

 public:
  CodeResetDialog(const QString& title, const QString& target, const I18n& i18n, QWidget* parent = nullptr);

  // Stands in for the no-target text; nothing happens when there is a target.
  void setNoTargetText(const QString& text);
  void fail(const QString& message);
  void codeSent(int resendAfterSeconds);

  [[nodiscard]] QString targetText() const;
  [[nodiscard]] QString sendButtonText() const;
  [[nodiscard]] QString errorText() const;
  [[nodiscard]] QLineEdit* codeEdit() const { return codeEdit_; }
  [[nodiscard]] QLineEdit* passwordEdit() const { return passwordEdit_; }
  [[nodiscard]] QLineEdit* confirmEdit() const { return confirmEdit_; }
  [[nodiscard]] QPushButton* sendButton() const { return sendButton_; }
  [[nodiscard]] QPushButton* submitButton() const { return submitButton_; }

 signals:
  void sendCodeRequested();
  void submitted(const QString& verifyCode, const QString& password);

 public slots:
  void onSendClicked();
  void onSubmitClicked();
  void refreshCountdown();

 private:
  void showError(const QString& message);

  const I18n& i18n_;
  QLineEdit* codeEdit_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QLineEdit* confirmEdit_ = nullptr;
  QPushButton* sendButton_ = nullptr;
  QPushButton* submitButton_ = nullptr;
  QLabel* targetLabel_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QTimer countdown_;
  QString target_;
  CodeCooldowns cooldowns_;
};

}  // namespace pellumo::desktop
