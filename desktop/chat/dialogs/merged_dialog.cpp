#include "desktop/chat/dialogs/merged_dialog.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

#include "desktop/chat/text/message_text_label.h"
#include "desktop/chat/text/zoom_read_window.h"
#include "desktop/directory/avatar_binding.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {

namespace {

constexpr int kSenderRole = Qt::UserRole;
constexpr int kTimeRole = Qt::UserRole + 1;
constexpr int kShowMoreRole = Qt::UserRole + 2;  // the link line under a clipped text, else none
constexpr int kAvatar = 36;
constexpr int kMinRowHeight = 71;
constexpr int kSeparatorGap = 14;
constexpr int kSeparatorColour = 25;
constexpr int kHeaderTextColour = 24;
constexpr int kEndMarkColour = 33;

bool isDark(const QPalette& palette) { return palette.color(QPalette::Base).lightness() < 128; }

// The part of a row's text that the list lays out: the bubble's bound, ending in "…" when cut.
QString shownText(const QString& text) {
  QString shown = clippedParagraphs(text, MessageTextLabel::kShownTextLimit, MessageTextLabel::kShownLines);
  if (shown.size() < text.size()) shown += QChar(0x2026);
  return shown;
}

// A record that is neither a nested record nor a file: clicking it reads its text.
bool opensReader(const MergedRow& row) { return row.body.empty() && row.fileId.empty(); }

bool followedByRecord(const QModelIndex& index) {
  const QModelIndex next = index.siblingAtRow(index.row() + 1);
  return next.isValid() && next.data(kSenderRole).isValid();
}

// Draws the name and time line above each record's text, and the separator between records.
class RecordDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (!index.model() || index.flags() == Qt::NoItemFlags) return size;
    if (!index.data(kShowMoreRole).toString().isEmpty()) size.rheight() += option.fontMetrics.height();
    if (followedByRecord(index)) size.rheight() += kSeparatorGap;
    size.setHeight(std::max(size.height(), kMinRowHeight));
    return size;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem base = option;
    base.rect.setHeight(std::min(option.rect.height(), QStyledItemDelegate::sizeHint(option, index).height()));
    QStyledItemDelegate::paint(painter, base, index);
    if (!index.data(kSenderRole).isValid()) return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    const QStyle* style = widget ? widget->style() : nullptr;
    if (!style) return;
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    const bool rtl = opt.direction == Qt::RightToLeft;
    paintShowMore(painter, opt, textRect, base.rect.bottom() + 1, index.data(kShowMoreRole).toString());
    QRect header(QPoint(0, textRect.top() + 2), QPoint(0, textRect.top() + opt.fontMetrics.height() + 1));
    header.setLeft(rtl ? opt.rect.left() + 16 : textRect.left() + 2);
    header.setRight(rtl ? textRect.right() - 2 : opt.rect.right() - 16);
    if (header.isEmpty()) return;
    painter->save();
    painter->setFont(opt.font);
    const ThemePalette colours = themeColor(isDark(opt.palette));
    if (followedByRecord(index)) {
      const double left = rtl ? header.left() - 4.5 : header.left() + 0.5;
      painter->fillRect(QRectF(left, opt.rect.bottom() - 10.5, header.width() + 4, 1),
                        themePaletteField(colours, kSeparatorColour));
    }
    painter->setPen(opt.state & QStyle::State_Selected ? opt.palette.color(QPalette::HighlightedText)
                                                       : themePaletteField(colours, kHeaderTextColour));
    const QString time = index.data(kTimeRole).toString();
    const int timeBudget = std::min(header.width() / 2, opt.fontMetrics.horizontalAdvance(time));
    const Qt::Alignment timeAlign = (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
    painter->drawText(header, int(timeAlign), opt.fontMetrics.elidedText(time, Qt::ElideRight, timeBudget));
    QRect nameRect = header;
    const int taken = timeBudget + (time.isEmpty() ? 0 : 8);
    if (rtl) {
      nameRect.setLeft(header.left() + taken);
    } else {
      nameRect.setRight(header.right() - taken);
    }
    const Qt::Alignment nameAlign = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    painter->drawText(nameRect, int(nameAlign),
                      opt.fontMetrics.elidedText(index.data(kSenderRole).toString(), Qt::ElideRight, nameRect.width()));
    painter->restore();
  }

 private:
  // The link line under a clipped text, in the text's column, below what the base item drew.
  static void paintShowMore(QPainter* painter, const QStyleOptionViewItem& opt, const QRect& textRect, int top,
                            const QString& text) {
    if (text.isEmpty()) return;
    const bool rtl = opt.direction == Qt::RightToLeft;
    const QRect line(QPoint(textRect.left() + 2, top), QPoint(textRect.right() - 2, top + opt.fontMetrics.height() - 1));
    if (line.isEmpty()) return;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.state & QStyle::State_Selected ? opt.palette.color(QPalette::HighlightedText)
                                                       : themeColor(isDark(opt.palette)).brand);
    const Qt::Alignment align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    painter->drawText(line, int(align), opt.fontMetrics.elidedText(text, Qt::ElideRight, line.width()));
    painter->restore();
  }
};

// The end of the record: a short line, a dot and a short line.
class EndMark : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QColor colour = themePaletteField(themeColor(isDark(palette())), kEndMarkColour);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.fillRect(QRectF(-34, 0, 24, 1), colour);
    painter.fillRect(QRectF(10, 0, 24, 1), colour);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(-2, -1.5, 4, 4));
  }
};

}  // namespace

MergedDialog::MergedDialog(const I18n& i18n, Loader loader, const std::string& body, QWidget* parent)
    : QDialog(parent), i18n_(i18n), loader_(std::move(loader)) {
  setObjectName(QStringLiteral("mergedDialog"));
  resize(570, 725);
  back_ = new QPushButton(this);
  setTextWithChevron(back_, i18n_.tr(QStringLiteral("common.back")), Chevron::Back);
  back_->setFlat(true);
  back_->setFocusPolicy(Qt::NoFocus);
  connect(back_, &QPushButton::clicked, this, &MergedDialog::goBack);
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("mergedTitle"));
  title_->setTextFormat(Qt::PlainText);
  // The forwarder's title never widens the dialog: it is elided to the room the header has.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  title_->installEventFilter(this);
  auto* header = new QWidget(this);
  header->setFixedHeight(84);
  auto* headerBox = new QHBoxLayout(header);
  headerBox->setContentsMargins(24, 24, 24, 0);
  headerBox->addWidget(back_);
  headerBox->addWidget(title_, 1);
  auto* divider = new QWidget(this);
  divider->setObjectName(QStringLiteral("mergedHeaderDivider"));
  divider->setFixedHeight(1);
  list_ = new QListWidget(this);
  list_->setItemDelegate(new RecordDelegate(list_));
  list_->setWordWrap(true);
  list_->setIconSize(QSize(40, kAvatar));
  // A long record can be taller than the list: it scrolls through, down to its "Show more".
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { openRow(list_->row(item)); });
  list_->installEventFilter(this);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("placeholder"));
  status_->setTextFormat(Qt::PlainText);
  status_->setAlignment(Qt::AlignCenter);
  status_->hide();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(header);
  outer->addWidget(divider);
  auto* inner = new QVBoxLayout;
  inner->setContentsMargins(22, 20, 22, 16);
  inner->setSpacing(8);
  inner->addWidget(list_, 1);
  inner->addWidget(status_);
  outer->addLayout(inner, 1);
  stack_.append(loader_ ? loader_(body) : MergedRecord());
  showTop();
}

void MergedDialog::setStatus(const QString& text) {
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
}

QString MergedDialog::status() const { return status_->text(); }

bool MergedDialog::isBackShown() const { return !back_->isHidden(); }

void MergedDialog::showTop() {
  const MergedRecord& level = stack_.last();
  // Every text here is the forwarder's or a sender's, of any length: each is laid out as a bounded prefix.
  const QString title = level.title.isEmpty() ? i18n_.tr(QStringLiteral("merged.card_footer"))
                                              : clippedText(level.title, kLineTextLimit);
  setWindowTitle(title);
  titleText_ = title;
  elideTitle();
  back_->setVisible(stack_.size() > 1);
  list_->clear();
  const double dpr = devicePixelRatioF();
  const QSize iconSize = list_->iconSize();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  QString previousSender;
  const QString showMore = i18n_.tr(QStringLiteral("chat.show_more"));
  for (const MergedRow& row : level.rows) {
    auto* item = new QListWidgetItem(list_);
    const QString shown = shownText(row.preview);
    const QString sender = clippedText(row.senderName, kLineTextLimit);
    item->setText(QString(QChar(0x00A0)) + QLatin1Char('\n') + shown);
    item->setData(kSenderRole, sender);
    item->setData(kTimeRole, row.timeText);
    item->setData(Qt::AccessibleTextRole, sender + QStringLiteral("  ") + row.timeText + QLatin1Char('\n') + shown);
    if (shown.size() != row.preview.size() && opensReader(row)) item->setData(kShowMoreRole, showMore);
    QPixmap icon(int(std::lround(iconSize.width() * dpr)), int(std::lround(iconSize.height() * dpr)));
    icon.setDevicePixelRatio(dpr);
    icon.fill(Qt::transparent);
    const bool sameSender = !row.senderId.isEmpty() && row.senderId == previousSender;
    if (!sameSender) {
      QPainter painter(&icon);
      painter.drawPixmap(rtl ? 4 : 0, 0,
                         conversationAvatar(row.senderId, row.senderName, kAvatar, dpr, 6, layoutDirection()));
    }
    previousSender = row.senderId;
    item->setIcon(QIcon(icon));
  }
  if (level.rows.isEmpty()) return;
  auto* end = new QListWidgetItem(list_);
  end->setFlags(Qt::NoItemFlags);
  end->setSizeHint(QSize(0, 24));
  auto* mark = new EndMark;
  mark->setAttribute(Qt::WA_TransparentForMouseEvents);
  list_->setItemWidget(end, mark);
}

void MergedDialog::openRow(int row) {
  const MergedRecord& level = stack_.last();
  if (row < 0 || row >= level.rows.size()) return;
  const MergedRow& record = level.rows.at(row);
  if (!record.body.empty()) {
    stack_.append(loader_(record.body));
    setStatus(QString());
    showTop();
    return;
  }
  if (!record.fileId.empty()) {
    if (rowActivated) rowActivated(record);
    return;
  }
  const QListWidgetItem* item = list_->item(row);
  if (item && !item->data(kShowMoreRole).toString().isEmpty()) openReader(record.preview);
}

void MergedDialog::openReader(const QString& text) {
  auto* window = new ZoomReadWindow(text, i18n_.tr(QStringLiteral("chat.zoom_read")), this);
  if (layoutDirection() == Qt::RightToLeft) window->setLayoutDirection(Qt::RightToLeft);
  window->show();
  window->raise();
  window->activateWindow();
}

QString MergedDialog::rowText(int row) const {
  const MergedRecord& level = stack_.last();
  return row >= 0 && row < level.rows.size() ? level.rows.at(row).preview : QString();
}

void MergedDialog::elideTitle() {
  title_->setText(title_->fontMetrics().elidedText(titleText_, Qt::ElideRight, title_->width()));
}

bool MergedDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == title_ && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)) elideTitle();
  // The list would copy what it shows, a clipped text; a row copies whole.
  if (watched == list_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    const int row = list_->currentRow();
    if (row >= 0 && row < stack_.last().rows.size()) QGuiApplication::clipboard()->setText(rowText(row));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void MergedDialog::goBack() {
  if (stack_.size() <= 1) return;
  stack_.removeLast();
  setStatus(QString());
  showTop();
}

}  // namespace pellumo::desktop
