// The login window: a frame around a stack of pages (QR login, the account form with its
// two-factor and new-device steps, registration, set password, forgot password), the notice line,
// the bottom links, the legal links and the language button. Successful logins go from the flows
// straight to the controller; the page forwards only the sub-pages' results.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include "desktop/auth/login_draft.h"
#include "desktop/auth/login_info.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace pellumo::desktop {

class AgreementBox;
class ApiClient;
class ForgotPasswordPage;
class I18n;
class LegalLinks;
class PasswordLogin;
class QrCodeView;
class QrLogin;
class RegionButton;
class RegisterFlow;
class RegisterPage;
class SetPasswordPage;

class LoginPage : public QWidget {
  Q_OBJECT

 public:
  // The flows and the REST client belong to the caller. `qr` is required; without `password`
  // there is no account form (and no page reached from it), without `registration` no sign-up,
  // without `api` no set-password and no forgot-password page.
  LoginPage(QrLogin* qr, const I18n& i18n, QWidget* parent = nullptr, PasswordLogin* password = nullptr,
            RegisterFlow* registration = nullptr, ApiClient* api = nullptr);

  // Shown above the pages exactly when not empty (why the user was signed out, for example).
  void setNotice(const QString& text);
  // The account form (true) or the QR page (false); nothing without an account form.
  void showFormPage(bool form);
  // The account form in code (true) or password mode; code mode never against production.
  void showAccountForm(bool code);
  void showRegister();
  void showSetPassword(const LoginInfo& info, const QString& currentPassword);

  [[nodiscard]] bool isFormPage() const;
  [[nodiscard]] bool isSetPasswordPage() const;
  [[nodiscard]] QString noticeText() const;
  [[nodiscard]] QString qrStatusText() const;
  [[nodiscard]] bool isQrRefreshVisible() const;
  [[nodiscard]] QString formMessage() const;

  [[nodiscard]] LoginDraft draft() const;
  void applyDraft(const LoginDraft& draft);

  // Where the legal documents live: the REST server's base URL.
  void setLegalBaseUrl(const QUrl& url);

  // What the window is made of, for the controller's self-pictures and for tests.
  [[nodiscard]] bool isProduction() const { return isProduction_; }
  [[nodiscard]] bool isCodeMode() const { return codeMode_; }
  [[nodiscard]] int currentPageIndex() const;
  [[nodiscard]] int registerIndex() const { return registerIndex_; }
  [[nodiscard]] int setPasswordIndex() const { return setPasswordIndex_; }
  [[nodiscard]] int forgotIndex() const { return forgotIndex_; }
  [[nodiscard]] QrCodeView* qrCodeView() const { return qrView_; }
  [[nodiscard]] QPushButton* qrRefreshButton() const { return qrRefresh_; }
  [[nodiscard]] QPushButton* methodToggle() const { return methodToggle_; }
  [[nodiscard]] QPushButton* signUpLink() const { return signUpLink_; }
  [[nodiscard]] QPushButton* languageButton() const { return languageButton_; }
  [[nodiscard]] LegalLinks* legalLinks() const { return legalLinks_; }
  [[nodiscard]] QLineEdit* accountField() const { return accountField_; }
  [[nodiscard]] QLineEdit* passwordField() const { return passwordField_; }
  [[nodiscard]] RegionButton* regionButton() const { return regionButton_; }
  [[nodiscard]] QLineEdit* phoneField() const { return phoneField_; }
  [[nodiscard]] QLineEdit* codeField() const { return codeField_; }
  [[nodiscard]] QLineEdit* stepField() const { return stepField_; }
  [[nodiscard]] AgreementBox* agreementBox() const { return agreementBox_; }
  [[nodiscard]] QPushButton* submitButton() const { return submitButton_; }
  [[nodiscard]] QPushButton* getCodeButton() const { return getCodeButton_; }
  [[nodiscard]] QPushButton* deviceCodeButton() const { return deviceCodeButton_; }
  [[nodiscard]] QPushButton* formSignUpLink() const { return formSignUpLink_; }
  [[nodiscard]] QPushButton* modeToggle() const { return modeToggle_; }
  [[nodiscard]] QPushButton* forgotLink() const { return forgotLink_; }
  [[nodiscard]] QLabel* formDescription() const { return formDescription_; }
  [[nodiscard]] QLabel* formTitle() const { return formTitle_; }
  [[nodiscard]] RegisterPage* registerPage() const { return registerPage_; }
  [[nodiscard]] SetPasswordPage* setPasswordPage() const { return setPasswordPage_; }
  [[nodiscard]] ForgotPasswordPage* forgotPasswordPage() const { return forgotPage_; }

 signals:
  void registered(const pellumo::desktop::LoginInfo& info, const QString& avatarPath);
  void passwordSet(const pellumo::desktop::LoginInfo& info);
  void setPasswordLogout();
  void languageChosen(const QString& lang);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildQrPage();
  QWidget* buildAccountForm();
  void setPage(int index);
  void showQrState();
  void openRegister();

  // The account form.
  void setCodeMode(bool code);
  void updateFormTexts();
  void updateDeviceVerifyText();
  void submitForm();
  void requestLoginCode();
  void updateResendButton();
  void updatePasswordLock();
  void onPasswordLocked(const QString& account);
  void onLoginFailed(int code);
  void onLoginCodeSent(const QString& target, int resendSeconds);
  void onDeviceCodeSent();
  void onForgotFinished(const QString& account);
  void setFormMessage(const QString& text, bool error);
  [[nodiscard]] QString phoneTarget() const;

  // The language button and its menu.
  void placeLanguageButton();
  void showLanguageMenu();

  QrLogin* qr_;
  PasswordLogin* password_;
  RegisterFlow* registration_;
  const I18n* i18n_;
  bool isProduction_ = false;
  int registerIndex_ = -1;
  int setPasswordIndex_ = -1;
  int forgotIndex_ = -1;
  bool registerFromForm_ = false;

  QLabel* notice_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QLabel* qrTitle_ = nullptr;
  QrCodeView* qrView_ = nullptr;
  QLabel* qrStatus_ = nullptr;
  QPushButton* qrRefresh_ = nullptr;
  QPushButton* methodToggle_ = nullptr;
  QPushButton* signUpLink_ = nullptr;
  LegalLinks* legalLinks_ = nullptr;
  QPushButton* languageButton_ = nullptr;
  RegisterPage* registerPage_ = nullptr;
  SetPasswordPage* setPasswordPage_ = nullptr;
  ForgotPasswordPage* forgotPage_ = nullptr;

  QLabel* formTitle_ = nullptr;
  QLabel* formDescription_ = nullptr;
  QLineEdit* accountField_ = nullptr;
  QLineEdit* passwordField_ = nullptr;
  QWidget* phoneRow_ = nullptr;
  RegionButton* regionButton_ = nullptr;
  QLineEdit* phoneField_ = nullptr;
  QWidget* codeRow_ = nullptr;
  QLineEdit* codeField_ = nullptr;
  QPushButton* getCodeButton_ = nullptr;
  QLineEdit* stepField_ = nullptr;
  QPushButton* deviceCodeButton_ = nullptr;
  AgreementBox* agreementBox_ = nullptr;
  QPushButton* submitButton_ = nullptr;
  QLabel* formMessage_ = nullptr;
  QPushButton* formSignUpLink_ = nullptr;
  QPushButton* modeToggle_ = nullptr;
  QPushButton* forgotLink_ = nullptr;
  bool codeMode_ = false;
  QTimer* lockTimer_ = nullptr;
  QTimer* resendTimer_ = nullptr;
};

}  // namespace pellumo::desktop
