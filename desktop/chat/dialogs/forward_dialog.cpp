/*
 * Shows a searchable list of conversations and records which one the user picks. Each search edit
 * rebuilds shown_ from all_ and refills the list, so a list row is also an index into shown_, and
 * the code that maps a row to a conversation depends on the two staying in step. The Send button
 * and a double click both end in chooseRow, which stores the id and accepts the dialog; the caller
 * then reads the id and the note.
 */
#include "desktop/chat/dialogs/forward_dialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <cmath>

#include "desktop/directory/avatar_binding.h"
#include "desktop/directory/avatar_images.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

constexpr int kAvatar = 28;
constexpr int kBadge = 14;
// Avatar 28, a gap of 4 and the badge 14 make 46; channelComposite's fixed offsets depend on these
// sizes.
constexpr int kCompositeWidth = 46;
constexpr int kNoteLimit = 500;

// Channel rows carry a wider icon: the avatar with the channel badge beside it.
class TargetDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // Only channel rows have an icon under UserRole; other rows keep the plain avatar that the
    // base class took from DecorationRole.
    const QIcon composite = index.data(Qt::UserRole).value<QIcon>();
    if (composite.isNull()) return;
    option->icon = composite;
    // Without the wider size the composite would be squeezed into the list's 28 by 28 icon box.
    option->decorationSize = QSize(kCompositeWidth, kAvatar);
  }
};

QPixmap channelComposite(const QPixmap& avatar, double dpr, Qt::LayoutDirection direction) {
  // The pixmap is sized in device pixels, 69 by 42 at a ratio of 1.5, while the painting below
  // uses logical units.
  QPixmap composite(int(std::lround(kCompositeWidth * dpr)), int(std::lround(kAvatar * dpr)));
  composite.setDevicePixelRatio(dpr);
  composite.fill(Qt::transparent);
  QPainter painter(&composite);
  const bool rtl = direction == Qt::RightToLeft;
  // Left to right, the avatar covers 0 to 28 and the badge 32 to 46; right to left, the badge
  // covers 0 to 14 and the avatar 18 to 46. The 7 centres the badge in the height: 7 + 14 + 7 =
  // 28.
  painter.drawPixmap(rtl ? 18 : 0, 0, avatar);
  painter.drawPixmap(rtl ? 0 : 32, 7, channelBadgePixmap(kBadge, dpr, false));
  return composite;
}

}  // namespace

QList<ForwardTarget> filterTargets(const QList<ForwardTarget>& targets, const QString& query) {
  const QString needle = query.trimmed();
  if (needle.isEmpty()) return targets;
  QList<ForwardTarget> result;
  for (const ForwardTarget& t : targets) {
    if (t.title.contains(needle, Qt::CaseInsensitive)) result.append(t);
  }
  return result;
}

ForwardDialog::ForwardDialog(const I18n& i18n, QList<ForwardTarget> targets, int messageCount, QWidget* parent)
    : QDialog(parent), i18n_(i18n), all_(std::move(targets)) {
  setObjectName(QStringLiteral("forwardDialog"));
  setWindowTitle(i18n_.tr(QStringLiteral("chat.forward_to")) + QStringLiteral(" · ") +
                 i18n_.trCount(QStringLiteral("chat.selected_count"), messageCount,
                               {{QStringLiteral("count"), QString::number(messageCount)}}));
  resize(360, 480);
  search_ = new QLineEdit(this);
  search_->setPlaceholderText(i18n_.tr(QStringLiteral("chat.forward_search")));
  search_->setClearButtonEnabled(true);
  connect(search_, &QLineEdit::textChanged, this, &ForwardDialog::applyFilter);

  list_ = new QListWidget(this);
  list_->setItemDelegate(new TargetDelegate(list_));
  list_->setIconSize(QSize(kAvatar, kAvatar));
  // Without an image store the rows simply keep the avatars that applyFilter gave them.
  if (AvatarImages* images = AvatarImages::instance())
    connect(images, &AvatarImages::changed, this, &ForwardDialog::refreshAvatars);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { selectRow(list_->row(item)); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { chooseRow(list_->row(item)); });
  // send_ is still null here; this is sound only because the list stays empty, with no current row
  // to change, until applyFilter runs at the end of the constructor.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { send_->setEnabled(row >= 0); });

  noMatch_ = new QLabel(i18n_.tr(QStringLiteral("chat.forward_no_match")), this);
  noMatch_->setAlignment(Qt::AlignCenter);
  noMatch_->hide();
  note_ = new QLineEdit(this);
  note_->setObjectName(QStringLiteral("forwardNote"));
  note_->setPlaceholderText(i18n_.tr(QStringLiteral("chat.forward_note_hint")));
  note_->setMaxLength(kNoteLimit);
  auto* cancel = new QPushButton(i18n_.tr(QStringLiteral("common.cancel")), this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  send_ = new QPushButton(i18n_.tr(QStringLiteral("chat.send")), this);
  send_->setObjectName(QStringLiteral("primaryButton"));
  send_->setEnabled(false);
  // As the default button, Send also answers Enter from the text fields, but only while it is
  // enabled.
  send_->setDefault(true);
  connect(send_, &QPushButton::clicked, this, &ForwardDialog::sendToCurrent);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(8);
  layout->addWidget(search_);
  // The list and the no-match label have the same stretch and are never shown together, so one
  // takes the other's place.
  layout->addWidget(list_, 1);
  layout->addWidget(noMatch_, 1);
  layout->addWidget(note_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(send_);
  layout->addLayout(buttons);
  // Must come last: it uses list_, noMatch_ and send_. The empty query shows every target.
  applyFilter(QString());
}

QString ForwardDialog::note() const { return note_->text().trimmed(); }

// The field's length limit applies here too, so a text of 600 characters is cut to 500.
void ForwardDialog::setNote(const QString& text) { note_->setText(text); }

void ForwardDialog::selectRow(int row) {
  if (row < 0 || row >= shown_.size()) return;
  list_->setCurrentRow(row);
  // Needed when the row is already current, since currentRowChanged is then not emitted.
  send_->setEnabled(true);
}

void ForwardDialog::chooseRow(int row) {
  if (row < 0 || row >= shown_.size()) return;
  // Stored before accept, so the id is in place when the dialog's result reaches the caller. Until
  // a row is chosen, chosen_ stays empty.
  chosen_ = shown_.at(row).convId;
  accept();
}

bool ForwardDialog::isSendEnabled() const { return send_->isEnabled(); }

QStringList ForwardDialog::shownTitles() const {
  QStringList titles;
  // Same order as shownConvIds, so one index names the same row in both.
  for (const ForwardTarget& t : shown_) titles.append(t.title);
  return titles;
}

QStringList ForwardDialog::shownConvIds() const {
  QStringList ids;
  for (const ForwardTarget& t : shown_) ids.append(t.convId);
  return ids;
}

void ForwardDialog::applyFilter(const QString& query) {
  // Replaced before the list is refilled, because refreshAvatars pairs list item i with shown_
  // entry i.
  shown_ = filterTargets(all_, query);
  list_->clear();
  for (const ForwardTarget& t : shown_) list_->addItem(t.title);
  refreshAvatars();
  list_->setVisible(!shown_.isEmpty());
  noMatch_->setVisible(shown_.isEmpty());
  // Clearing the list dropped its current row, so the user has to pick again after each edit of
  // the query, even if the old row still matches. Set directly rather than left to
  // currentRowChanged.
  send_->setEnabled(false);
}

void ForwardDialog::refreshAvatars() {
  // Read on each refresh, so the pictures fit the screen and layout direction in use at that time.
  const double dpr = devicePixelRatioF();
  const Qt::LayoutDirection direction = list_->layoutDirection();
  const int rows = std::min<int>(list_->count(), int(shown_.size()));
  for (int i = 0; i < rows; ++i) {
    const ForwardTarget& t = shown_.at(i);
    const QPixmap avatar = conversationAvatar(t.convId, t.title, kAvatar, dpr, 4, direction);
    QListWidgetItem* item = list_->item(i);
    item->setData(Qt::DecorationRole, QIcon(avatar));
    // The id's prefix alone marks a channel: "c_12" gets the badge, "12" does not. The composite
    // goes under UserRole, where TargetDelegate looks for it.
    if (t.convId.startsWith(QLatin1String("c_"))) item->setData(Qt::UserRole, QIcon(channelComposite(avatar, dpr, direction)));
  }
}

// With no current row this passes -1, which chooseRow ignores, leaving the dialog open.
void ForwardDialog::sendToCurrent() { chooseRow(list_->currentRow()); }

}  // namespace pellumo::desktop
