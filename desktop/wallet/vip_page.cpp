/*
 * Keeps a purchase form in step with three fields: the last status read, whether one was read at
 * all, and whether a purchase is under way. refresh() and buy() hand their work to CoinOps; where
 * an answer changes those fields, its callback calls render(), which rebuilds texts, plan buttons
 * and enabled states from them. The chosen plan lives in the buttons themselves, as the checked
 * one and its "months" property, so render() carries it from the old set to the new. The
 * constructor loads nothing: the form stays disabled until a refresh() succeeds.
 */
#include "desktop/wallet/vip_page.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

#include "desktop/ui/flow_layout.h"
#include "desktop/ui/fold_row_layout.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/time_format.h"
#include "desktop/wallet/coin_form_dialog.h"
#include "desktop/wallet/coin_ops.h"

namespace pellumo::desktop {
namespace {

// A plan button's padding and border around its text, with a little air.
constexpr int kPlanPadding = 2 * 16 + 2 * 2 + 4;

}  // namespace

// A null coinOps still gives a complete page; refresh() and buy() then return without doing
// anything.
VipPage::VipPage(CoinOps* coinOps, const I18n& i18n, QWidget* parent)
    : QWidget(parent), coinOps_(coinOps), i18n_(&i18n) {
  setObjectName(QStringLiteral("vipPage"));
  // With coinOps_ as the context object, the connection ends when either side is destroyed, so the
  // lambda never runs on a dead CoinOps.
  if (coinOps_) connect(this, &VipPage::purchaseFormClosed, coinOps_, [this] { coinOps_->forgetTxnIds(this); });

  auto* card = new QWidget(this);
  card->setObjectName(QStringLiteral("vipCard"));
  card->setAttribute(Qt::WA_StyledBackground);
  auto* title = new QLabel(QStringLiteral("👑 ") + i18n.tr(QStringLiteral("vip.title")), card);
  title->setObjectName(QStringLiteral("vipTitle"));
  caption_ = new QLabel(card);
  caption_->setObjectName(QStringLiteral("vipCaption"));
  caption_->setWordWrap(true);
  caption_->setTextFormat(Qt::PlainText);
  auto* perk = new QLabel(QStringLiteral("✓ ") + i18n.tr(QStringLiteral("vip.perk_badge")), card);
  perk->setObjectName(QStringLiteral("vipCaption"));
  perk->setWordWrap(true);
  // The plans wrap onto further lines in a narrow window.
  planRow_ = new FlowLayout(nullptr, 12, 12);
  planGroup_ = new QButtonGroup(this);
  planGroup_->setExclusive(true);
  passwordEdit_ = makePayPasswordEdit(i18n.tr(QStringLiteral("coin.pay_password")), this);
  passwordEdit_->setObjectName(QStringLiteral("vipPassword"));
  connect(passwordEdit_, &QLineEdit::returnPressed, this, &VipPage::buy);
  buyButton_ = new QPushButton(this);
  buyButton_->setObjectName(QStringLiteral("vipBuy"));
  buyButton_->setCursor(Qt::PointingHandCursor);
  connect(buyButton_, &QPushButton::clicked, this, &VipPage::buy);
  notice_ = new QLabel(this);
  notice_->setObjectName(QStringLiteral("vipNotice"));
  notice_->setWordWrap(true);
  // Left to detect the format itself, a label would render a message that looks like markup as
  // rich text.
  notice_->setTextFormat(Qt::PlainText);
  notice_->hide();
  retryButton_ = new QPushButton(i18n.tr(QStringLiteral("common.retry")), this);
  retryButton_->hide();
  connect(retryButton_, &QPushButton::clicked, this, &VipPage::refresh);
  auto* note = new QLabel(i18n.tr(QStringLiteral("vip.note")), this);
  note->setObjectName(QStringLiteral("vipNote"));
  note->setWordWrap(true);
  auto* column = new QWidget(this);
  column->setMaximumWidth(520);

  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(24, 16, 24, 16);
  cardLayout->setSpacing(8);
  cardLayout->addWidget(title);
  cardLayout->addWidget(caption_);
  cardLayout->addWidget(perk);
  // The card's lines start at the page's leading edge, the title too where it reads the other way
  // (a Latin product name in an Arabic page).
  for (QLabel* label : {title, caption_, perk}) alignToLeadingEdge(label);
  auto* formLayout = new QVBoxLayout();
  formLayout->setSpacing(12);
  formLayout->addWidget(passwordEdit_);
  formLayout->addWidget(buyButton_);
  // Too narrow for both, the retry button goes under the notice.
  auto* noticeRow = new FoldRowLayout(nullptr, 8, 8);
  noticeRow->setFoldToTrailingSide(true);
  noticeRow->addWidget(notice_, 1);
  noticeRow->addWidget(retryButton_);
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(16);
  columnLayout->addWidget(card);
  columnLayout->addLayout(planRow_);
  columnLayout->addLayout(formLayout);
  columnLayout->addLayout(noticeRow);
  columnLayout->addWidget(note);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  // Centred between stretches rather than by alignment, so that wrapped texts get the height they
  // need at the width the column really has.
  auto* centre = new QHBoxLayout();
  // The stretch factors are 1, 100 and 1, so a narrow page goes almost wholly to the column. Once
  // the column reaches its maximum of 520 the rest is split evenly: of 1000 pixels, 240 stay free
  // on each side.
  centre->addStretch(1);
  centre->addWidget(column, 100);
  centre->addStretch(1);
  layout->addLayout(centre);
  layout->addStretch(1);
  render();
}

// Needs all the widgets it touches, which is why the constructor calls it last. It can run any
// number of times, since it replaces the plan buttons instead of adding to them.
void VipPage::render() {
  const QString date = vipDateText(status_.vipUntilMs);
  // A member whose end date is 0 or less has no date text and gets the intro caption, while the
  // buy button still offers a renewal.
  caption_->setText(status_.isVip && !date.isEmpty()
                        ? i18n_->tr(QStringLiteral("vip.until"), {{QStringLiteral("date"), date}})
                        : i18n_->tr(QStringLiteral("vip.intro")));
  buyButton_->setText(i18n_->tr(status_.isVip ? QStringLiteral("vip.renew") : QStringLiteral("vip.buy")));
  // Read before the old buttons leave the group, because the choice is stored nowhere else.
  const int remembered = selectedMonths();
  const QList<QAbstractButton*> old = planGroup_->buttons();
  for (QAbstractButton* button : old) {
    // Leaving the group and the row takes effect at once, so planTexts() and the selection see the
    // new buttons alone, although deleteLater() keeps the old objects alive until the event loop
    // runs again.
    planGroup_->removeButton(button);
    planRow_->removeWidget(button);
    button->hide();
    button->deleteLater();
  }
  const QLocale locale = localeForLanguage(i18n_->language);
  for (const VipPlan& plan : std::as_const(status_.plans)) {
    const QString text = vipMonthsText(*i18n_, plan.months) + QLatin1Char('\n') +
                         i18n_->tr(QStringLiteral("vip.price"), {{QStringLiteral("amount"), locale.toString(plan.price)}});
    auto* button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("vipPlan"));
    // The two lines whole whatever the script's glyphs: the hint of a two-line text runs short.
    button->ensurePolished();
    // Measured after the object name is set and the style applied, since a style sheet may give
    // these buttons another font. If the wider line takes 80 pixels, the minimum width becomes 80
    // + 40 = 120.
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
      widest = std::max(widest, button->fontMetrics().horizontalAdvance(line));
    button->setMinimumWidth(widest + kPlanPadding);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("months", plan.months);
    planGroup_->addButton(button);
    planRow_->addWidget(button);
    // Shown in the same turn as the old plans go, not a queued turn later: the page is never
    // without plans between an answer and the next.
    button->show();
  }
  // The earlier choice survives if a plan of the same length is still offered; otherwise the last
  // plan is checked. With 3 months chosen, new plans of 1, 6 and 12 months select 12.
  selectMonths(remembered);
  const QList<QAbstractButton*> buttons = planGroup_->buttons();
  if (!planGroup_->checkedButton() && !buttons.isEmpty()) buttons.last()->setChecked(true);
  // A refused or failed purchase comes back here with busy_ false, which opens the form again.
  buyButton_->setEnabled(loaded_ && !busy_ && !status_.plans.isEmpty());
  passwordEdit_->setEnabled(loaded_ && !busy_);
}

void VipPage::selectMonths(int months) {
  for (QAbstractButton* button : planGroup_->buttons()) {
    // No early exit: if two plans have the same length, the exclusive group leaves the later one
    // checked.
    if (button->property("months").toInt() == months) button->setChecked(true);
  }
}

void VipPage::showNotice(const QString& text, bool error) {
  notice_->setText(text);
  notice_->setProperty("error", error);
  // Changing a dynamic property does not restyle a widget by itself; unpolishing and polishing
  // again makes style sheet rules on "error" take effect.
  notice_->style()->unpolish(notice_);
  notice_->style()->polish(notice_);
  notice_->setVisible(!text.isEmpty());
}

void VipPage::refresh() {
  if (!coinOps_) return;
  // The page may be destroyed before the answer comes; the guarded pointer is then null and the
  // callback leaves without touching it.
  QPointer<VipPage> self(this);
  coinOps_->loadVipPlans(this, [self](int code, const VipStatus& status) {
    if (!self) return;
    if (code == 0) {
      self->status_ = status;
      self->loaded_ = true;
      self->retryButton_->hide();
      self->render();
      return;
    }
    // These codes hide the retry button; after any other failure it is offered. A failed load
    // leaves status_ and loaded_ alone, so plans read earlier stay on the page.
    const bool unavailable = code == 404 || code == 1002;
    const QString text = code == -1 ? self->i18n_->tr(QStringLiteral("common.network_error"))
                         : unavailable ? self->i18n_->tr(QStringLiteral("wallet.unavailable"))
                                       : self->i18n_->errorText(code);
    self->showNotice(text, true);
    self->retryButton_->setVisible(!unavailable);
  });
}

// Reached from the button, the Return key and buyWithPassword(), so the checks are made here and
// do not rely on the button being disabled. Without plans nothing is checked and the call ends at
// once.
void VipPage::buy() {
  QAbstractButton* checked = planGroup_->checkedButton();
  if (!checked || !coinOps_) return;
  const int months = checked->property("months").toInt();
  if (busy_ || months < 1) return;
  if (!isPayPassword(passwordEdit_->text())) {
    showNotice(i18n_->tr(QStringLiteral("coin.pay_password_invalid")), true);
    return;
  }
  // Set before the request is made, so that a second call stops at the check above and render()
  // locks the form in the meantime.
  busy_ = true;
  render();
  QPointer<VipPage> self(this);
  coinOps_->buyVip(months, passwordEdit_->text(), this, [self](int code, const VipPurchase& purchase) {
    if (!self) return;
    self->busy_ = false;
    if (code == 0) {
      self->passwordEdit_->clear();
      // The membership is updated from the purchase reply without another load; the plans stay as
      // they were read.
      self->status_.isVip = true;
      self->status_.vipUntilMs = purchase.vipUntilMs;
      self->showNotice(self->i18n_->tr(QStringLiteral("vip.bought")), false);
      self->render();
      // Emitted last, when the page already shows the new state and nothing after it uses the
      // page.
      emit self->purchased(purchase.vipUntilMs);
      return;
    }
    // After other failures the password stays in the field, so the user can try again without
    // retyping it.
    if (code == 5004) self->passwordEdit_->clear();
    self->showNotice(code == -1 ? self->i18n_->tr(QStringLiteral("common.network_error")) : self->i18n_->errorText(code),
                     true);
    self->render();
    // An unknown outcome may have bought the plan: show the membership as the server has it.
    if (code == -1 || code == 1003) self->refresh();
  });
}

void VipPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A spontaneous event comes from the window system, as when the window is minimised; the typed
  // password and the purchase form then survive.
  if (event->spontaneous()) return;
  // The typed pay password does not wait in a hidden page.
  passwordEdit_->clear();
  emit purchaseFormClosed();
}

int VipPage::selectedMonths() const {
  QAbstractButton* checked = planGroup_->checkedButton();
  return checked ? checked->property("months").toInt() : 0;
}
QString VipPage::captionText() const { return caption_->text(); }
QString VipPage::buyText() const { return buyButton_->text(); }
// isHidden() tells whether the label itself was hidden, so the answer holds even while the page
// around it is not on screen.
QString VipPage::noticeText() const { return notice_->isHidden() ? QString() : notice_->text(); }
bool VipPage::buyEnabled() const { return buyButton_->isEnabled(); }
QString VipPage::passwordText() const { return passwordEdit_->text(); }
bool VipPage::isRetryVisible() const { return !retryButton_->isHidden(); }

QStringList VipPage::planTexts() const {
  QStringList texts;
  for (QAbstractButton* button : planGroup_->buttons()) texts.append(button->text());
  return texts;
}

// Takes the same path as typing. During a running purchase the field's text is still replaced, but
// buy() then returns without a second request.
void VipPage::buyWithPassword(const QString& password) {
  passwordEdit_->setText(password);
  buy();
}

}  // namespace pellumo::desktop
