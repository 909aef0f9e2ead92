// The modal form of every coin operation that needs input: recharge, withdrawal, pay password,
// transfer and red packet. It only checks the input; its owner sends the request and answers with
// accept() or fail().
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

#include "desktop/wallet/coin_form_values.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace pellumo::desktop {

class I18n;

enum class CoinForm : int { Recharge = 0, Withdraw = 1, PayPassword = 2, Transfer = 3, RedPacket = 4 };

// The amount typed in a field (group commas allowed), 0 when it is not 1 to 15 digits.
[[nodiscard]] qint64 parseCoinAmountText(const QString& text);
[[nodiscard]] QLineEdit* makePayPasswordEdit(const QString& placeholder, QWidget* parent);

class CoinFormDialog : public QDialog {
  Q_OBJECT

 public:
  CoinFormDialog(CoinForm kind, const I18n& i18n, const QString& convId, QWidget* parent = nullptr);

  void setHasPayPassword(bool has);
  void setCashProofPicker(std::function<QString()> picker);
  // (user id, display name) of the group's other members.
  void setGroupMembers(const QList<QPair<QString, QString>>& members);
  void setTargetName(const QString& name);
  // Ends a busy period with an error; clearPassword empties and focuses the pay-password field.
  void fail(const QString& text, bool clearPassword);
  void setBusy(bool busy);
  [[nodiscard]] QString shownError() const;
  // The first broken rule's text, or empty when the form is valid.
  [[nodiscard]] QString validate(CoinFormValues& values) const;

  [[nodiscard]] CoinForm kind() const { return kind_; }
  [[nodiscard]] QLineEdit* amountEdit() const { return amountEdit_; }
  [[nodiscard]] QLineEdit* remarkEdit() const { return remarkEdit_; }
  [[nodiscard]] QLineEdit* payPasswordEdit() const { return payPasswordEdit_; }
  [[nodiscard]] QLineEdit* confirmEdit() const { return confirmEdit_; }
  [[nodiscard]] QLineEdit* oldPayPasswordEdit() const { return oldPayPasswordEdit_; }
  [[nodiscard]] QComboBox* typeCombo() const { return typeCombo_; }
  [[nodiscard]] QComboBox* targetCombo() const { return targetCombo_; }
  [[nodiscard]] QSpinBox* countSpin() const { return countSpin_; }
  [[nodiscard]] QPushButton* cashProofButton() const { return cashProofButton_; }
  [[nodiscard]] QPushButton* primaryButton() const { return primaryButton_; }
  [[nodiscard]] QString headerText() const;

  // The file id under which the owner uploaded the picked proof; cleared when another is picked.
  QString proofFileId;

 signals:
  void submitted(const pellumo::desktop::CoinFormValues& values);

 public slots:
  bool submit();
  void pickCashProof();
  void updateTypeFields();

 private:
  [[nodiscard]] bool isGroup() const { return convId_.startsWith(QLatin1StringView("g_")); }
  [[nodiscard]] QString text(const char* key) const;

  CoinForm kind_;
  const I18n* i18n_;
  QString convId_;
  bool hasPayPassword_ = false;
  QLabel* headerLabel_ = nullptr;
  QPushButton* cashProofButton_ = nullptr;
  QString proofPath_;
  std::function<QString()> proofPicker_;
  QLabel* errorLabel_ = nullptr;
  QLineEdit* amountEdit_ = nullptr;
  QLineEdit* remarkEdit_ = nullptr;
  QLineEdit* payPasswordEdit_ = nullptr;
  QLineEdit* confirmEdit_ = nullptr;
  QLineEdit* oldPayPasswordEdit_ = nullptr;
  QSpinBox* countSpin_ = nullptr;
  QComboBox* typeCombo_ = nullptr;
  QComboBox* targetCombo_ = nullptr;
  QLabel* countLabel_ = nullptr;
  QLabel* targetLabel_ = nullptr;
  QPushButton* primaryButton_ = nullptr;
};

}  // namespace pellumo::desktop
