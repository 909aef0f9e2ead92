/*
 * Runs an exchange from form to final result. The form stays hidden until loadApps has brought at
 * least one app; submit checks the input and sends it, and applyResult handles the reply. A
 * pending reply stores its id in pendingId_ and starts the timer, whose poll asks again until a
 * final status arrives and then hands it to applyResult too. While pendingId_ is set, submit does
 * nothing.
 */
#include "desktop/wallet/exchange_dialog.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>

#include "desktop/ui/i18n.h"
#include "desktop/ui/time_format.h"
#include "desktop/wallet/coin_form_dialog.h"
#include "desktop/wallet/coin_ops.h"
#include "desktop/wallet/coin_readers.h"

namespace pellumo::desktop {

ExchangeDialog::ExchangeDialog(CoinOps* coinOps, const I18n& i18n, QWidget* parent)
    : QDialog(parent), coinOps_(coinOps), i18n_(&i18n) {
  setObjectName(QStringLiteral("coinForm"));
  setModal(true);
  setMinimumWidth(380);
  setWindowTitle(i18n.tr(QStringLiteral("exchange.title")));
  auto* title = new QLabel(windowTitle(), this);
  title->setObjectName(QStringLiteral("contactName"));

  form_ = new QWidget(this);
  appCombo_ = new QComboBox(form_);
  outButton_ = new QRadioButton(form_);
  // Checked before the signals are connected, so updateAppTexts does not run while later widgets
  // are still missing.
  outButton_->setChecked(true);
  inButton_ = new QRadioButton(form_);
  auto* group = new QButtonGroup(this);
  group->addButton(outButton_);
  group->addButton(inButton_);
  accountLabel_ = new QLabel(form_);
  accountLabel_->setObjectName(QStringLiteral("contactSub"));
  // Plain text, because the label includes the app's name from the reply, and markup in it must
  // show as typed.
  accountLabel_->setTextFormat(Qt::PlainText);
  accountEdit_ = new QLineEdit(form_);
  amountEdit_ = new QLineEdit(form_);
  amountEdit_->setPlaceholderText(i18n.tr(QStringLiteral("exchange.amount")));
  // Limits typing to digits and commas, 20 characters at most. Whether the amount is within the
  // app's range is left to submit.
  amountEdit_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,]{0,20}")), amountEdit_));
  rangeLabel_ = new QLabel(form_);
  rangeLabel_->setObjectName(QStringLiteral("contactSub"));
  payPasswordEdit_ = makePayPasswordEdit(i18n.tr(QStringLiteral("coin.pay_password")), form_);
  auto* note = new QLabel(i18n.tr(QStringLiteral("exchange.note")), form_);
  note->setObjectName(QStringLiteral("contactSub"));
  note->setWordWrap(true);
  confirmButton_ = new QPushButton(i18n.tr(QStringLiteral("exchange.confirm")), form_);
  confirmButton_->setObjectName(QStringLiteral("primaryButton"));
  auto* chooseApp = new QLabel(i18n.tr(QStringLiteral("exchange.choose_app")), form_);
  chooseApp->setObjectName(QStringLiteral("contactSub"));
  statusLabel_ = new QLabel(this);
  statusLabel_->setWordWrap(true);
  statusLabel_->setTextFormat(Qt::PlainText);
  statusLabel_->hide();

  auto* directions = new QVBoxLayout();
  directions->setSpacing(4);
  directions->addWidget(outButton_);
  directions->addWidget(inButton_);
  auto* formLayout = new QVBoxLayout(form_);
  formLayout->setContentsMargins(0, 0, 0, 0);
  formLayout->setSpacing(8);
  formLayout->addWidget(chooseApp);
  formLayout->addWidget(appCombo_);
  formLayout->addLayout(directions);
  formLayout->addWidget(accountLabel_);
  formLayout->addWidget(accountEdit_);
  formLayout->addWidget(amountEdit_);
  formLayout->addWidget(rangeLabel_);
  formLayout->addWidget(payPasswordEdit_);
  formLayout->addWidget(note);
  formLayout->addSpacing(8);
  formLayout->addWidget(confirmButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(8);
  layout->addWidget(title);
  layout->addWidget(form_);
  layout->addWidget(statusLabel_);
  layout->addStretch(1);
  form_->hide();

  // Single shot, so the next wait starts only once a reply is in and two polls never overlap
  // through the timer.
  pollTimer_.setSingleShot(true);
  pollTimer_.setInterval(5000);
  connect(appCombo_, &QComboBox::currentIndexChanged, this, &ExchangeDialog::updateAppTexts);
  // One button is enough: the two exclude each other, so choosing either one toggles this one.
  connect(outButton_, &QRadioButton::toggled, this, &ExchangeDialog::updateAppTexts);
  connect(confirmButton_, &QPushButton::clicked, this, &ExchangeDialog::submit);
  connect(&pollTimer_, &QTimer::timeout, this, &ExchangeDialog::poll);
  loadApps();
}

void ExchangeDialog::loadApps() {
  if (!coinOps_) return;
  coinOps_->loadExchangeApps(this, [this](int code, const QList<ExchangeApp>& apps) {
    if (code == -1) return setStatus(i18n_->tr(QStringLiteral("common.network_error")), true);
    if (code != 0) return setStatus(i18n_->errorText(code), true);
    // Kept in the order of the drop-down's entries, since updateAppTexts and submit use the
    // current index to look up the app here.
    apps_ = apps;
    if (apps_.isEmpty()) return setStatus(i18n_->tr(QStringLiteral("exchange.empty")), false);
    // The first entry added to an empty drop-down becomes current and would signal at once. The
    // texts are filled in once, after the loop.
    appCombo_->blockSignals(true);
    for (const ExchangeApp& app : std::as_const(apps_)) appCombo_->addItem(app.name, app.appId);
    appCombo_->blockSignals(false);
    form_->show();
    updateAppTexts();
  });
}

void ExchangeDialog::updateAppTexts() {
  const int i = appCombo_->currentIndex();
  // An empty drop-down has index -1.
  if (i < 0 || i >= apps_.size()) return;
  const ExchangeApp& app = apps_.at(i);
  const QLocale locale = localeForLanguage(i18n_->language);
  const QHash<QString, QString> args{{QStringLiteral("app"), app.name}};
  outButton_->setText(i18n_->tr(QStringLiteral("exchange.out"), args));
  inButton_->setText(i18n_->tr(QStringLiteral("exchange.in"), args));
  accountLabel_->setText(i18n_->tr(QStringLiteral("exchange.account"), args));
  accountEdit_->setPlaceholderText(i18n_->tr(QStringLiteral("exchange.account_hint"), args));
  // The limits are written in the interface language's number format. submit shows this same line
  // as its error for an amount outside them.
  rangeLabel_->setText(i18n_->tr(QStringLiteral("exchange.range"),
                                 {{QStringLiteral("min"), locale.toString(app.min)}, {QStringLiteral("max"), locale.toString(app.max)}}));
  // Only coins leaving the wallet need the pay password; submit checks it under the same
  // condition.
  payPasswordEdit_->setVisible(outButton_->isChecked());
}

void ExchangeDialog::submit() {
  const int i = appCombo_->currentIndex();
  // An exchange still pending blocks a new one here, whatever the button's state.
  if (i < 0 || i >= apps_.size() || !pendingId_.isEmpty() || !coinOps_) return;
  const ExchangeApp app = apps_.at(i);
  const bool out = outButton_->isChecked();
  const qint64 amount = parseCoinAmountText(amountEdit_->text());
  if (!isExternalAccount(accountEdit_->text()))
    return setStatus(i18n_->tr(QStringLiteral("exchange.account_hint"), {{QStringLiteral("app"), app.name}}), true);
  // Both limits are allowed: with 100 to 5000, the amounts 99 and 5001 are refused. An app left at
  // the default limits of 1 and 0 accepts no amount.
  if (amount < app.min || amount > app.max) return setStatus(rangeLabel_->text(), true);
  if (out && !isPayPassword(payPasswordEdit_->text())) return setStatus(i18n_->errorText(1001), true);
  // Disabled until applyResult runs, so a second click cannot send the exchange twice.
  confirmButton_->setEnabled(false);
  statusLabel_->hide();
  coinOps_->exchange(app.appId, out ? QStringLiteral("out") : QStringLiteral("in"), amount, accountEdit_->text(),
                     payPasswordEdit_->text(), this,
                     [this](int code, const ExchangeInfo& info) { applyResult(code, info); });
}

// Takes the reply to submit as well as the final status found by poll, which passes code 0. Each
// path must leave the button and pendingId_ in agreement: disabled with an id while pending,
// enabled without one otherwise.
void ExchangeDialog::applyResult(int code, const ExchangeInfo& info) {
  if (code != 0) {
    confirmButton_->setEnabled(true);
    pendingId_.clear();
    // An unknown outcome may have moved coins: the wallet shows whether it did.
    if (code == -1 || code == 1003) emit walletChanged();
    if (code == -1) return setStatus(i18n_->tr(QStringLiteral("common.network_error")), true);
    setStatus(i18n_->errorText(code), true);
    // Only this code empties the password field and moves the focus there; after other errors the
    // input stays for another try.
    if (code != 5004) return;
    payPasswordEdit_->clear();
    payPasswordEdit_->setFocus(Qt::OtherFocusReason);
    return;
  }
  // Emitted for a pending exchange as well, so one that settles later signals twice: when it is
  // accepted and when it ends.
  emit walletChanged();
  if (info.status == QLatin1StringView("pending")) {
    pendingId_ = info.exchangeId;
    confirmButton_->setEnabled(false);
    setStatus(i18n_->tr(QStringLiteral("exchange.pending")), false);
    pollTimer_.start();
    return;
  }
  pendingId_.clear();
  confirmButton_->setEnabled(true);
  payPasswordEdit_->clear();
  // Any status besides "pending" and "succeeded" is shown as a failure with the reply's reason.
  if (info.status == QLatin1StringView("succeeded")) return setStatus(i18n_->tr(QStringLiteral("exchange.succeeded")), false);
  setStatus(i18n_->tr(QStringLiteral("exchange.failed"), {{QStringLiteral("reason"), info.failReason}}), true);
}

void ExchangeDialog::poll() {
  if (pendingId_.isEmpty() || !coinOps_) return;
  coinOps_->exchangeInfo(pendingId_, this, [this](int code, const ExchangeInfo& info) {
    // A failed request says nothing about the exchange itself, so it counts as still pending and
    // the timer starts again.
    if (code != 0 || info.status == QLatin1StringView("pending")) {
      pollTimer_.start();
      return;
    }
    applyResult(0, info);
  });
}

void ExchangeDialog::setStatus(const QString& text, bool error) {
  statusLabel_->setObjectName(error ? QStringLiteral("errorText") : QStringLiteral("contactSub"));
  // The style sheet picks its rule by object name, and a new name alone does not restyle a widget
  // already polished. Without these two calls an error could keep the colour of a plain note.
  statusLabel_->style()->unpolish(statusLabel_);
  statusLabel_->style()->polish(statusLabel_);
  statusLabel_->setText(text);
  statusLabel_->setVisible(!text.isEmpty());
  // A line that wraps after the dialog opened needs it taller.
  if (isVisible() && layout() != nullptr && layout()->hasHeightForWidth()) {
    // The layout must take in the new text before its height is measured. The dialog only grows:
    // at 390 high with 420 needed it becomes 420, and a shorter text later leaves it there.
    layout()->activate();
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > height()) resize(width(), needed);
  }
}

// isHidden tells whether the widget itself was hidden, whereas isVisible would also be false
// whenever the dialog is not on screen.
bool ExchangeDialog::isFormVisible() const { return !form_->isHidden(); }
bool ExchangeDialog::isPayPasswordVisible() const { return !payPasswordEdit_->isHidden(); }
QString ExchangeDialog::statusText() const { return statusLabel_->isHidden() ? QString() : statusLabel_->text(); }
QString ExchangeDialog::rangeText() const { return rangeLabel_->text(); }
QString ExchangeDialog::payPasswordText() const { return payPasswordEdit_->text(); }
QStringList ExchangeDialog::directionTexts() const { return {outButton_->text(), inButton_->text()}; }
bool ExchangeDialog::isConfirmEnabled() const { return confirmButton_->isEnabled(); }

void ExchangeDialog::fill(int appIndex, bool out, const QString& account, const QString& amount,
                          const QString& payPassword) {
  // A changed index or direction runs updateAppTexts through the signals, so labels and password
  // field follow as they do for a user's choice.
  appCombo_->setCurrentIndex(appIndex);
  (out ? outButton_ : inButton_)->setChecked(true);
  accountEdit_->setText(account);
  amountEdit_->setText(amount);
  payPasswordEdit_->setText(payPassword);
}

}  // namespace pellumo::desktop
