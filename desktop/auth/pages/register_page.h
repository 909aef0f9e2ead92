// The sign-up page: phone number and code, or invite code (with an optional phone number), a
// nickname, a password, an optional avatar and the agreement; then a done view with the new ID.
#pragma once

#include <QString>
#include <QWidget>

#include "desktop/auth/login_info.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace pellumo::desktop {

class AgreementBox;
class I18n;
class RegionButton;
class RegisterFlow;
enum class RegisterField;

class RegisterPage : public QWidget {
  Q_OBJECT

 public:
  // `inviteOnly`: only registration by invite code is offered (the production server).
  RegisterPage(RegisterFlow* flow, const I18n& i18n, QWidget* parent = nullptr, bool inviteOnly = false);

  // A fresh form; replies still in flight are ignored.
  void reset();
  void setInviteMode(bool invite);
  void prefillPhone(const QString& regionCode, const QString& phone);
  void submit();
  void chooseAvatar();
  // Takes the picture as the avatar; false (with the reason shown) when it does not decode.
  bool useAvatarFile(const QString& path);

  // The account of the phone row: "+" and digits, or an e-mail address; empty when the row is
  // empty or, with `bad` set, when what it holds is not an account.
  [[nodiscard]] QString currentAccount(bool* bad = nullptr) const;

  [[nodiscard]] bool isInviteMode() const { return inviteMode_; }
  [[nodiscard]] bool isDoneViewShowing() const;
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] const QString& avatarPath() const { return avatarPath_; }
  [[nodiscard]] RegionButton* regionButton() const { return region_; }
  [[nodiscard]] QLineEdit* phoneField() const { return phone_; }
  [[nodiscard]] QLineEdit* codeField() const { return code_; }
  [[nodiscard]] QLineEdit* inviteField() const { return invite_; }
  [[nodiscard]] QLineEdit* nicknameField() const { return nickname_; }
  [[nodiscard]] QLineEdit* passwordField() const { return password_; }
  [[nodiscard]] AgreementBox* agreementBox() const { return agreement_; }
  [[nodiscard]] QPushButton* codeButton() const { return codeButton_; }
  [[nodiscard]] QPushButton* goLoginLink() const { return goLogin_; }
  [[nodiscard]] QPushButton* backLink() const { return back_; }
  [[nodiscard]] QPushButton* enterButton() const { return enter_; }
  [[nodiscard]] QLabel* bindPhoneNote() const { return bindPhoneNote_; }
  [[nodiscard]] QWidget* phoneRow() const { return phoneRow_; }
  [[nodiscard]] QWidget* codeRow() const { return codeRow_; }
  [[nodiscard]] QLabel* usernameLabel() const { return username_; }

 signals:
  void backRequested();
  void goLoginRequested(const QString& account);
  void finished(const pellumo::desktop::LoginInfo& info, const QString& avatarPath);

 private:
  void buildFormView(QWidget* view);
  void buildDoneView(QWidget* view);
  void onTargetEdited();
  void requestCode();
  void onCodeSent(const QString& target, int resendSeconds);
  void checkPrettyPhone();
  void refreshCodeButton();
  void showFailure(int code, pellumo::desktop::RegisterField field);

  RegisterFlow* flow_;
  const I18n& i18n_;
  bool inviteOnly_;
  bool inviteMode_ = false;
  int prettyPhoneRun_ = 0;
  QString lastTarget_;
  QString avatarPath_;
  LoginInfo registeredInfo_;

  QStackedWidget* stack_;
  QVBoxLayout* form_ = nullptr;
  QPushButton* phoneTab_ = nullptr;
  QPushButton* inviteTab_ = nullptr;
  QWidget* phoneRow_ = nullptr;
  RegionButton* region_ = nullptr;
  QLineEdit* phone_ = nullptr;
  QWidget* codeRow_ = nullptr;
  QLineEdit* code_ = nullptr;
  QPushButton* codeButton_ = nullptr;
  QLineEdit* invite_ = nullptr;
  QLineEdit* nickname_ = nullptr;
  QToolButton* avatar_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLabel* bindPhoneNote_ = nullptr;
  AgreementBox* agreement_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* goLogin_ = nullptr;
  QPushButton* back_ = nullptr;
  QLabel* username_ = nullptr;
  QPushButton* enter_ = nullptr;
  QTimer* resendTimer_;
};

}  // namespace pellumo::desktop
