#include "desktop/wallet/red_packet_dialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/ui/time_format.h"

namespace pellumo::desktop {
namespace {

constexpr int kBestLuckIcon = 29;

QLabel* centredLine(const QString& text, const char* objectName, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(objectName));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

RedPacketDialog::RedPacketDialog(const RedPacketInfo& info, const QString& note, const I18n& i18n, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("redPacketDialog"));
  setWindowTitle(i18n.tr(QStringLiteral("coin.red_packet_detail")));
  setMinimumSize(360, 480);
  const QLocale locale = localeForLanguage(i18n.language);
  auto amountWithUnit = [&](qint64 amount) {
    return i18n.tr(QStringLiteral("coin.amount_with_unit"), {{QStringLiteral("amount"), locale.toString(amount)}});
  };
  const QString anonymous = i18n.tr(QStringLiteral("conv.title.user"));
  const QString name = info.senderName.isEmpty() ? anonymous : info.senderName;
  const QString greeting = info.greeting.isEmpty() ? i18n.tr(QStringLiteral("coin.greeting_default")) : info.greeting;

  auto* title = centredLine(i18n.tr(QStringLiteral("coin.red_packet_from"), {{QStringLiteral("name"), name}}), "contactName", this);
  auto* greetingLine = centredLine(greeting, "contactSub", this);
  amountLabel_ = centredLine(info.myAmount > 0 ? amountWithUnit(info.myAmount) : QString(), "walletAmount", this);
  amountLabel_->setVisible(info.myAmount >= 1);
  auto* noteLine = centredLine(note, "contactSub", this);
  noteLine->setVisible(!note.isEmpty());
  QString summary = i18n.trCount(QStringLiteral("coin.claimed_summary"), info.count - info.remainCount,
                            {{QStringLiteral("claimed"), QString::number(info.count - info.remainCount)},
                             {QStringLiteral("count"), QString::number(info.count)},
                             {QStringLiteral("claimed_amount"), locale.toString(info.totalAmount - info.remainAmount)},
                             {QStringLiteral("total"), locale.toString(info.totalAmount)}});
  if (info.status == QLatin1StringView("expired"))
    summary += QStringLiteral(" · ") + i18n.tr(QStringLiteral("coin.status_expired"));
  summaryLabel_ = centredLine(summary, "groupInfoSection", this);
  summaryLabel_->setAlignment(Qt::AlignLeft);

  claimList_ = new QListWidget(this);
  claimList_->setObjectName(QStringLiteral("cardList"));
  claimList_->setSelectionMode(QAbstractItemView::NoSelection);
  claimList_->setFocusPolicy(Qt::NoFocus);  // a record to read: no current row to mark
  const QColor bestColor = themeColor(false).warning;
  for (const RedPacketClaim& claim : info.claims) {
    QString row = (claim.name.isEmpty() ? anonymous : claim.name) + QStringLiteral("    ") + amountWithUnit(claim.amount) +
                  QLatin1Char('\n') + formatListTime(claim.claimedMs, i18n);
    if (claim.best) row += QStringLiteral("    ") + i18n.tr(QStringLiteral("coin.best_luck"));
    auto* item = new QListWidgetItem(row, claimList_);
    item->setData(Qt::AccessibleTextRole, row);
    if (claim.best) {
      setTrailingIcon(claimList_, item,
                      renderLineIcon(kBestLuckIcon, 16, bestColor, claimList_->devicePixelRatioF(), false));
    }
  }
  auto* disclaimer = centredLine(i18n.tr(QStringLiteral("wallet.disclaimer")), "contactSub", this);
  auto* close = new QPushButton(i18n.tr(QStringLiteral("common.close")), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 16);
  layout->setSpacing(8);
  layout->addWidget(title);
  layout->addWidget(greetingLine);
  layout->addWidget(amountLabel_);
  layout->addWidget(noteLine);
  layout->addWidget(summaryLabel_);
  layout->addWidget(claimList_, 1);
  layout->addWidget(disclaimer);
  layout->addWidget(close, 0, Qt::AlignRight);
}

QString RedPacketDialog::amountText() const { return amountLabel_->isHidden() ? QString() : amountLabel_->text(); }

QString RedPacketDialog::summaryText() const { return summaryLabel_->text(); }

QStringList RedPacketDialog::rowTexts() const {
  QStringList texts;
  for (int i = 0; i < claimList_->count(); ++i) texts.append(claimList_->item(i)->data(Qt::AccessibleTextRole).toString());
  return texts;
}

bool RedPacketDialog::rowHasBestLuckIcon(int row) const {
  if (row < 0 || row >= claimList_->count()) return false;
  return !trailingIconPixmap(claimList_, claimList_->item(row)).isNull();
}

}  // namespace pellumo::desktop
