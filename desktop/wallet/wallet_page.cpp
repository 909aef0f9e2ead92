/*
 * Shows a wallet's balance and its ledger, and hosts the buttons that start coin operations. The
 * constructor builds the widgets once. After that, clicks and refresh() only ask the Wallet to
 * load, and results come back through Wallet::changed to render(), which reads the wallet afresh.
 * Balance and ledger have separate load states, each with its own status label and retry button,
 * so one can fail while the other shows data. The ledger rows are a model over the wallet's own
 * entry list, and the action buttons stay hidden until setCoinOps() is given a non-null pointer.
 */
#include "desktop/wallet/wallet_page.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "desktop/ui/action_row_list.h"
#include "desktop/ui/flow_layout.h"
#include "desktop/wallet/cash_orders_dialog.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/narrow_margins.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/shared_list_model.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/ui/time_format.h"
#include "desktop/ui/wrapping_button.h"
#include "desktop/wallet/coin_form_dialog.h"
#include "desktop/wallet/wallet.h"

namespace pellumo::desktop {
namespace {

// The error is stored as a plain number and cast back to WalletError here. Just the ServerCode
// case reads state.code; the other cases have a fixed text. None, or a number outside the enum,
// falls through to an empty string.
QString loadStateText(const WalletLoadState& state, const I18n& i18n) {
  switch (WalletError(state.error)) {
    case WalletError::Network: return i18n.tr(QStringLiteral("common.network_error"));
    case WalletError::Unavailable: return i18n.tr(QStringLiteral("wallet.unavailable"));
    case WalletError::BadReply: return i18n.errorText(1003);
    case WalletError::ServerCode: return i18n.errorText(state.code);
    case WalletError::None: break;
  }
  return QString();
}

// An error wins over busy, so a state carrying both shows the error text and keeps its retry
// button. Hiding the label leaves its old text in place, which is why the status getters below
// test isHidden() before they return text.
void showLoadState(const WalletLoadState& state, QLabel* label, QPushButton* retry, const I18n& i18n) {
  if (state.error != 0) {
    label->setText(loadStateText(state, i18n));
    label->show();
  } else if (state.busy) {
    label->setText(i18n.tr(QStringLiteral("common.loading")));
    label->show();
  } else {
    label->hide();
  }
  retry->setVisible(state.error != 0);
}

// Plain text format stops Qt from guessing at rich text, so a string that contains markup is shown
// literally. The object name is what a style sheet can select on; passing null leaves the label
// unnamed.
QLabel* plainLabel(const QString& text, const char* objectName, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  if (objectName) label->setObjectName(QLatin1String(objectName));
  return label;
}

// Below this width the page and its card keep less margin and more room for the buttons.
constexpr int kNarrowWidth = 560;
constexpr int kNarrowPageMargin = 12;
constexpr int kNarrowCardMargin = 16;

}  // namespace

// The wallet's entries as rows, read as the view paints them: a ledger of any length costs the
// rows in view.
class WalletPage::LedgerRows : public SharedListModel<LedgerEntry> {
 public:
  // remember() runs in this body, after page_ is bound: inside the base constructor a call to
  // heldRows() could not yet reach the override below.
  LedgerRows(const WalletPage& page, QObject* parent) : SharedListModel(parent), page_(page) { remember(); }

  QVariant data(const QModelIndex& index, int role) const override {
    // An index with no row behind it yields null and is answered with an empty QVariant.
    const LedgerEntry* entry = rowAt(index);
    if (entry == nullptr) return {};
    switch (role) {
      case Qt::DisplayRole: return typeText(*entry);
      case ActionRowList::kSecondLineRole: return details(*entry).join(QStringLiteral(" · "));
      case ActionRowList::kThirdLineRole: return formatListTime(entry->createdMs, *page_.i18n_);
      case ActionRowList::kFigureRole: return amountText(*entry);
      case ActionRowList::kFigureColourRole:
        // Just credits get a colour; zero and negative amounts return an empty QVariant. The theme
        // is asked on each read, so no colour is stored that a theme switch would leave stale.
        return entry->delta > 0 ? QVariant(themeColor(page_.isDark()).success) : QVariant();
      // Joins the same pieces as the painted roles, one per line: type, name and remark when
      // present, time, amount. That makes three to five lines, and rowTexts() returns exactly this
      // string.
      case Qt::AccessibleTextRole: {
        QStringList lines{typeText(*entry)};
        lines.append(details(*entry));
        lines.append(formatListTime(entry->createdMs, *page_.i18n_));
        lines.append(amountText(*entry));
        return lines.join(QLatin1Char('\n'));
      }
      default: return {};
    }
  }

 private:
  // Hands out a pointer to the wallet's own list, not a copy, so rows always reflect what the
  // wallet holds at that moment.
  const QList<LedgerEntry>* heldRows() const override { return page_.wallet_ ? &page_.wallet_->entries() : nullptr; }

  [[nodiscard]] QString typeText(const LedgerEntry& entry) const { return page_.i18n_->tr(ledgerEntryTypeKey(entry.type)); }

  // Empty fields are skipped rather than added, so the joined second line has no dangling
  // separator: a remark without a name shows just the remark.
  static QStringList details(const LedgerEntry& entry) {
    QStringList parts;
    if (!entry.counterpartyName.isEmpty()) parts.append(entry.counterpartyName);
    if (!entry.remark.isEmpty()) parts.append(entry.remark);
    return parts;
  }

  // Only a positive amount needs its sign added; a negative one gets its minus from the locale,
  // and zero has none. With a locale that groups by commas, 1500 becomes "+1,500".
  [[nodiscard]] QString amountText(const LedgerEntry& entry) const {
    const QLocale locale = localeForLanguage(page_.i18n_->language);
    return (entry.delta > 0 ? QStringLiteral("+") : QString()) + locale.toString(entry.delta);
  }

  const WalletPage& page_;
};

// The wallet must be non-null, because the constructor connects to it and its closing render()
// reads it. The translations object is kept by address and must outlive the page. Captions set
// here are translated once; render() later rewrites just the texts that depend on wallet state.
WalletPage::WalletPage(Wallet* wallet, const I18n& i18n, QWidget* parent)
    : QWidget(parent), wallet_(wallet), i18n_(&i18n) {
  setObjectName(QStringLiteral("walletPage"));
  auto* card = new QWidget(this);
  card->setObjectName(QStringLiteral("walletCard"));
  // Asks Qt to paint a style-sheet background for the card, which is a bare QWidget.
  card->setAttribute(Qt::WA_StyledBackground);
  auto* caption = plainLabel(i18n.tr(QStringLiteral("wallet.balance")), "walletCaption", card);
  amountLabel_ = plainLabel(QString(), "walletAmount", card);
  frozenLabel_ = plainLabel(QString(), "walletCaption", card);
  auto* note = plainLabel(i18n.tr(QStringLiteral("wallet.disclaimer")), "walletCaption", card);
  note->setWordWrap(true);
  balanceStatusLabel_ = plainLabel(QString(), "walletCaption", card);
  balanceStatusLabel_->setWordWrap(true);
  balanceRetryButton_ = new QPushButton(i18n.tr(QStringLiteral("common.retry")), card);
  actionsBox_ = new QWidget(card);
  // The actions wrap onto more lines as the card narrows; a caption longer than the card wraps
  // within its button.
  QPushButton* recharge = new WrappingButton(i18n.tr(QStringLiteral("wallet.recharge")), actionsBox_);
  QPushButton* withdraw = new WrappingButton(i18n.tr(QStringLiteral("wallet.withdraw")), actionsBox_);
  QPushButton* exchange = new WrappingButton(i18n.tr(QStringLiteral("wallet.exchange")), actionsBox_);
  payPasswordButton_ = new WrappingButton(i18n.tr(QStringLiteral("coin.set_pay_password")), actionsBox_);
  forgotButton_ = new WrappingButton(i18n.tr(QStringLiteral("coin.forgot_pay_password")), actionsBox_);
  // Offered once render() sees a loaded balance whose wallet has a pay password.
  forgotButton_->hide();
  for (QPushButton* button : {recharge, withdraw, exchange, payPasswordButton_, forgotButton_})
    button->setObjectName(QStringLiteral("walletAction"));
  QPushButton* cashOrders = new WrappingButton(i18n.tr(QStringLiteral("wallet.cash_orders")), actionsBox_);
  cashOrders->setObjectName(QStringLiteral("walletCashOrders"));
  noticeLabel_ = plainLabel(QString(), "walletCaption", card);
  noticeLabel_->setWordWrap(true);
  noticeLabel_->hide();
  auto* heading = plainLabel(i18n.tr(QStringLiteral("wallet.ledger")), "groupInfoSection", this);
  // However long the ledger, one view paints the rows in view.
  ledgerRows_ = new LedgerRows(*this, this);
  ledgerList_ = new ActionRowList(this);
  ledgerList_->setObjectName(QStringLiteral("cardList"));
  ledgerList_->setFocusPolicy(Qt::NoFocus);  // a record to read: no current row to mark
  ledgerList_->setLineLooks({QStringLiteral("walletEntryType"), QStringLiteral("contactSub"), QStringLiteral("contactSub")},
                            QStringLiteral("walletEntryAmount"));
  ledgerList_->setRowMargins(QMargins(12, 8, 12, 8));
  ledgerList_->setLineSpacing(2);
  ledgerList_->setAccessibleName(i18n.tr(QStringLiteral("wallet.ledger")));
  ledgerList_->setModel(ledgerRows_);
  // Connected before the first render() below, so a reset caused by its sync() is counted too.
  connect(ledgerRows_, &QAbstractItemModel::modelReset, this, [this] { ++ledgerResets_; });
  ledgerStatusLabel_ = plainLabel(QString(), "contactSub", this);
  // An error longer than the page wraps beside its retry button.
  ledgerStatusLabel_->setWordWrap(true);
  ledgerRetryButton_ = new QPushButton(i18n.tr(QStringLiteral("common.retry")), this);
  moreButton_ = new QPushButton(i18n.tr(QStringLiteral("wallet.more")), this);
  auto* title = plainLabel(i18n.tr(QStringLiteral("wallet.title")), "contactName", this);
  // The wallet's name and its figures are Latin and digits: they start where their Arabic captions do.
  for (QLabel* label : {title, caption, amountLabel_, frozenLabel_}) alignToLeadingEdge(label);

  auto* balanceRow = new QHBoxLayout();
  // The stretch gives the status text the width that the retry button leaves, so a long error
  // wraps instead of pushing the button out.
  balanceRow->addWidget(balanceStatusLabel_, 1);
  balanceRow->addWidget(balanceRetryButton_, 0);
  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(24, 16, 24, 16);
  cardLayout->setSpacing(4);
  cardLayout->addWidget(caption);
  cardLayout->addWidget(amountLabel_);
  cardLayout->addWidget(frozenLabel_);
  cardLayout->addLayout(balanceRow);
  cardLayout->addWidget(note);
  auto* actions = new FlowLayout(actionsBox_, 8, 8);
  actions->setContentsMargins(0, 8, 0, 0);
  for (QPushButton* button : {recharge, withdraw, exchange, payPasswordButton_, forgotButton_, cashOrders})
    actions->addWidget(button);
  cardLayout->addWidget(actionsBox_);
  cardLayout->addWidget(noticeLabel_);
  auto* footer = new QHBoxLayout();
  footer->addWidget(ledgerStatusLabel_, 1);
  footer->addWidget(ledgerRetryButton_);
  footer->addWidget(moreButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(8);
  layout->addWidget(title);
  layout->addWidget(card);
  layout->addWidget(heading);
  layout->addWidget(ledgerList_, 1);
  layout->addLayout(footer);
  // A short window shortens the ledger (it scrolls) rather than cut the card's buttons.
  ledgerList_->setMinimumHeight(1);
  narrowMarginsBelow(this, kNarrowWidth, layout, kNarrowPageMargin, cardLayout, kNarrowCardMargin);

  connect(balanceRetryButton_, &QPushButton::clicked, wallet_, &Wallet::loadBalance);
  connect(recharge, &QPushButton::clicked, this, [this] { openForm(CoinForm::Recharge); });
  connect(withdraw, &QPushButton::clicked, this, [this] { openForm(CoinForm::Withdraw); });
  connect(exchange, &QPushButton::clicked, this, &WalletPage::openExchange);
  connect(payPasswordButton_, &QPushButton::clicked, this, [this] { openForm(CoinForm::PayPassword); });
  connect(forgotButton_, &QPushButton::clicked, this, &WalletPage::openPayPasswordReset);
  connect(cashOrders, &QPushButton::clicked, this, &WalletPage::openCashOrders);
  connect(ledgerRetryButton_, &QPushButton::clicked, wallet_, &Wallet::retryLedger);
  // The flag is the opposite of the one refresh() passes for the first page. render() shows this
  // button only while there is a next cursor and no ledger load is running or failed.
  connect(moreButton_, &QPushButton::clicked, this, [this] { wallet_->loadLedger(true); });
  connect(wallet_, &Wallet::changed, this, &WalletPage::render);
  // The actions wait for setCoinOps(), while render() draws at once whatever the wallet already
  // holds.
  actionsBox_->hide();
  render();
}

void WalletPage::refresh() {
  wallet_->loadBalance();
  wallet_->loadLedger(false);
}

// The pointer is kept, not owned. Dialogs opened earlier can outlast a change to null, so the
// action handlers test coinOps_ again when the user submits.
void WalletPage::setCoinOps(CoinOps* ops) {
  coinOps_ = ops;
  actionsBox_->setVisible(ops != nullptr);
}

// Rebuilds the visible state from the wallet alone, so it can run after any change and as often as
// needed.
void WalletPage::render() {
  const QLocale locale = localeForLanguage(i18n_->language);
  if (wallet_->balanceLoaded()) {
    amountLabel_->setText(locale.toString(wallet_->balance()));
    frozenLabel_->setText(i18n_->tr(QStringLiteral("wallet.frozen")) + QStringLiteral("  ") + locale.toString(wallet_->frozen()));
    payPasswordButton_->setText(i18n_->tr(wallet_->hasPayPassword() ? QStringLiteral("coin.change_pay_password")
                                                                     : QStringLiteral("coin.set_pay_password")));
    // The pay-password flag is trusted only with a loaded balance. Without one, this button and
    // the caption above keep their last state.
    forgotButton_->setVisible(wallet_->hasPayPassword());
  } else {
    // An unknown balance is shown as blank, not as 0, which would read as a real amount.
    amountLabel_->clear();
    frozenLabel_->clear();
  }
  showLoadState(wallet_->balanceState(), balanceStatusLabel_, balanceRetryButton_, *i18n_);
  // The balance and the load states change far more often than the ledger: the same ledger only
  // repaints the rows in view.
  ledgerRows_->sync();
  const WalletLoadState& ledger = wallet_->ledgerState();
  const bool idle = ledger.error == 0 && !ledger.busy;
  // "Empty" needs a finished, successful load with neither rows nor a further page. With no rows
  // but a cursor left, the "more" button is shown instead of the empty text.
  const bool empty = wallet_->ledgerLoaded() && wallet_->entries().isEmpty() && wallet_->nextCursor().isEmpty() && idle;
  showLoadState(ledger, ledgerStatusLabel_, ledgerRetryButton_, *i18n_);
  // Has to follow showLoadState(): an idle ledger has just had its label hidden there, and this
  // shows it again with the empty text.
  if (empty) {
    ledgerStatusLabel_->setText(i18n_->tr(QStringLiteral("wallet.empty")));
    ledgerStatusLabel_->show();
  }
  // Hidden while a page loads, so a second click can't ask again, and after an error, when the
  // retry button takes its place.
  moreButton_->setVisible(!wallet_->nextCursor().isEmpty() && idle);
}

// Judges the theme by comparing lightness: a window of 30 with text of 220 is dark, and equal
// values count as light.
bool WalletPage::isDark() const {
  const QPalette& pal = palette();
  return pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
}

// isHidden() reports whether the label itself was hidden, unlike isVisible(), which is also false
// while the page is not on screen. The getters therefore work before the page is shown.
QString WalletPage::noticeText() const { return noticeLabel_->isHidden() ? QString() : noticeLabel_->text(); }
QString WalletPage::amountText() const { return amountLabel_->text(); }
QString WalletPage::frozenText() const { return frozenLabel_->text(); }
QString WalletPage::balanceStatusText() const {
  return balanceStatusLabel_->isHidden() ? QString() : balanceStatusLabel_->text();
}
QString WalletPage::ledgerStatusText() const {
  return ledgerStatusLabel_->isHidden() ? QString() : ledgerStatusLabel_->text();
}
bool WalletPage::isMoreVisible() const { return !moreButton_->isHidden(); }
bool WalletPage::areActionsVisible() const { return !actionsBox_->isHidden(); }
QString WalletPage::payPasswordButtonText() const { return payPasswordButton_->text(); }
bool WalletPage::isForgotVisible() const { return !forgotButton_->isHidden(); }

// Walks the whole model, so unlike painting its cost grows with the length of the ledger.
QStringList WalletPage::rowTexts() const {
  QStringList texts;
  for (int row = 0; row < ledgerRows_->rowCount(QModelIndex()); ++row)
    texts.append(ledgerRows_->index(row).data(Qt::AccessibleTextRole).toString());
  return texts;
}

}  // namespace pellumo::desktop
