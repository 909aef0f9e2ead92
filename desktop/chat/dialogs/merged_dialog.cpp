#include "desktop/chat/dialogs/merged_dialog.h"

#include <QAbstractListModel>
#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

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
constexpr int kFollowedRole = Qt::UserRole + 3;  // another record follows this one in the level
constexpr int kEndRole = Qt::UserRole + 4;       // the end mark after the level's last record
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

bool followedByRecord(const QModelIndex& index) { return index.data(kFollowedRole).toBool(); }

// Rows from the window's edge at which it moves on, so that the reader never reaches its end.
constexpr int kEdgeRows = 20;
// Sender pictures kept for the rows in view; the cache starts again when it is full.
constexpr int kAvatarsKept = 64;

// The end of the record: a short line, a dot and a short line.
void paintEndMark(QPainter* painter, const QRectF& rect, const QPalette& palette) {
  painter->save();
  const QColor colour = themePaletteField(themeColor(isDark(palette)), kEndMarkColour);
  painter->translate(rect.center());
  painter->fillRect(QRectF(-34, 0, 24, 1), colour);
  painter->fillRect(QRectF(10, 0, 24, 1), colour);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(colour);
  painter->drawEllipse(QRectF(-2, -1.5, 4, 4));
  painter->restore();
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
    if (index.data(kEndRole).toBool()) {
      paintEndMark(painter, option.rect, option.palette);
      return;
    }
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
                      elidedPreview(opt.fontMetrics, index.data(kSenderRole).toString(), nameRect.width()));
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
    painter->drawText(line, int(align), elidedPreview(opt.fontMetrics, text, line.width()));
    painter->restore();
  }
};

}  // namespace

// The rows of one level the list holds: a window of the level's records, each made when the list
// first reads it and given up when the window moves past it.
class MergedDialog::Model : public QAbstractListModel {
 public:
  Model(const I18n& i18n, QWidget* owner) : QAbstractListModel(owner), owner_(owner) {
    showMore_ = i18n.tr(QStringLiteral("chat.show_more"));
  }

  void setRecord(const MergedRecord* record) {
    beginResetModel();
    record_ = record;
    first_ = 0;
    count_ = record ? std::min<qsizetype>(record->size(), kWindowRows) : 0;
    made_.clear();
    avatars_.clear();
    endResetModel();
  }

  [[nodiscard]] qsizetype first() const { return first_; }
  [[nodiscard]] qsizetype size() const { return record_ ? record_->size() : 0; }
  [[nodiscard]] bool reachesEnd() const { return first_ + count_ >= size(); }
  [[nodiscard]] int heldRows() const { return int(made_.size()); }
  [[nodiscard]] int recordOf(int listRow) const { return listRow >= 0 && listRow < count_ ? int(first_ + listRow) : -1; }

  // The level's record, made on first use and held while it is in the window (or just above it).
  const MergedRow& row(qsizetype record) const {
    auto it = made_.find(record);
    if (it == made_.end()) it = made_.insert(record, record_->row(record));
    return *it;
  }

  // Names may have changed: rows are made again when read.
  void forgetRows() {
    made_.clear();
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
  }

  // Moves the window to start at that record; the rows that stay keep their places in the view.
  void moveTo(qsizetype target) {
    const qsizetype window = std::min<qsizetype>(size(), kWindowRows);
    target = std::clamp<qsizetype>(target, 0, size() - window);
    if (target < first_) {
      const int added = int(first_ - target);
      beginInsertRows(QModelIndex(), 0, added - 1);
      first_ = target;
      count_ += added;
      endInsertRows();
      if (rowCount() > window) {
        beginRemoveRows(QModelIndex(), int(window), rowCount() - 1);
        count_ = window;
        endRemoveRows();
      }
    } else if (target > first_) {
      const int added = int(target - first_);
      const bool endAfter = target + window >= size();
      beginInsertRows(QModelIndex(), int(count_), int(count_) + added - 1 + (endAfter ? 1 : 0));
      count_ += added;
      endInsertRows();
      beginRemoveRows(QModelIndex(), 0, added - 1);
      first_ = target;
      count_ -= added;
      endRemoveRows();
    }
    // Rows the window left behind are made again should it come back.
    for (auto it = made_.begin(); it != made_.end();) {
      if (it.key() < first_ - 1 || it.key() >= first_ + count_) {
        it = made_.erase(it);
      } else {
        ++it;
      }
    }
  }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    if (parent.isValid() || count_ == 0) return 0;
    return int(count_) + (reachesEnd() ? 1 : 0);
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (recordOf(index.row()) < 0) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int record = recordOf(index.row());
    if (record < 0) {
      if (role == kEndRole) return true;
      if (role == Qt::SizeHintRole) return QSize(0, 24);
      return {};
    }
    switch (role) {
      case Qt::DisplayRole: return QString(QChar(0x00A0)) + QLatin1Char('\n') + shownText(row(record).preview);
      case kSenderRole: return clippedText(row(record).senderName, kLineTextLimit);
      case kTimeRole: return row(record).timeText;
      case kFollowedRole: return record + 1 < size();
      case Qt::AccessibleTextRole: {
        const MergedRow& r = row(record);
        return clippedText(r.senderName, kLineTextLimit) + QStringLiteral("  ") + r.timeText + QLatin1Char('\n') +
               shownText(r.preview);
      }
      case kShowMoreRole: {
        const MergedRow& r = row(record);
        const bool clipped = shownText(r.preview).size() != r.preview.size();
        return clipped && opensReader(r) ? QVariant(showMore_) : QVariant();
      }
      case Qt::DecorationRole: return avatar(record);
      default: return {};
    }
  }

 private:
  // The sender's picture, unless the record before is the same sender's: a run shows it once.
  QPixmap avatar(qsizetype record) const {
    // Copied: making the row before may move the held rows.
    const QString senderId = row(record).senderId;
    const QString senderName = row(record).senderName;
    const bool sameSender = record > 0 && !senderId.isEmpty() && row(record - 1).senderId == senderId;
    const double dpr = owner_->devicePixelRatioF();
    const bool rtl = owner_->layoutDirection() == Qt::RightToLeft;
    const QString key = sameSender ? QString() : senderId + QLatin1Char('\n') + senderName;
    const QString cacheKey = key + QLatin1Char('\n') + QString::number(dpr) + (rtl ? u'r' : u'l');
    if (const auto held = avatars_.constFind(cacheKey); held != avatars_.constEnd()) return *held;
    if (avatars_.size() >= kAvatarsKept) avatars_.clear();
    QPixmap icon(int(std::lround(40 * dpr)), int(std::lround(kAvatar * dpr)));
    icon.setDevicePixelRatio(dpr);
    icon.fill(Qt::transparent);
    if (!sameSender) {
      QPainter painter(&icon);
      painter.drawPixmap(rtl ? 4 : 0, 0,
                         conversationAvatar(senderId, senderName, kAvatar, dpr, 6, owner_->layoutDirection()));
    }
    avatars_.insert(cacheKey, icon);
    return icon;
  }

  QWidget* owner_;
  QString showMore_;
  const MergedRecord* record_ = nullptr;
  qsizetype first_ = 0;
  qsizetype count_ = 0;
  mutable QHash<qsizetype, MergedRow> made_;
  mutable QHash<QString, QPixmap> avatars_;
};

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
  list_ = new QListView(this);
  model_ = new Model(i18n_, list_);
  list_->setModel(model_);
  list_->setItemDelegate(new RecordDelegate(list_));
  list_->setWordWrap(true);
  list_->setIconSize(QSize(40, kAvatar));
  // A long record can be taller than the list: it scrolls through, down to its "Show more".
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { openRow(recordOfListRow(index.row())); });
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

  namesTimer_ = new QTimer(this);
  namesTimer_->setSingleShot(true);
  namesTimer_->setInterval(0);
  connect(namesTimer_, &QTimer::timeout, this, &MergedDialog::askNames);
  // The window moves after the scroll that asked for it, never inside the view's own handling.
  auto* moveTimer = new QTimer(this);
  moveTimer->setSingleShot(true);
  moveTimer->setInterval(0);
  connect(moveTimer, &QTimer::timeout, this, &MergedDialog::followScroll);
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, moveTimer, qOverload<>(&QTimer::start));
  connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, moveTimer, qOverload<>(&QTimer::start));
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, namesTimer_, qOverload<>(&QTimer::start));

  stack_.append(loader_ ? loader_(body) : MergedRecord());
  showTop();
}

MergedDialog::~MergedDialog() = default;

void MergedDialog::setStatus(const QString& text) {
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
}

QString MergedDialog::status() const { return status_->text(); }

bool MergedDialog::isBackShown() const { return !back_->isHidden(); }

int MergedDialog::recordOfListRow(int listRow) const { return model_->recordOf(listRow); }

int MergedDialog::heldRowCount() const { return model_->heldRows(); }

int MergedDialog::recordCount() const { return int(stack_.last().size()); }

void MergedDialog::showTop() {
  const MergedRecord& level = stack_.last();
  // Every text here is the forwarder's or a sender's, of any length: each is laid out as a bounded prefix.
  const QString title = level.title.isEmpty() ? i18n_.tr(QStringLiteral("merged.card_footer"))
                                              : clippedText(level.title, kLineTextLimit);
  setWindowTitle(title);
  titleText_ = title;
  elideTitle();
  back_->setVisible(stack_.size() > 1);
  model_->setRecord(&level);
  namesTimer_->start();
}

void MergedDialog::followScroll() {
  const int rows = model_->rowCount();
  if (moving_ || rows == 0) return;
  const QRect area = list_->viewport()->rect();
  const QModelIndex top = list_->indexAt(area.topLeft() + QPoint(1, 1));
  if (!top.isValid()) return;
  const QModelIndex bottom = list_->indexAt(QPoint(1, area.bottom() - 1));
  const int bottomRow = bottom.isValid() ? bottom.row() : rows - 1;
  qsizetype target = model_->first();
  if (top.row() < kEdgeRows && model_->first() > 0) {
    target = model_->first() - kWindowStep;
  } else if (rows - 1 - bottomRow < kEdgeRows && !model_->reachesEnd()) {
    target = model_->first() + kWindowStep;
  }
  if (target == model_->first()) return;
  moving_ = true;
  const qsizetype anchor = model_->first() + top.row();
  const int anchorY = list_->visualRect(top).top();
  model_->moveTo(target);
  list_->doItemsLayout();
  const QModelIndex again = model_->index(int(anchor - model_->first()));
  if (again.isValid()) {
    QScrollBar* bar = list_->verticalScrollBar();
    bar->setValue(bar->value() + list_->visualRect(again).top() - anchorY);
  }
  moving_ = false;
  namesTimer_->start();
}

void MergedDialog::askNames() {
  const int rows = model_->rowCount();
  if (rows == 0) return;
  const QRect area = list_->viewport()->rect();
  const QModelIndex top = list_->indexAt(area.topLeft() + QPoint(1, 1));
  const QModelIndex bottom = list_->indexAt(QPoint(1, area.bottom() - 1));
  const int from = top.isValid() ? top.row() : 0;
  // Not laid out yet: no more rows than the view can hold are in it.
  const int to = bottom.isValid() ? bottom.row() : std::min(rows - 1, from + area.height() / kMinRowHeight);
  QStringList ids;
  for (int listRow = from; listRow <= to; ++listRow) {
    const int record = recordOfListRow(listRow);
    if (record < 0) continue;
    const QString id = model_->row(record).senderId;
    if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
  }
  if (!ids.isEmpty()) emit namesWanted(ids);
}

void MergedDialog::refreshNames() { model_->forgetRows(); }

void MergedDialog::openRow(int row) {
  const MergedRecord& level = stack_.last();
  if (row < 0 || row >= level.size()) return;
  const MergedRow record = level.row(row);
  if (!record.body.empty()) {
    MergedRecord nested = loader_(record.body);
    // The model lets go of the shown level before the stack may move it.
    model_->setRecord(nullptr);
    stack_.append(std::move(nested));
    setStatus(QString());
    showTop();
    return;
  }
  if (!record.fileId.empty()) {
    if (rowActivated) rowActivated(record);
    return;
  }
  if (opensReader(record) && shownText(record.preview).size() != record.preview.size()) openReader(record.preview);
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
  return row >= 0 && row < level.size() ? level.row(row).preview : QString();
}

void MergedDialog::elideTitle() {
  title_->setText(elidedPreview(title_->fontMetrics(), titleText_, title_->width()));
}

bool MergedDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == title_ && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)) elideTitle();
  // The list would copy what it shows, a clipped text; a row copies whole.
  if (watched == list_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    const int record = recordOfListRow(list_->currentIndex().row());
    if (record >= 0) QGuiApplication::clipboard()->setText(rowText(record));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void MergedDialog::goBack() {
  if (stack_.size() <= 1) return;
  // The model shows the last level: it lets go of it before the level goes.
  model_->setRecord(nullptr);
  stack_.removeLast();
  setStatus(QString());
  showTop();
}

}  // namespace pellumo::desktop
