/*
 * Loads cash orders page by page and paints each as one row of several lines. Both reload() and
 * loadMore() go through fetch(): the first empties the list and starts at the top, the second
 * continues from the last held id. A good reply appends to orders_ and calls renderRows(). The row
 * model keeps no copy but reads orders_ through the dialog, so a change to that list has to be
 * followed by sync(). A generation number ties each reply to the list it was asked for.
 */
#include "desktop/wallet/cash_orders_dialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "desktop/ui/action_row_list.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/shared_list_model.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/ui/time_format.h"
#include "desktop/wallet/coin_ops.h"

namespace pellumo::desktop {

// The first three lines are fixed: kind with amount, state, time. The reason and the remark follow
// only when present, so index 3 holds either of them or does not exist. Rows::data() picks lines
// by these positions, so both have to change together.
QStringList cashOrderLines(const CashOrder& order, const I18n& i18n) {
  const QLocale locale = localeForLanguage(i18n.language);
  // Any other kind is worded as a recharge.
  const bool withdraw = order.kind == QLatin1StringView("withdraw");
  QStringList lines;
  lines.append(i18n.tr(withdraw ? QStringLiteral("wallet.withdraw") : QStringLiteral("wallet.recharge")) +
               QLatin1Char(' ') + locale.toString(order.amount));
  if (order.status == 1) {
    lines.append(i18n.tr(QStringLiteral("wallet.cash_status_approved")));
  } else if (order.status == 2) {
    lines.append(i18n.tr(QStringLiteral("wallet.cash_status_rejected")));
  } else {
    // Any status but 1 and 2 counts as pending; the row's colour follows the same split.
    lines.append(i18n.tr(QStringLiteral("wallet.cash_status_pending")));
  }
  lines.append(formatListTime(order.createdMs, i18n));
  if (order.status == 2 && !order.rejectReason.isEmpty())
    lines.append(i18n.tr(QStringLiteral("wallet.cash_reject_reason"), {{QStringLiteral("reason"), order.rejectReason}}));
  if (!order.note.isEmpty()) {
    lines.append(i18n.tr(QStringLiteral("contacts.remark")) + i18n.tr(QStringLiteral("common.colon")) + order.note);
  }
  return lines;
}

// The loaded orders as rows, read as the view paints them: the kind and amount with the state beside
// them, the time, then the reason of a refusal and the remark.
class CashOrdersDialog::Rows : public SharedListModel<CashOrder> {
 public:
  Rows(const CashOrdersDialog& dialog, QObject* parent) : SharedListModel(parent), dialog_(dialog) { remember(); }

  QVariant data(const QModelIndex& index, int role) const override {
    const CashOrder* order = rowAt(index);
    if (order == nullptr) return {};
    const QStringList lines = cashOrderLines(*order, *dialog_.i18n_);
    switch (role) {
      case Qt::DisplayRole: return lines.at(0);
      case ActionRowList::kFigureRole: return lines.at(1);
      case ActionRowList::kSecondLineRole: return lines.at(2);
      case ActionRowList::kThirdLineRole:
      case ActionRowList::kFourthLineRole: {
        // The reason of a refusal, then the remark; a row without them leaves no gap.
        const bool reason = order->status == 2 && !order->rejectReason.isEmpty();
        // A refused order with reason and remark has five lines: 3 is the reason, 4 the remark.
        // With a remark alone, index 3 is the remark, so it must not be given out as the third
        // line. Indexes past the end are fine here because value() returns an empty string, which
        // at() would not.
        if (role == ActionRowList::kThirdLineRole) return reason ? lines.value(3) : QString();
        return lines.value(reason ? 4 : 3);
      }
      case ActionRowList::kFigureColourRole: {
        // Lightness runs from 0 to 255, so a window colour in the lower half selects the palette.
        // It is read on each request rather than stored.
        const ThemePalette theme = themeColor(dialog_.palette().color(QPalette::Window).lightness() < 128);
        return order->status == 1 ? theme.success : order->status == 2 ? theme.danger : theme.warning;
      }
      case Qt::AccessibleTextRole: return lines.join(QLatin1Char('\n'));
      default: return {};
    }
  }

 private:
  const QList<CashOrder>* heldRows() const override { return &dialog_.orders_; }

  const CashOrdersDialog& dialog_;
};

CashOrdersDialog::CashOrdersDialog(CoinOps* coinOps, const I18n& i18n, QWidget* parent)
    : QDialog(parent), coinOps_(coinOps), i18n_(&i18n) {
  setObjectName(QStringLiteral("cashOrdersDialog"));
  setWindowTitle(i18n.tr(QStringLiteral("wallet.cash_orders")));
  resize(420, 520);
  // However many pages were loaded, one view paints the rows in view.
  rows_ = new Rows(*this, this);
  list_ = new ActionRowList(this);
  list_->setObjectName(QStringLiteral("cashOrders"));
  list_->setFocusPolicy(Qt::NoFocus);  // a record to read: no current row to mark
  list_->setLineLooks({QStringLiteral("contactName"), QStringLiteral("contactSub"), QStringLiteral("contactSub"),
                       QStringLiteral("contactSub")},
                      QStringLiteral("cashOrderState"));
  list_->setFigureBesideFirstLine(true);
  list_->setRowMargins(QMargins(12, 8, 12, 8));
  list_->setLineSpacing(2);
  list_->setAccessibleName(i18n.tr(QStringLiteral("wallet.cash_orders")));
  list_->setModel(rows_);
  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName(QStringLiteral("contactSub"));
  statusLabel_->setAlignment(Qt::AlignCenter);
  statusLabel_->setWordWrap(true);
  // Left to itself, QLabel would guess from the content whether a text is markup.
  statusLabel_->setTextFormat(Qt::PlainText);
  statusLabel_->hide();
  moreButton_ = new QPushButton(i18n.tr(QStringLiteral("wallet.more")), this);
  moreButton_->hide();
  connect(moreButton_, &QPushButton::clicked, this, &CashOrdersDialog::loadMore);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(8);
  layout->addWidget(list_, 1);
  layout->addWidget(statusLabel_, 0);
  layout->addWidget(moreButton_, 0, Qt::AlignHCenter);
  // Comes last because fetch() and sync() use the widgets and the model created above.
  reload();
}

void CashOrdersDialog::reload() {
  // Raised before the new request, so a reply to an earlier one no longer matches and cannot
  // append its page to the emptied list.
  ++generation_;
  loading_ = false;
  orders_.clear();
  rows_->sync();
  hasMore_ = false;
  fetch(QString());
}

void CashOrdersDialog::loadMore() {
  // The last order's id is the cursor, so an empty list has none to give. The loading check keeps
  // one page from being requested, and then appended, twice.
  if (!hasMore_ || loading_ || orders_.isEmpty()) return;
  fetch(orders_.last().id);
}

void CashOrdersDialog::fetch(const QString& beforeId) {
  loading_ = true;
  statusLabel_->setText(i18n_->tr(QStringLiteral("common.loading")));
  statusLabel_->show();
  moreButton_->hide();
  if (!coinOps_) return;
  // Turns null when the dialog is destroyed, so a late reply touches nothing; the generation is
  // copied for the comparison on arrival.
  QPointer<CashOrdersDialog> self(this);
  const qint64 generation = generation_;
  coinOps_->loadCashOrders(beforeId, this, [self, generation](int code, const QList<CashOrder>& page, bool more) {
    if (!self || self->generation_ != generation) return;
    self->loading_ = false;
    if (code != 0) {
      self->statusLabel_->setText(code == -1 ? self->i18n_->tr(QStringLiteral("common.network_error"))
                                             : self->i18n_->errorText(code));
      self->statusLabel_->show();
      // A failure leaves orders_ and hasMore_ as they were, so after a failed later page the
      // button returns and asks again from the same cursor. After a failed first page hasMore_ is
      // false and the button stays hidden.
      self->moreButton_->setVisible(self->hasMore_);
      return;
    }
    self->orders_.append(page);
    self->hasMore_ = more;
    self->renderRows();
  });
}

void CashOrdersDialog::renderRows() {
  rows_->sync();
  // The line that showed the loading text now serves as the notice for an empty list, and is
  // hidden once there are rows.
  statusLabel_->setText(orders_.isEmpty() ? i18n_->tr(QStringLiteral("wallet.empty")) : QString());
  statusLabel_->setVisible(orders_.isEmpty());
  moreButton_->setVisible(hasMore_);
}

// isHidden() reads the widget's own flag, so these answers also hold before the dialog is shown,
// when isVisible() would be false.
bool CashOrdersDialog::isMoreVisible() const { return !moreButton_->isHidden(); }
QString CashOrdersDialog::statusText() const { return statusLabel_->isHidden() ? QString() : statusLabel_->text(); }

QStringList CashOrdersDialog::rowTexts() const {
  QStringList texts;
  for (const CashOrder& order : orders_) texts.append(cashOrderLines(order, *i18n_).join(QLatin1Char('\n')));
  return texts;
}

}  // namespace pellumo::desktop
