/*
 * Builds one form for five coin operations by creating all the fields and showing those the kind
 * needs. Input leaves through submit(): validate() fills a CoinFormValues or returns the text of
 * the first broken rule, and only a valid form is emitted. From then on the buttons stay disabled
 * until fail() or setBusy(false), so whoever receives the signal has to answer. A conversation id
 * starting with "g_" marks a group, which opens the choice of packet type, count and recipient.
 */
#include "desktop/wallet/coin_form_dialog.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include <algorithm>

#include "desktop/security/passcode_edit.h"
#include "desktop/ui/combo_width.h"
#include "desktop/ui/i18n.h"
#include "desktop/wallet/coin_rules.h"

namespace pellumo::desktop {
namespace {

const char* titleKey(CoinForm kind) {
  switch (kind) {
    case CoinForm::Recharge: return "coin.recharge_title";
    case CoinForm::Withdraw: return "coin.withdraw_title";
    case CoinForm::PayPassword: return "coin.pay_password_title";
    case CoinForm::Transfer: return "coin.transfer_title";
    case CoinForm::RedPacket: return "coin.red_packet_title";
  }
  return "";
}

}  // namespace

// Commas are dropped wherever they stand, so "1,000" and "10,00" both read 1000. The pattern
// refuses a leading zero, which leaves 0 free to mean invalid, and 15 digits always fit qint64, so
// the conversion needs no check of its own.
qint64 parseCoinAmountText(const QString& text) {
  static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[1-9][0-9]{0,14}")));
  QString cleaned = text.trimmed();
  cleaned.remove(QLatin1Char(','));
  if (!re.match(cleaned).hasMatch()) return 0;
  return cleaned.toLongLong();
}

QLineEdit* makePayPasswordEdit(const QString& placeholder, QWidget* parent) {
  return makePasscodeEdit(placeholder, parent);
}

CoinFormDialog::CoinFormDialog(CoinForm kind, const I18n& i18n, const QString& convId, QWidget* parent)
    : QDialog(parent), kind_(kind), i18n_(&i18n), convId_(convId) {
  setObjectName(QStringLiteral("coinForm"));
  setModal(true);
  setMinimumWidth(360);
  setWindowTitle(text(titleKey(kind)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(8);

  headerLabel_ = new QLabel(windowTitle(), this);
  headerLabel_->setTextFormat(Qt::PlainText);
  headerLabel_->setObjectName(QStringLiteral("contactName"));
  // The recipient's long name goes to a line of its own rather than past the dialog's edge.
  headerLabel_->setWordWrap(true);
  layout->addWidget(headerLabel_);

  const bool red = kind == CoinForm::RedPacket;
  typeCombo_ = new QComboBox(this);
  typeCombo_->addItem(text("coin.type_lucky"), QStringLiteral("lucky"));
  typeCombo_->addItem(text("coin.type_normal"), QStringLiteral("normal"));
  typeCombo_->addItem(text("coin.type_exclusive"), QStringLiteral("exclusive"));
  typeCombo_->setMinimumWidth(comboWidthForItems(typeCombo_));
  // Hidden outside group red packets, yet it still holds "lucky" as its current item; validate()
  // therefore doesn't read it there.
  typeCombo_->setVisible(red && isGroup());
  layout->addWidget(typeCombo_);

  countLabel_ = new QLabel(text("coin.count"), this);
  countLabel_->setObjectName(QStringLiteral("contactSub"));
  layout->addWidget(countLabel_);
  countSpin_ = new QSpinBox(this);
  // The upper bound until setGroupMembers() fits it to the group.
  countSpin_->setRange(1, 100);
  countSpin_->setValue(isGroup() ? 2 : 1);
  // QSpinBox keeps its lineEdit() protected, so the inner editor is looked up as a child.
  if (auto* inner = countSpin_->findChild<QLineEdit*>()) inner->setTextMargins(8, 0, 0, 0);
  layout->addWidget(countSpin_);
  targetLabel_ = new QLabel(text("coin.exclusive_to"), this);
  targetLabel_->setObjectName(QStringLiteral("contactSub"));
  layout->addWidget(targetLabel_);
  targetCombo_ = new QComboBox(this);
  layout->addWidget(targetCombo_);

  amountEdit_ = new QLineEdit(this);
  amountEdit_->setPlaceholderText(text(red ? "coin.total_amount" : "coin.amount"));
  // Limits typing to digits and commas. An empty field or a lone "," still passes, so the real
  // check is parseCoinAmountText() on submit.
  amountEdit_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,]{0,20}")), amountEdit_));
  amountEdit_->setVisible(kind != CoinForm::PayPassword);
  layout->addWidget(amountEdit_);

  remarkEdit_ = new QLineEdit(this);
  // One field serves as the packet's greeting, the transfer's remark or the cash order's remark,
  // each with its own length limit.
  if (red) {
    remarkEdit_->setMaxLength(64);
    remarkEdit_->setPlaceholderText(text("coin.greeting_default"));
  } else if (kind == CoinForm::Transfer) {
    remarkEdit_->setMaxLength(100);
    remarkEdit_->setPlaceholderText(text("coin.remark_placeholder"));
  } else {
    remarkEdit_->setMaxLength(200);
    remarkEdit_->setPlaceholderText(text("contacts.remark"));
  }
  remarkEdit_->setVisible(kind != CoinForm::PayPassword);
  layout->addWidget(remarkEdit_);

  cashProofButton_ = new QPushButton(text("wallet.cash_proof"), this);
  cashProofButton_->setObjectName(QStringLiteral("cashProof"));
  // Shown once setCashProofPicker() supplies a picker for a recharge.
  cashProofButton_->hide();
  connect(cashProofButton_, &QPushButton::clicked, this, &CoinFormDialog::pickCashProof);
  layout->addWidget(cashProofButton_);

  oldPayPasswordEdit_ = makePayPasswordEdit(text("coin.old_pay_password"), this);
  // Shown by setHasPayPassword(), since a first pay password has no old one to ask for.
  oldPayPasswordEdit_->hide();
  layout->addWidget(oldPayPasswordEdit_);
  payPasswordEdit_ =
      makePayPasswordEdit(text(kind == CoinForm::PayPassword ? "coin.new_pay_password" : "coin.pay_password"), this);
  payPasswordEdit_->setVisible(kind != CoinForm::Recharge);
  layout->addWidget(payPasswordEdit_);
  confirmEdit_ = makePayPasswordEdit(text("coin.confirm_pay_password"), this);
  confirmEdit_->setVisible(kind == CoinForm::PayPassword);
  layout->addWidget(confirmEdit_);

  errorLabel_ = new QLabel(this);
  errorLabel_->setObjectName(QStringLiteral("errorText"));
  errorLabel_->setTextFormat(Qt::PlainText);
  errorLabel_->setWordWrap(true);
  errorLabel_->hide();
  layout->addWidget(errorLabel_);
  auto* disclaimer = new QLabel(text("wallet.disclaimer"), this);
  disclaimer->setObjectName(QStringLiteral("contactSub"));
  disclaimer->setWordWrap(true);
  layout->addWidget(disclaimer);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = new QPushButton(text("common.cancel"), this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  primaryButton_ = new QPushButton(text(red ? "coin.send_red_packet" : "common.ok"), this);
  primaryButton_->setObjectName(QStringLiteral("primaryButton"));
  // Enter in a field then presses this button.
  primaryButton_->setDefault(true);
  connect(primaryButton_, &QPushButton::clicked, this, &CoinFormDialog::submit);
  buttons->addWidget(primaryButton_);
  layout->addLayout(buttons);

  // Connected only now because adding the first combo item already changes the index, when the
  // count and target widgets were still null. That change went unheard, so the slot is called once
  // by hand.
  connect(typeCombo_, &QComboBox::currentIndexChanged, this, &CoinFormDialog::updateTypeFields);
  updateTypeFields();
}

QString CoinFormDialog::text(const char* key) const { return i18n_->tr(QLatin1String(key)); }

void CoinFormDialog::setHasPayPassword(bool has) {
  hasPayPassword_ = has;
  oldPayPasswordEdit_->setVisible(has && kind_ == CoinForm::PayPassword);
}

void CoinFormDialog::setCashProofPicker(std::function<QString()> picker) {
  proofPicker_ = std::move(picker);
  // An empty std::function equals nullptr, so passing one hides the button again.
  cashProofButton_->setVisible(kind_ == CoinForm::Recharge && proofPicker_ != nullptr);
}

void CoinFormDialog::setGroupMembers(const QList<QPair<QString, QString>>& members) {
  // Filled again as names arrive: the member already chosen stays chosen.
  const QVariant chosen = targetCombo_->currentData();
  targetCombo_->clear();
  for (const auto& [userId, name] : members) targetCombo_->addItem(name, userId);
  // findData() gives -1 when the chosen member has left the list; max() turns that into the first
  // entry instead of no selection.
  if (chosen.isValid()) targetCombo_->setCurrentIndex(std::max(0, targetCombo_->findData(chosen)));
  // The list leaves out the user, hence the one more: 4 others allow 5 packets, 150 others are
  // capped at 100. Lowering the maximum also pulls down a larger count already entered.
  countSpin_->setMaximum(std::clamp(int(members.size()) + 1, 1, 100));
}

void CoinFormDialog::setTargetName(const QString& name) {
  if (kind_ != CoinForm::Transfer) return;
  headerLabel_->setText(i18n_->tr(QStringLiteral("coin.transfer_to"), {{QStringLiteral("name"), name}}));
}

QString CoinFormDialog::headerText() const { return headerLabel_->text(); }

void CoinFormDialog::setBusy(bool busy) {
  // The button's enabled state is also the busy flag that submit() checks. The proof button is
  // locked with it so that the file can't be swapped while a request runs.
  primaryButton_->setEnabled(!busy);
  cashProofButton_->setEnabled(!busy);
}

void CoinFormDialog::fail(const QString& text, bool clearPassword) {
  setBusy(false);
  errorLabel_->setText(text);
  // An empty text ends the busy period without showing an error line.
  errorLabel_->setVisible(!text.isEmpty());
  if (!clearPassword) return;
  payPasswordEdit_->clear();
  payPasswordEdit_->setFocus(Qt::OtherFocusReason);
}

QString CoinFormDialog::shownError() const { return errorLabel_->isHidden() ? QString() : errorLabel_->text(); }

// In a group red packet either the count or the recipient is shown, as an exclusive packet has one
// receiver. For other kinds and chats all four widgets stay hidden.
void CoinFormDialog::updateTypeFields() {
  const bool exclusive = typeCombo_->currentData().toString() == QLatin1StringView("exclusive");
  const bool red = kind_ == CoinForm::RedPacket && isGroup();
  countLabel_->setVisible(red && !exclusive);
  countSpin_->setVisible(red && !exclusive);
  targetLabel_->setVisible(red && exclusive);
  targetCombo_->setVisible(red && exclusive);
}

// Works from the common rules to those of the kind and stops at the first broken one. The values
// are filled along the way, so they are complete only when the returned text is empty.
QString CoinFormDialog::validate(CoinFormValues& values) const {
  if (kind_ != CoinForm::PayPassword) {
    values.amount = parseCoinAmountText(amountEdit_->text());
    if (values.amount < 1) return text("coin.amount_invalid");
  }
  // A recharge asks for no pay password. In the pay-password form this field holds the new one.
  if (kind_ != CoinForm::Recharge && !isPayPassword(payPasswordEdit_->text())) return text("coin.pay_password_invalid");
  values.payPassword = payPasswordEdit_->text();
  values.greeting = remarkEdit_->text().trimmed();
  values.proofPath = proofPath_;
  if (kind_ == CoinForm::RedPacket) {
    // Blank input sends the greeting that the placeholder shows.
    if (values.greeting.isEmpty()) values.greeting = text("coin.greeting_default");
    // Outside a group the packet is "normal" with a count of 1, whatever the hidden fields hold.
    values.packetType = isGroup() ? typeCombo_->currentData().toString() : QStringLiteral("normal");
    const bool exclusive = values.packetType == QLatin1StringView("exclusive");
    values.count = isGroup() && !exclusive ? countSpin_->value() : 1;
    values.targetUserId = exclusive ? targetCombo_->currentData().toString() : QString();
    if (exclusive && values.targetUserId.isEmpty()) return text("coin.exclusive_required");
    // Each share needs at least one coin: 4 coins for 5 packets are refused. The count is at least
    // 1 here, which also keeps the remainder below from dividing by zero.
    if (values.amount < values.count) return text("coin.amount_too_small");
    // Normal shares are equal: 100 coins in 4 packets pass, in 3 they leave 1 over and are
    // refused.
    if (values.packetType == QLatin1StringView("normal") && values.amount % values.count != 0)
      return text("coin.normal_not_divisible");
    const RedPacketRequest request{convId_, values.packetType, values.amount, values.count, values.greeting,
                                   values.targetUserId};
    // Runs after the checks above so that their more specific texts win; this general one covers
    // whatever else the shared rules refuse.
    if (checkRedPacketRequest(request) != 0) return text("coin.red_packet_invalid");
    return QString();
  }
  if (kind_ == CoinForm::PayPassword) {
    // The old password is required only if one was reported through setHasPayPassword(); otherwise
    // an empty one is passed on.
    if (hasPayPassword_ && !isPayPassword(oldPayPasswordEdit_->text())) return text("coin.old_pay_password_required");
    if (confirmEdit_->text() != payPasswordEdit_->text()) return text("coin.pay_password_mismatch");
    values.oldPayPassword = hasPayPassword_ ? oldPayPasswordEdit_->text() : QString();
  }
  return QString();
}

bool CoinFormDialog::submit() {
  // As a public slot this can be called without a click, so the disabled button alone would not
  // stop a second submission while one is running.
  if (!primaryButton_->isEnabled()) return false;
  CoinFormValues values;
  const QString error = validate(values);
  if (!error.isEmpty()) {
    errorLabel_->setText(error);
    errorLabel_->show();
    return false;
  }
  errorLabel_->hide();
  // Set before the signal: a directly connected receiver may call fail() during the emit, and
  // going busy afterwards would lock the form again.
  setBusy(true);
  emit submitted(values);
  return true;
}

void CoinFormDialog::pickCashProof() {
  if (!proofPicker_) return;
  const QString path = proofPicker_();
  // A cancelled choice keeps the proof picked before.
  if (path.isEmpty()) return;
  // The id belongs to the earlier file's upload; kept, it would pair the new path with the old
  // proof.
  proofFileId.clear();
  proofPath_ = path;
  // The file's name as written: an "&" in it is no mnemonic.
  cashProofButton_->setText(text("wallet.cash_proof") + text("common.colon") + QFileInfo(path).fileName().replace(u'&', QStringLiteral("&&")));
}

}  // namespace pellumo::desktop
