/*
 * Shows all members of a group in one scrolling list. The model reads its rows from the manager's
 * own member list and works out name and tag when a view asks, and the delegate paints them. A
 * change in the manager runs onMembersChanged, which syncs the model and updates the title.
 * Scrolling, a new scroll range and a new list all start one timer, which reports the ids in view
 * through namesWanted; once names have arrived, refreshRows paints them.
 */
#include "desktop/groups/panel/group_members_dialog.h"

#include <QEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "desktop/directory/avatar_binding.h"
#include "desktop/groups/group_manager.h"
#include "desktop/host/server_time.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/item_row_painting.h"
#include "desktop/ui/overlay_scroll_bar.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/shared_list_model.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {

namespace {

// Roles of the model's own start at Qt::UserRole, clear of those Qt defines for itself.
constexpr int kUserIdRole = Qt::UserRole;
constexpr int kTagRole = Qt::UserRole + 1;
constexpr int kRowHeight = 56;
constexpr int kAvatarSize = 40;
constexpr int kSideMargin = 16;
constexpr int kAvatarGap = 12;
constexpr int kTagPixelSize = 12;
constexpr int kLetterPixels = 17;  // as the grid's letter tiles
// Names asked for at most per scroll: a screen of rows, whatever the window's height.
constexpr int kNamesPerAsk = 60;

}  // namespace

// Supplies the rows without texts of its own: each data() call builds name and tag afresh, so a
// repaint is enough to show a new name or an ended mute.
class GroupMembersDialog::Model : public SharedListModel<GroupMember> {
 public:
  Model(GroupManager& manager, NameOf nameOf, const I18n& i18n, QObject* parent)
      : SharedListModel(parent), manager_(&manager), nameOf_(std::move(nameOf)), i18n_(i18n) {
    remember();
  }

  QVariant data(const QModelIndex& index, int role) const override {
    const GroupMember* row = rowAt(index);
    if (row == nullptr) return {};
    const GroupMember& member = *row;
    switch (role) {
      case kUserIdRole:
        return member.userId;
      case Qt::DisplayRole:
        return name(member);
      case kTagRole:
        return tag(member);
      case Qt::AccessibleTextRole: {
        const QString t = tag(member);
        // A screen reader gets both painted lines, or the name alone where there is no tag.
        return t.isEmpty() ? name(member) : name(member) + u'\n' + t;
      }
      case Qt::ToolTipRole:
        // Qt may take a tooltip for rich text by its look, so the name is converted first and any
        // markup in it shows as typed.
        return plainToRichText(name(member));
      default:
        return {};
    }
  }

 private:
  // The guarded pointer gives null once the manager is destroyed, and the model then has no list
  // to read.
  const QList<GroupMember>* heldRows() const override { return manager_ ? &manager_->members() : nullptr; }

  [[nodiscard]] QString name(const GroupMember& member) const {
    // A name from outside may be any length; a row shows one line of it.
    return clippedText(nameOf_ ? nameOf_(member.userId) : member.userId, kLineTextLimit);
  }

  // One tag at most, role before mute: a muted admin shows as admin. A mute counts only while its
  // end lies after the server's time.
  [[nodiscard]] QString tag(const GroupMember& member) const {
    if (member.role == GroupRoleOwner) return i18n_.tr(QStringLiteral("group.role.owner"));
    if (member.role == GroupRoleAdmin) return i18n_.tr(QStringLiteral("group.role.admin"));
    if (member.muteUntilMs > serverNowMs()) return i18n_.tr(QStringLiteral("group.muted"));
    return {};
  }

  QPointer<GroupManager> manager_;
  NameOf nameOf_;
  const I18n& i18n_;
};

// Paints a row: the avatar at the leading side, the name, and under it the role or mute tag.
class GroupMembersDialog::Delegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Only the height matters here: the list view stretches each row to the width of its viewport.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, kRowHeight}; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    paintItemBackground(painter, option);

    const bool dark = isDarkItem(option);
    const ThemePalette colours = themeColor(dark);
    const Qt::LayoutDirection direction = option.direction;
    const QRect row = option.rect;
    // Positions are worked out for left-to-right and then mirrored within the row. In a row 360
    // wide the avatar starts at x 16, or at x 304 for right-to-left, 8 below the top in both
    // cases.
    const QRect avatar = QStyle::visualRect(
        direction, row,
        QRect(row.left() + kSideMargin, row.top() + (row.height() - kAvatarSize) / 2, kAvatarSize, kAvatarSize));
    const QString userId = index.data(kUserIdRole).toString();
    const QString name = index.data(Qt::DisplayRole).toString();
    const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(avatar, personAvatar(userId, name, kAvatarSize, ratio, 6, dark, kLetterPixels));

    const int textLeft = row.left() + kSideMargin + kAvatarSize + kAvatarGap;
    // QRect::right() is the last pixel inside, hence the + 1. In a row of 360 the text starts at
    // 16 + 40 + 12 = 68 and is 276 wide, which leaves 16 free at the far side.
    const QRect text = QStyle::visualRect(direction, row,
                                          QRect(textLeft, row.top(), row.right() - kSideMargin - textLeft + 1, row.height()));
    // In a very narrow row only the background and avatar are painted.
    if (text.width() <= 0) return;
    // The result is an absolute alignment, so the painter's own layout direction does not flip it
    // a second time.
    const Qt::Alignment leading = QStyle::visualAlignment(direction, Qt::AlignLeft);
    const QString tag = index.data(kTagRole).toString();
    QFont nameFont = option.font;
    const QFontMetrics nameMetrics(nameFont);
    QFont tagFont = option.font;
    tagFont.setPixelSize(kTagPixelSize);
    const QFontMetrics tagMetrics(tagFont);
    // Name and tag are centred as one block. With a name 16 high and a tag 14 high the block is 16
    // + 2 + 14 = 32, so in a row of 56 it starts 12 down; without a tag the name alone starts 20
    // down.
    const int lines = nameMetrics.height() + (tag.isEmpty() ? 0 : 2 + tagMetrics.height());
    const int top = text.top() + (text.height() - lines) / 2;

    // The view paints further rows with the same painter, so font, pen and direction are put back
    // afterwards.
    painter->save();
    painter->setLayoutDirection(direction);
    painter->setFont(nameFont);
    painter->setPen(colours.textPrimary);
    painter->drawText(QRect(text.left(), top, text.width(), nameMetrics.height()), leading | Qt::AlignVCenter,
                      elidedPreview(nameMetrics, name, text.width()));
    if (!tag.isEmpty()) {
      painter->setFont(tagFont);
      painter->setPen(colours.textTertiary);
      painter->drawText(QRect(text.left(), top + nameMetrics.height() + 2, text.width(), tagMetrics.height()),
                        leading | Qt::AlignVCenter, elidedPreview(tagMetrics, tag, text.width()));
    }
    painter->restore();
  }
};

// Builds the widgets first, then the connections, and ends with onMembersChanged, which needs the
// model, list, title and timer to exist.
GroupMembersDialog::GroupMembersDialog(GroupManager& manager, NameOf nameOf, const I18n& i18n, QWidget* parent)
    : QDialog(parent), manager_(manager), i18n_(i18n) {
  setObjectName(QStringLiteral("groupMembersDialog"));
  resize(360, 560);
  setMinimumSize(280, 300);

  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("groupInfoTitle"));
  title_->setTextFormat(Qt::PlainText);

  model_ = new Model(manager, std::move(nameOf), i18n, this);
  list_ = new QListView(this);
  list_->setObjectName(QStringLiteral("groupMemberList"));
  // One height for every row: the view lays out 100,000 rows without asking each for its size.
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setMouseTracking(true);
  // The view does not take ownership of a delegate, so the list is made its parent.
  list_->setItemDelegate(new Delegate(list_));
  list_->setModel(model_);
  list_->setAccessibleName(i18n.tr(QStringLiteral("group.members")));

  // On the panel's own background, with its overlay scroll bar.
  list_->setAutoFillBackground(false);
  list_->viewport()->setAutoFillBackground(false);
  if (OverlayScrollBar* bar = installOverlayScrollBar(list_, 64)) bar->setAutoHide(true);
  auto* body = new QWidget(this);
  body->setObjectName(QStringLiteral("groupInfoBody"));
  body->setAttribute(Qt::WA_StyledBackground);
  title_->setParent(body);
  list_->setParent(body);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 12, 0, 0);
  column->setSpacing(8);
  auto* head = new QHBoxLayout;
  head->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
  head->addWidget(title_, 1);
  column->addLayout(head);
  column->addWidget(list_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(body);

  namesTimer_ = new QTimer(this);
  // Single shot with interval 0: many starts in one turn of the event loop, as in a fast scroll,
  // end in one askNames, run after the pending events.
  namesTimer_->setSingleShot(true);
  namesTimer_->setInterval(0);
  connect(namesTimer_, &QTimer::timeout, this, &GroupMembersDialog::askNames);
  // The overload without arguments is picked on purpose: start(int) would take the scroll value as
  // the timer's interval.
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, namesTimer_, qOverload<>(&QTimer::start));
  // The range changes when the list is resized or its length changes, which can bring other rows
  // into view without any scrolling.
  connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, namesTimer_, qOverload<>(&QTimer::start));
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
    const QString userId = index.data(kUserIdRole).toString();
    if (userId.isEmpty()) return;
    const QRect rect = list_->visualRect(index);
    // The corner below the row on its leading side, sent in global coordinates so that a menu can
    // open there.
    const QPoint corner = layoutDirection() == Qt::RightToLeft ? rect.bottomRight() : rect.bottomLeft();
    emit memberClicked(userId, list_->viewport()->mapToGlobal(corner));
  });
  connect(&manager, &GroupManager::changed, this, &GroupMembersDialog::onMembersChanged);
  onMembersChanged();
}

GroupMembersDialog::~GroupMembersDialog() = default;

void GroupMembersDialog::onMembersChanged() {
  // The position is held across the sync, so an update does not move the list under the reader. If
  // the list became shorter, the scroll bar limits the value to its new range.
  const int scroll = list_->verticalScrollBar()->value();
  model_->sync();
  list_->verticalScrollBar()->setValue(scroll);
  const QString title = i18n_.trCount(QStringLiteral("group.members_count"), manager_.members().size(),
                                 {{QStringLiteral("count"), QString::number(manager_.members().size())}});
  title_->setText(title);
  setWindowTitle(title);
  // Other members may now be in view at the same scroll position, where no scroll signal would
  // come.
  namesTimer_->start();
}

// The delegate fetches each name and picture while painting, so the model need not be told of the
// change.
void GroupMembersDialog::refreshRows() { list_->viewport()->update(); }

int GroupMembersDialog::rowCount() const { return model_->rowCount(QModelIndex()); }

QString GroupMembersDialog::titleText() const { return title_->text(); }

QStringList GroupMembersDialog::visibleIds() const {
  QStringList ids;
  const int rows = rowCount();
  if (rows == 0 || list_->viewport()->height() <= 0) return ids;
  // The rows are found by probing just inside the top and bottom edges, so rows cut off at an edge
  // count as well.
  const QModelIndex first = list_->indexAt(QPoint(1, 1));
  const QModelIndex last = list_->indexAt(QPoint(1, list_->viewport()->height() - 1));
  const int from = first.isValid() ? first.row() : 0;
  // No row at the bottom edge means the list ends above it, and the last row is taken. The cap
  // counts from the first row: from 20 the loop goes to 79 at most, which is 60 ids.
  const int to = std::min(last.isValid() ? last.row() : rows - 1, from + kNamesPerAsk - 1);
  for (int row = from; row <= to; ++row) ids.append(model_->index(row).data(kUserIdRole).toString());
  return ids;
}

void GroupMembersDialog::askNames() {
  // A hidden dialog asks for nothing, even if the timer was started before it was shown.
  if (!isVisible()) return;
  const QStringList ids = visibleIds();
  if (!ids.isEmpty()) emit namesWanted(ids);
}

}  // namespace pellumo::desktop
