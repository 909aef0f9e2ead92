// Links a phone number or an e-mail address to the account, or replaces the linked one, with a
// verification code sent to the new target (and the login password when replacing).
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace pellumo::desktop {

class ApiClient;
class I18n;
class RegionButton;

class BindContactDialog : public QDialog {
  Q_OBJECT

 public:
  // kind 0: phone number, else e-mail address; `current` is the linked one of that kind, if any.
  BindContactDialog(ApiClient& api, const I18n& i18n, int kind, const QString& current, QWidget* parent = nullptr);

  void requestCode();
  void submit();
  void refreshCodeButton();

  [[nodiscard]] QString titleText() const;
  [[nodiscard]] QString codeButtonText() const;
  [[nodiscard]] QString errorText() const;
  [[nodiscard]] QString currentText() const;
  [[nodiscard]] bool isPasswordShown() const;
  [[nodiscard]] RegionButton* regionButton() const { return regionButton_; }
  [[nodiscard]] QLineEdit* targetEdit() const { return targetEdit_; }
  [[nodiscard]] QLineEdit* codeEdit() const { return codeEdit_; }
  [[nodiscard]] QLineEdit* passwordEdit() const { return passwordEdit_; }
  [[nodiscard]] QPushButton* codeButton() const { return codeButton_; }
  [[nodiscard]] QPushButton* okButton() const { return okButton_; }

 signals:
  void bound(QString phone, QString email);

 private:
  [[nodiscard]] QString normalizedTarget() const;
  [[nodiscard]] QString errorTextFor(int code) const;
  void setError(const QString& text);

  ApiClient& api_;
  const I18n& i18n_;
  int kind_;
  QString current_;
  QLabel* titleLabel_ = nullptr;
  QLabel* currentLabel_ = nullptr;
  RegionButton* regionButton_ = nullptr;
  QLineEdit* targetEdit_ = nullptr;
  QLineEdit* codeEdit_ = nullptr;
  QPushButton* codeButton_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QTimer* countdown_ = nullptr;
  bool busy_ = false;
};

}  // namespace pellumo::desktop
