#include "desktop/wallet/cash_orders_dialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/ui/time_format.h"
#include "desktop/wallet/coin_ops.h"

namespace pellumo::desktop {

QStringList cashOrderLines(const CashOrder& order, const I18n& i18n) {
  const QLocale locale = localeForLanguage(i18n.language);
  const bool withdraw = order.kind == QLatin1StringView("withdraw");
  QStringList lines;
  lines.append(i18n.tr(withdraw ? QStringLiteral("wallet.withdraw") : QStringLiteral("wallet.recharge")) +
               QLatin1Char(' ') + locale.toString(order.amount));
  if (order.status == 1) {
    lines.append(i18n.tr(QStringLiteral("wallet.cash_status_approved")));
  } else if (order.status == 2) {
    lines.append(i18n.tr(QStringLiteral("wallet.cash_status_rejected")));
  } else {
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

CashOrdersDialog::CashOrdersDialog(CoinOps* coinOps, const I18n& i18n, QWidget* parent)
    : QDialog(parent), coinOps_(coinOps), i18n_(&i18n) {
  setObjectName(QStringLiteral("cashOrdersDialog"));
  setWindowTitle(i18n.tr(QStringLiteral("wallet.cash_orders")));
  resize(420, 520);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("cashOrders"));
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFocusPolicy(Qt::NoFocus);  // a record to read: no current row to mark
  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName(QStringLiteral("contactSub"));
  statusLabel_->setAlignment(Qt::AlignCenter);
  statusLabel_->setWordWrap(true);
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
  reload();
}

void CashOrdersDialog::reload() {
  ++generation_;
  loading_ = false;
  orders_.clear();
  hasMore_ = false;
  fetch(QString());
}

void CashOrdersDialog::loadMore() {
  if (!hasMore_ || loading_ || orders_.isEmpty()) return;
  fetch(orders_.last().id);
}

void CashOrdersDialog::fetch(const QString& beforeId) {
  loading_ = true;
  statusLabel_->setText(i18n_->tr(QStringLiteral("common.loading")));
  statusLabel_->show();
  moreButton_->hide();
  if (!coinOps_) return;
  QPointer<CashOrdersDialog> self(this);
  const qint64 generation = generation_;
  coinOps_->loadCashOrders(beforeId, this, [self, generation](int code, const QList<CashOrder>& page, bool more) {
    if (!self || self->generation_ != generation) return;
    self->loading_ = false;
    if (code != 0) {
      self->statusLabel_->setText(code == -1 ? self->i18n_->tr(QStringLiteral("common.network_error"))
                                             : self->i18n_->errorText(code));
      self->statusLabel_->show();
      self->moreButton_->setVisible(self->hasMore_);
      return;
    }
    self->orders_.append(page);
    self->hasMore_ = more;
    self->renderRows();
  });
}

void CashOrdersDialog::renderRows() {
  list_->clear();
  const ThemePalette theme = themeColor(palette().color(QPalette::Window).lightness() < 128);
  for (const CashOrder& order : std::as_const(orders_)) {
    const QStringList lines = cashOrderLines(order, *i18n_);
    auto* row = new QWidget(list_);
    auto* top = new QLabel(lines.at(0), row);
    top->setObjectName(QStringLiteral("contactName"));
    top->setTextFormat(Qt::PlainText);
    auto* state = new QLabel(lines.at(1), row);
    const QColor color = order.status == 1 ? theme.success : order.status == 2 ? theme.danger : theme.warning;
    state->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    auto* head = new QHBoxLayout();
    head->addWidget(top, 1);
    head->addWidget(state, 0);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(2);
    column->addLayout(head);
    for (qsizetype i = 2; i < lines.size(); ++i) {
      auto* line = new QLabel(lines.at(i), row);
      line->setObjectName(QStringLiteral("contactSub"));
      line->setWordWrap(true);
      line->setTextFormat(Qt::PlainText);
      column->addWidget(line);
    }
    auto* item = new QListWidgetItem(list_);
    item->setData(Qt::AccessibleTextRole, lines.join(QLatin1Char('\n')));
    row->ensurePolished();
    item->setSizeHint(row->sizeHint());
    list_->setItemWidget(item, row);
  }
  statusLabel_->setText(orders_.isEmpty() ? i18n_->tr(QStringLiteral("wallet.empty")) : QString());
  statusLabel_->setVisible(orders_.isEmpty());
  moreButton_->setVisible(hasMore_);
}

bool CashOrdersDialog::isMoreVisible() const { return !moreButton_->isHidden(); }
QString CashOrdersDialog::statusText() const { return statusLabel_->isHidden() ? QString() : statusLabel_->text(); }

QStringList CashOrdersDialog::rowTexts() const {
  QStringList texts;
  for (int i = 0; i < list_->count(); ++i) texts.append(list_->item(i)->data(Qt::AccessibleTextRole).toString());
  return texts;
}

}  // namespace pellumo::desktop
