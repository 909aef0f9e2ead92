#include "desktop/wallet/red_packet_dialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <algorithm>

#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/ui/time_format.h"

namespace pellumo::desktop {
namespace {

constexpr int kBestLuckIcon = 29;
constexpr int kBestLuckIconSide = 16;
constexpr int kRowPadding = 12;
constexpr int kRowTopBottom = 8;
constexpr int kLineGap = 2;
constexpr int kGap = 12;

// What a claim's row holds, by role.
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kAmountRole = Qt::UserRole + 2;
constexpr int kTimeRole = Qt::UserRole + 3;
constexpr int kBestLuckRole = Qt::UserRole + 4;  // the text; empty for the others
constexpr int kBestLuckIconRole = Qt::UserRole + 5;

// A claim in two lines: the name at the leading edge with the amount at the trailing one, and the
// time under the name with "best luck" and its icon at the trailing end. The amount and the time
// show whole; the name and the "best luck" text take what is left, ended in "…" when it is too
// little, each read in its own direction. No row is wider than the list.
class ClaimDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    const int line = QFontMetrics(option.font).height();
    return {0, 2 * kRowTopBottom + 2 * line + kLineGap};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem background(option);
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    const QWidget* view = option.widget;
    QStyle* style = view != nullptr ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);

    painter->save();
    painter->setFont(option.font);
    painter->setLayoutDirection(option.direction);
    painter->setPen(option.palette.color(QPalette::Text));
    const QFontMetrics metrics(option.font);
    const int line = metrics.height();
    const QRect inner = option.rect.adjusted(kRowPadding, kRowTopBottom, -kRowPadding, -kRowTopBottom);
    const QRect first(inner.left(), inner.top(), inner.width(), line);
    const QRect second(inner.left(), inner.top() + line + kLineGap, inner.width(), line);

    const QString amount = index.data(kAmountRole).toString();
    const int amountWidth = std::min(inner.width(), metrics.horizontalAdvance(amount) + 1);
    drawTrailing(painter, first, amountWidth, amount);
    drawOwnDirectionLine(painter, leadingPart(first, amountWidth, option.direction), Qt::AlignLeft | Qt::AlignVCenter,
                         index.data(kNameRole).toString());

    // The time as the language writes it (an Arabic one orders its date right to left), whole.
    const QString time = index.data(kTimeRole).toString();
    const int timeWidth = std::min(inner.width(), metrics.horizontalAdvance(time) + 2);
    drawOwnDirectionLine(painter, QStyle::visualRect(option.direction, second, QRect(second.left(), second.top(), timeWidth, line)),
                         Qt::AlignLeft | Qt::AlignVCenter, time);
    const QString best = index.data(kBestLuckRole).toString();
    if (best.isEmpty()) {
      painter->restore();
      return;
    }
    const QPixmap icon = index.data(kBestLuckIconRole).value<QPixmap>();
    const int iconWidth = icon.isNull() ? 0 : kBestLuckIconSide + kLineGap * 2;
    if (!icon.isNull()) {
      const QRect iconRect(second.right() - kBestLuckIconSide + 1, second.top() + (line - kBestLuckIconSide) / 2,
                           kBestLuckIconSide, kBestLuckIconSide);
      painter->drawPixmap(QStyle::visualRect(option.direction, second, iconRect), icon);
    }
    // "Best luck" between the time and the icon, against the icon.
    QRect room(second.left() + timeWidth + kGap, second.top(), second.width() - timeWidth - kGap - iconWidth, line);
    room = QStyle::visualRect(option.direction, second, room);
    if (room.width() > 0) drawOwnDirectionLine(painter, room, Qt::AlignRight | Qt::AlignVCenter, best);
    painter->restore();
  }

 private:
  // The text whole at the line's trailing end, `width` wide.
  static void drawTrailing(QPainter* painter, const QRect& line, int width, const QString& text) {
    const QRect logical(line.right() - width + 1, line.top(), width, line.height());
    const QRect placed = QStyle::visualRect(painter->layoutDirection(), line, logical);
    painter->drawText(placed, Qt::AlignCenter | Qt::TextSingleLine | ownDirectionFlag(text, painter->layoutDirection()), text);
  }
  // What the line leaves at its leading side beside a trailing part `width` wide.
  static QRect leadingPart(const QRect& line, int width, Qt::LayoutDirection direction) {
    const QRect logical(line.left(), line.top(), std::max(0, line.width() - width - kGap), line.height());
    return QStyle::visualRect(direction, line, logical);
  }
};

QLabel* centredLine(const QString& text, const char* objectName, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(objectName));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  // A wrapped line that mixes right-to-left words with Latin names or figures may be laid out a
  // pixel or two wider than the width it was wrapped at: the margin holds that overhang instead of
  // the dialog's edge cutting it.
  label->setContentsMargins(3, 0, 3, 0);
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
  claimList_->setItemDelegate(new ClaimDelegate(claimList_));
  claimList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const QColor bestColor = themeColor(false).warning;
  const QString bestLuck = i18n.tr(QStringLiteral("coin.best_luck"));
  for (const RedPacketClaim& claim : info.claims) {
    const QString claimer = claim.name.isEmpty() ? anonymous : previewLine(claim.name);
    const QString amount = amountWithUnit(claim.amount);
    const QString time = formatListTime(claim.claimedMs, i18n);
    QString row = claimer + QStringLiteral("    ") + amount + QLatin1Char('\n') + time;
    if (claim.best) row += QStringLiteral("    ") + bestLuck;
    auto* item = new QListWidgetItem(claimList_);
    item->setData(Qt::AccessibleTextRole, row);
    item->setData(kNameRole, claimer);
    item->setData(kAmountRole, amount);
    item->setData(kTimeRole, time);
    if (claim.best) {
      item->setData(kBestLuckRole, bestLuck);
      item->setData(kBestLuckIconRole, renderLineIcon(kBestLuckIcon, kBestLuckIconSide, bestColor,
                                                      claimList_->devicePixelRatioF(), false));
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
  return !claimList_->item(row)->data(kBestLuckIconRole).value<QPixmap>().isNull();
}

}  // namespace pellumo::desktop
