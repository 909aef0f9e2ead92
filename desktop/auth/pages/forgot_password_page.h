// The page on which a user who forgot the password has a code sent to the account's phone or
// e-mail address and sets a new password.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace pellumo::desktop {

class I18n;
class PasswordReset;
enum class ResetField;

class ForgotPasswordPage : public QWidget {
  Q_OBJECT

 public:
  // `emailOnly`: against the production server only e-mail addresses may reset a password.
  ForgotPasswordPage(PasswordReset* reset, const I18n& i18n, QWidget* parent = nullptr, bool emailOnly = false);

  // A new attempt, prefilled from the login form's account when it looks like a target.
  void begin(const QString& account);
  void setEmailMode(bool email);
  void requestCode();
  void submit();

  [[nodiscard]] bool isEmailMode() const { return emailMode_; }
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] QLineEdit* targetField() const { return target_; }
  [[nodiscard]] QLineEdit* codeField() const { return code_; }
  [[nodiscard]] QLineEdit* newPasswordField() const { return newPassword_; }
  [[nodiscard]] QLineEdit* confirmationField() const { return confirmation_; }
  [[nodiscard]] QPushButton* codeButton() const { return codeButton_; }
  [[nodiscard]] QPushButton* modeToggle() const { return modeToggle_; }
  [[nodiscard]] QPushButton* backButton() const { return back_; }

 signals:
  void backRequested();
  void finished(const QString& account);

 private:
  // False (after showing why) when only e-mail addresses count and the target is none.
  bool passesEmailOnly();
  void onCodeSent(const QString& target, int resendSeconds);
  void showFailure(int code, pellumo::desktop::ResetField field);
  void refreshCodeButton();

  PasswordReset* reset_;
  const I18n& i18n_;
  bool emailOnly_;
  bool emailMode_ = false;
  QLineEdit* target_;
  QLineEdit* code_;
  QPushButton* codeButton_;
  QLineEdit* newPassword_;
  QLineEdit* confirmation_;
  QLabel* status_;
  QPushButton* modeToggle_;
  QPushButton* back_;
  QTimer* countdown_;
};

}  // namespace pellumo::desktop
