// The wallet section of the Me area: balance card, actions, notices and the paged ledger. It only
// starts the wallet's loads and redraws on every `Wallet::changed`.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "desktop/wallet/ledger_records.h"

class QLabel;
class QPushButton;

namespace pellumo::desktop {

class ActionRowList;
class CashOrdersDialog;
class CoinOps;
class I18n;
class Wallet;
enum class CoinForm : int;

class WalletPage : public QWidget {
  Q_OBJECT

 public:
  WalletPage(Wallet* wallet, const I18n& i18n, QWidget* parent = nullptr);

  // Balance, then the first ledger page.
  void refresh();
  // Null hides the actions.
  void setCoinOps(CoinOps* ops);
  void render();

  void openForm(CoinForm kind);
  void openPayPasswordReset();
  void openExchange();
  void openCashOrders();
  void onCashOrderStatus(const QByteArray& payload);

  [[nodiscard]] QString noticeText() const;
  [[nodiscard]] QString amountText() const;
  [[nodiscard]] QString frozenText() const;
  [[nodiscard]] QString balanceStatusText() const;
  [[nodiscard]] QString ledgerStatusText() const;
  [[nodiscard]] bool isMoreVisible() const;
  [[nodiscard]] bool areActionsVisible() const;
  [[nodiscard]] QString payPasswordButtonText() const;
  [[nodiscard]] bool isForgotVisible() const;
  // Every ledger row's text, as a reader of the whole ledger hears it.
  [[nodiscard]] QStringList rowTexts() const;
  // The ledger's rows, painted by one view however many there are.
  [[nodiscard]] ActionRowList* ledgerList() const { return ledgerList_; }
  // Times the rows were taken anew from the wallet; a redraw that keeps the ledger takes none.
  [[nodiscard]] int ledgerResets() const { return ledgerResets_; }
  [[nodiscard]] CashOrdersDialog* cashOrdersDialog() const;

  // Written by the Me area: where verification codes go, and whether an e-mail must be bound first.
  QString codeTarget;
  bool needsEmailBinding = false;
  // Written by the controller: chooses a payment proof (empty when cancelled), and uploads one.
  std::function<QString()> cashProofPicker;
  std::function<void(const QString& path, std::function<void(int code, const QString& fileId)> done)> cashProofUploader;

 private:
  class LedgerRows;

  [[nodiscard]] bool isDark() const;
  void showNotice(const QString& text);
  void reloadWallet();
  [[nodiscard]] QString failureText(int code) const;

  Wallet* wallet_;
  const I18n* i18n_;
  QLabel* amountLabel_ = nullptr;
  QLabel* frozenLabel_ = nullptr;
  QLabel* balanceStatusLabel_ = nullptr;
  QPushButton* balanceRetryButton_ = nullptr;
  LedgerRows* ledgerRows_ = nullptr;
  ActionRowList* ledgerList_ = nullptr;
  QLabel* ledgerStatusLabel_ = nullptr;
  QPushButton* ledgerRetryButton_ = nullptr;
  QPushButton* moreButton_ = nullptr;
  CoinOps* coinOps_ = nullptr;
  QWidget* actionsBox_ = nullptr;
  QPushButton* payPasswordButton_ = nullptr;
  QPushButton* forgotButton_ = nullptr;
  QLabel* noticeLabel_ = nullptr;
  QPointer<CashOrdersDialog> cashOrdersDialog_;
  int ledgerResets_ = 0;
};

}  // namespace pellumo::desktop
