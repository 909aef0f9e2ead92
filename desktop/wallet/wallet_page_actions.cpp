// The wallet page's actions: coin forms, the pay-password reset, exchanges, cash orders and the
// notice of a reviewed cash order.
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>

#include <cmath>

#include "desktop/security/code_reset_dialog.h"
#include "desktop/security/verification_codes.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/time_format.h"
#include "desktop/wallet/cash_orders_dialog.h"
#include "desktop/wallet/coin_form_dialog.h"
#include "desktop/wallet/coin_ops.h"
#include "desktop/wallet/exchange_dialog.h"
#include "desktop/wallet/wallet.h"
#include "desktop/wallet/wallet_page.h"

namespace pellumo::desktop {

// -1 stands for a request that got no usable answer from the network and has its own text; other
// codes go to the shared error table.
QString WalletPage::failureText(int code) const {
  if (code == -1) return i18n_->tr(QStringLiteral("common.network_error"));
  return i18n_->errorText(code);
}

void WalletPage::showNotice(const QString& text) {
  noticeLabel_->setText(text);
  noticeLabel_->show();
}

void WalletPage::reloadWallet() {
  wallet_->loadBalance();
  wallet_->loadLedger(false);
}

// Opens one of the coin forms and handles its submission. A pay-password change is sent straight
// away; a recharge or withdrawal goes through sendOrder, for a recharge possibly after its payment
// proof is uploaded. Failures are shown in the form, which stays open for another try, while
// success puts a notice on the page, reloads the wallet and closes the form.
void WalletPage::openForm(CoinForm kind) {
  if (!coinOps_) return;
  auto* dialog = new CoinFormDialog(kind, *i18n_, QString(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Until the balance has loaded the flag is unknown, and the form is told there is no pay
  // password.
  dialog->setHasPayPassword(wallet_->balanceLoaded() && wallet_->hasPayPassword());
  // Choosing a proof makes sense only when something can upload it, so the picker depends on the
  // uploader being set.
  if (kind == CoinForm::Recharge && cashProofUploader) dialog->setCashProofPicker(cashProofPicker);
  const QLocale locale = localeForLanguage(i18n_->language);
  // The dialog deletes itself on close, but replies can arrive later. The guarded pointer turns
  // null then, where a raw one would dangle.
  QPointer<CoinFormDialog> form(dialog);
  connect(dialog, &CoinFormDialog::submitted, this, [this, kind, form, locale](const CoinFormValues& values) {
    if (!form || !coinOps_) return;
    if (kind == CoinForm::PayPassword) {
      coinOps_->setPayPassword(values.payPassword, values.oldPayPassword, form, [this, form](int code) {
        if (code != 0) return form->fail(failureText(code), code == 5004);
        showNotice(i18n_->tr(QStringLiteral("coin.pay_password_done")));
        reloadWallet();
        form->accept();
      });
      return;
    }
    // Formatted at submission, so the notice can still name the amount after the form is gone.
    const QString amountText = locale.toString(values.amount);
    auto sendOrder = [this, kind, form, values, amountText](const QString& fileId) {
      // Checked again because an upload may have run in between, during which the form can close
      // or the operations can be withdrawn.
      if (!form || !coinOps_) return;
      auto onReply = [this, kind, form, amountText](int code, const CoinBalanceAfter& after) {
        // An unknown outcome may have moved coins: show the wallet as the server has it.
        if (code == -1 || code == 1003) reloadWallet();
        if (code != 0) {
          if (form) form->fail(failureText(code), code == 5004);
          return;
        }
        const bool recharge = kind == CoinForm::Recharge;
        QString key = recharge ? QStringLiteral("coin.recharge_done") : QStringLiteral("coin.withdraw_done");
        // A pending order is announced as submitted, not as done, since the coins have yet to be
        // approved.
        if (after.status == QLatin1StringView("pending"))
          key = recharge ? QStringLiteral("wallet.recharge_submitted") : QStringLiteral("wallet.withdraw_submitted");
        showNotice(i18n_->tr(key, {{QStringLiteral("amount"), amountText}}));
        reloadWallet();
        if (form) form->accept();
      };
      const CashOrderExtras extras{values.greeting, fileId};
      if (kind == CoinForm::Recharge) {
        coinOps_->recharge(values.amount, form, onReply, extras);
      } else {
        coinOps_->withdraw(values.amount, values.payPassword, form, onReply, extras);
      }
    };
    // Three cases send the order with no file id: a withdrawal, a recharge without a proof, and a
    // page without an uploader.
    if (kind != CoinForm::Recharge || values.proofPath.isEmpty() || !cashProofUploader) return sendOrder(QString());
    // A retry after a failed order reuses the proof already uploaded from this form instead of
    // uploading it again.
    if (!form->proofFileId.isEmpty()) return sendOrder(form->proofFileId);
    cashProofUploader(values.proofPath, [this, form, sendOrder](int code, const QString& fileId) {
      if (!form) return;
      // Success without a file id is turned into 1003, the code the balance display uses for a bad
      // reply. Otherwise the order would go out without the proof the user chose.
      if (code == 0 && fileId.isEmpty()) code = 1003;
      if (code != 0) return form->fail(failureText(code), code == 5004);
      form->proofFileId = fileId;
      sendOrder(fileId);
    });
  });
  // open() returns at once, so the handlers above run long after this method has ended and must
  // capture what they need by value.
  dialog->open();
}

// Runs in two steps within one dialog: it first requests a verification code for codeTarget, then
// submits that code with the new password. Both replies check the guarded pointer, since the user
// may close the dialog while a request is running.
void WalletPage::openPayPasswordReset() {
  if (!coinOps_) return;
  auto* dialog = new CodeResetDialog(i18n_->tr(QStringLiteral("coin.forgot_pay_password")), codeTarget, *i18n_, this);
  if (needsEmailBinding) dialog->setNoTargetText(i18n_->tr(QStringLiteral("reset.need_email")));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<CodeResetDialog> reset(dialog);
  connect(dialog, &CodeResetDialog::sendCodeRequested, this, [this, reset] {
    if (!reset || !coinOps_) return;
    sendSceneCode(coinOps_->api(), codeTarget, QStringLiteral("reset_pay_password"), reset,
                  [this, reset](int code, int resendAfterSeconds) {
                    if (!reset) return;
                    if (code == 0) return reset->codeSent(resendAfterSeconds);
                    reset->fail(failureText(code));
                  });
  });
  connect(dialog, &CodeResetDialog::submitted, this, [this, reset](const QString& verifyCode, const QString& password) {
    if (!reset || !coinOps_) return;
    coinOps_->resetPayPassword(verifyCode, password, reset, [this, reset](int code) {
      if (!reset) return;
      if (code != 0) return reset->fail(failureText(code));
      reset->accept();
      showNotice(i18n_->tr(QStringLiteral("coin.pay_password_reset_done")));
      reloadWallet();
    });
  });
  dialog->open();
}

void WalletPage::openExchange() {
  if (!coinOps_) return;
  auto* dialog = new ExchangeDialog(coinOps_, *i18n_, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The exchange dialog makes its own requests; the page just reloads balance and ledger when told
  // the wallet changed.
  connect(dialog, &ExchangeDialog::walletChanged, this, &WalletPage::refresh);
  dialog->open();
}

CashOrdersDialog* WalletPage::cashOrdersDialog() const { return cashOrdersDialog_.data(); }

void WalletPage::openCashOrders() {
  if (!coinOps_) return;
  // A second click reloads the open dialog and brings it forward. Once closed, the dialog is
  // deleted and this pointer becomes null, so the next click builds a new one.
  if (cashOrdersDialog_) {
    cashOrdersDialog_->reload();
    cashOrdersDialog_->raise();
    cashOrdersDialog_->activateWindow();
    return;
  }
  auto* dialog = new CashOrdersDialog(coinOps_, *i18n_, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  cashOrdersDialog_ = dialog;
  dialog->open();
}

// Malformed JSON parses to an empty object, whose status reads as 0, so it is dropped by the
// status check. Only 1 (approved) and 2 (rejected) lead to a notice.
void WalletPage::onCashOrderStatus(const QByteArray& payload) {
  const QJsonObject o = QJsonDocument::fromJson(payload).object();
  const QString kind = o.value(QLatin1StringView("kind")).toString();
  const int status = o.value(QLatin1StringView("status")).toInt(0);
  if (status != 1 && status != 2) return;
  const QJsonValue amountValue = o.value(QLatin1StringView("amount"));
  qint64 amount = 0;
  // The amount may come as a string or a number. A string keeps whole values above 2^53 exact,
  // which a JSON double cannot; one that is not a number gives 0.
  if (amountValue.isString()) {
    amount = amountValue.toString().toLongLong();
  } else if (amountValue.isDouble() && std::isfinite(amountValue.toDouble()) &&
             std::fabs(amountValue.toDouble()) < 9.2e18) {
    // Drops the fraction towards zero, so 12.9 becomes 12. The bound tested above stays below
    // 2^63, because converting a larger double to qint64 is undefined.
    amount = static_cast<qint64>(std::trunc(amountValue.toDouble()));
  }
  // A kind other than "withdraw" uses the recharge wording. For example, a withdrawal with status
  // 2 gives the key notify.withdraw_rejected.
  QString key = kind == QLatin1StringView("withdraw") ? QStringLiteral("notify.withdraw_") : QStringLiteral("notify.recharge_");
  key += status == 1 ? QStringLiteral("approved") : QStringLiteral("rejected");
  QString text = i18n_->tr(key, {{QStringLiteral("amount"), localeForLanguage(i18n_->language).toString(amount)}});
  const QString reason = o.value(QLatin1StringView("reject_reason")).toString();
  if (status == 2 && !reason.isEmpty())
    text += QLatin1Char(' ') + i18n_->tr(QStringLiteral("wallet.reject_reason"), {{QStringLiteral("reason"), reason}});
  showNotice(text);
  reloadWallet();
  if (cashOrdersDialog_) cashOrdersDialog_->reload();
}

}  // namespace pellumo::desktop
