// Moves coins between the wallet and an outside application, and follows a pending exchange every
// few seconds until it has succeeded or failed.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "desktop/wallet/coin_records.h"

// Declares a modal form that keeps the state of one exchange at a time. The calls that drive it
// are public next to its signals, so it can be filled in, submitted, polled and read without mouse
// or keyboard; the text getters report what the widgets hold at that moment.
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pellumo::desktop {

class CoinOps;
class I18n;

class ExchangeDialog : public QDialog {
  Q_OBJECT

 public:
  ExchangeDialog(CoinOps* coinOps, const I18n& i18n, QWidget* parent = nullptr);

  void loadApps();
  void submit();
  void poll();
  void updateAppTexts();
  void applyResult(int code, const ExchangeInfo& info);
  void setStatus(const QString& text, bool error);

  [[nodiscard]] bool isFormVisible() const;
  [[nodiscard]] bool isPayPasswordVisible() const;
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] QString rangeText() const;
  [[nodiscard]] QString payPasswordText() const;
  [[nodiscard]] QStringList directionTexts() const;
  [[nodiscard]] bool isConfirmEnabled() const;
  void setPollInterval(int ms) { pollTimer_.setInterval(ms); }
  void fill(int appIndex, bool out, const QString& account, const QString& amount, const QString& payPassword);

 signals:
  void walletChanged();

 private:
  CoinOps* coinOps_;
  // Points at the constructor's argument, which must therefore outlive the dialog.
  const I18n* i18n_;
  // Parallel to the drop-down: entry i there is app i here.
  QList<ExchangeApp> apps_;
  QWidget* form_ = nullptr;
  QComboBox* appCombo_ = nullptr;
  QRadioButton* outButton_ = nullptr;
  QRadioButton* inButton_ = nullptr;
  QLabel* accountLabel_ = nullptr;
  QLineEdit* accountEdit_ = nullptr;
  QLineEdit* amountEdit_ = nullptr;
  QLabel* rangeLabel_ = nullptr;
  QLineEdit* payPasswordEdit_ = nullptr;
  QPushButton* confirmButton_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QTimer pollTimer_;
  // Not empty exactly while an exchange is pending; poll asks for this id.
  QString pendingId_;
};

}  // namespace pellumo::desktop
