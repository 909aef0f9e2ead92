/*
 * Shows a searchable column of friends, with foldable sections for groups, tags and channels, and
 * reports what the user picks as signals. A new book, badge, search text or fold ends in
 * rebuild(), which clears and refills a table of rows; the Rows model answers the view from that
 * table. Conversations of an open section are not in the table: sections_ notes where their rows
 * lie, and rowAt() and listRow() convert between the two numberings. Row widgets exist only near
 * the viewport, made by materializeVisibleRows(). While quiet_ is set, a change of the current row
 * emits nothing.
 */
#include "desktop/contacts/contact_list.h"

#include <QAbstractListModel>
#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHash>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <memory>
#include <optional>

#include "desktop/directory/avatar_binding.h"
#include "desktop/host/thread_pool_job.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/overlay_scroll_bar.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

// The length is passed along, so a zero byte inside the text does not cut it short.
QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// 99 gives "99" and 100 gives "99+", which keeps the badge to three characters.
QString badgeText(int count) { return count > 99 ? QStringLiteral("99+") : QString::number(count); }

QLabel* plainLabel(const QString& objectName, const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  // By default a QLabel guesses whether its text is rich text. Fixed to plain, a name that
  // contains tags shows as it was typed.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

// A row's title: a name ends in "…" where the row is too narrow for it.
ElidingLabel* rowTitle(const QString& text, QWidget* row) {
  auto* label = new ElidingLabel(row);
  label->setObjectName(QStringLiteral("convTitle"));
  label->setFullText(text);
  alignToLeadingEdge(label);
  return label;
}

// The avatar-and-title row of friends, groups and channels.
QWidget* personRow(const QString& ownerId, const QString& avatarName, const QString& title, bool channelBadge) {
  auto* row = new QWidget;
  // Clicks pass through the row widget to the list's viewport, which turns them into a current row
  // and a clicked signal. Without this the widget laid over the row would take them.
  row->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QHBoxLayout(row);
  setLeadingMargins(layout, row, 36, 0, 12, 0);
  layout->setSpacing(8);
  auto* avatar = new QLabel(row);
  avatar->setObjectName(QStringLiteral("convAvatar"));
  avatar->setFixedSize(30, 30);
  avatar->setAlignment(Qt::AlignCenter);
  bindAvatar(avatar, ownerId, avatarName, 6);
  if (channelBadge) setChannelBadge(avatar, true);
  layout->addWidget(avatar);
  layout->addWidget(rowTitle(title, row), 1);
  return row;
}

}  // namespace


// The rows of the column as the view reads them; the list keeps the table.
class ContactList::Rows : public QAbstractListModel {
 public:
  explicit Rows(ContactList* list) : QAbstractListModel(list), list_(list) {}

  // The table is being replaced: the view lets go of every row, then reads the new ones.
  void begin() { beginResetModel(); }
  // Closes the reset opened by begin(). The table must be complete by then, because the view may
  // ask for counts and data at once.
  void end() { endResetModel(); }
  // A row's height changed (a wrapped hint at a new width).
  void heightChanged(int row) { emit dataChanged(index(row), index(row), {Qt::SizeHintRole}); }

  // A flat list: a valid parent is a row, and rows have no children.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : list_->rowCount();
  }
  QVariant data(const QModelIndex& index, int role) const override {
    return index.isValid() ? list_->rowData(index.row(), role) : QVariant();
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? list_->rowFlags(index.row()) : Qt::NoItemFlags;
  }

 private:
  ContactList* list_;
};

// The list view, laying its rows out again when a row's height changed.
class ContactList::View : public QListView {
 public:
  using QListView::QListView;
  // The scheduling call is protected in Qt's view class, so the subclass opens it to the list. The
  // layout runs later from the event loop, so several requests in a row cost one layout.
  void layOutAgain() { scheduleDelayedItemsLayout(); }
};

// The user's own remark wins over the friend's nickname; the translated "unnamed" text stands in
// when both are empty.
QString contactDisplayName(const ContactEntry& entry, const I18n& i18n) {
  if (!entry.remark.empty()) return fromUtf8(entry.remark);
  if (!entry.nickname.empty()) return fromUtf8(entry.nickname);
  return i18n.tr(QStringLiteral("contacts.unnamed"));
}

QLabel* makeNamedLabel(const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  return label;
}

// Returns the row it was given so that calls can be nested; null passes straight through. A row
// without a layout still gets the minimum height.
QWidget* setRowMetrics(QWidget* row) {
  if (row == nullptr) return row;
  if (row->layout() != nullptr) row->layout()->setContentsMargins(0, 4, 0, 4);
  row->setMinimumHeight(50);
  return row;
}

ContactList::ContactList(const I18n& i18n, QWidget* parent)
    : QWidget(parent), i18n_(i18n), book_(std::make_shared<const ContactBook>()) {
  setObjectName(QStringLiteral("contactList"));
  // A subclass of QWidget paints a style sheet background only with this attribute set.
  setAttribute(Qt::WA_StyledBackground);

  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("contactSearch"));
  search_->setPlaceholderText(i18n_.tr(QStringLiteral("contacts.search")));
  search_->setClearButtonEnabled(true);
  search_->setFixedHeight(26);
  auto* lead = new QAction(search_);
  lead->setObjectName(QStringLiteral("searchLeadIcon"));
  // The icon is decoration; a disabled action does not react to clicks.
  lead->setEnabled(false);
  search_->addAction(lead, QLineEdit::LeadingPosition);
  search_->setProperty("searchLead", true);
  updateSearchLeadIcon();
  search_->installEventFilter(this);

  manage_ = new QPushButton(this);
  manage_->setObjectName(QStringLiteral("favSideNew"));
  manage_->setCursor(Qt::PointingHandCursor);
  setButtonLineIcon(manage_, 81, 22, QColor());
  manage_->setText(i18n_.tr(QStringLiteral("contacts.manage")));
  connect(manage_, &QPushButton::clicked, this, &ContactList::manageRequested);

  list_ = new View(this);
  list_->setObjectName(QStringLiteral("conversationList"));
  list_->setProperty("flatItems", true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  model_ = new Rows(this);
  list_->setModel(model_);
  OverlayScrollBar* bar = installOverlayScrollBar(list_, 64);
  if (bar != nullptr) {
    bar->setObjectName(QStringLiteral("contactOverlayScrollBar"));
    bar->setAutoHide(true);
  }
  // The viewport's size and show events decide which rows need widgets, see eventFilter().
  list_->viewport()->installEventFilter(this);

  placeholder_ = new QLabel(this);
  placeholder_->setObjectName(QStringLiteral("placeholder"));
  placeholder_->setAlignment(Qt::AlignCenter);
  placeholder_->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 11, 0, 0);
  layout->setSpacing(8);
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(13, 0, 13, 3);
  searchRow->addWidget(search_);
  layout->addLayout(searchRow);
  auto* manageRow = new QHBoxLayout;
  manageRow->setContentsMargins(12, 0, 12, 7);
  manageRow->addWidget(manage_);
  layout->addLayout(manageRow);
  layout->addWidget(list_, 1);
  layout->addWidget(placeholder_);
  // Takes up the height left over when rebuild() caps the list, so that the placeholder stays
  // right below the last row.
  layout->addStretch();

  connect(search_, &QLineEdit::textChanged, this, [this] { rebuild(); });
  // Connected after setModel(), because setting a model gives the view a new selection model and a
  // connection to the earlier one would hear nothing.
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) { onCurrentChanged(current); });
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { onClicked(index); });
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { materializeVisibleRows(); });

  // Last, since it uses the search field, list, model and placeholder made above. It gives the
  // column its fixed rows before any book arrives.
  rebuild();
}

ContactList::~ContactList() = default;

void ContactList::setContacts(const ContactBook& book) {
  // Title-cache changes arrive for every name; the friends themselves rarely differ.
  if (bookSet_ && book.friends == book_->friends) return;
  // Copies the book, so the caller may change or drop its own afterwards.
  setContacts(std::make_shared<const ContactBook>(book));
}

// Null, the book already shown and the book being sorted are ignored. Identity is compared here,
// not content, so a different book object with equal friends still rebuilds.
void ContactList::setContacts(std::shared_ptr<const ContactBook> book) {
  if (!book || (bookSet_ && book == book_) || book == sorting_) return;
  if (book->friends.size() < kSortedHere) {
    // Disowns a sort that may still be running: its result will no longer match sorting_ and is
    // dropped, so an older long book cannot replace this newer short one.
    sorting_.reset();
    book_ = std::move(book);
    bookSet_ = true;
    rebuild();
    return;
  }
  // A long book is sorted on a pool thread (the book is shared and never changed); the rows go on
  // showing the book they show until its order is there. A newer book makes this one's order moot.
  sorting_ = book;
  // Both closures hold the book, because the sorted vector is only pointers to its entries.
  runForReceiver(
      this, [book] { return std::make_shared<std::vector<const ContactEntry*>>(book->sortedEntries()); },
      [this, book](std::optional<std::shared_ptr<std::vector<const ContactEntry*>>> sorted) {
        if (!sorted || sorting_ != book) return;
        sorting_.reset();
        book_ = book;
        sorted_ = std::move(**sorted);
        // Marks the order as belonging to this book, so that rebuild() does not sort it again on
        // this thread.
        sortedFor_ = book;
        bookSet_ = true;
        rebuild();
      });
}

// The count is part of a row's text and widget, so a new one goes through a full rebuild; an equal
// one costs nothing.
void ContactList::setNewFriendsBadge(int count) {
  if (count == newFriendsCount_) return;
  newFriendsCount_ = count;
  rebuild();
}

// Lists that share their data, or are both empty, count as unchanged without a look at the
// entries. Others are compared entry by entry only up to kComparedHere; a longer list is taken as
// changed, since the comparison itself would cost too much here.
void ContactList::setGroupsAndChannels(const NamedConversations& groups, const NamedConversations& channels) {
  const auto same = [](const NamedConversations& given, const NamedConversations& shown) {
    if (given.isSharedWith(shown) || (given.isEmpty() && shown.isEmpty())) return true;
    return given.size() <= kComparedHere && given == shown;
  };
  if (same(groups, groups_) && same(channels, channels_)) return;
  groups_ = groups;
  channels_ = channels;
  rebuild();
}

// Picks the first row with this id. A friend can have several rows (under an open tag, among the
// starred, under a letter), so the topmost one becomes current. An empty or unknown id clears the
// selection.
void ContactList::selectContact(const QString& id) {
  int target = -1;
  // Friends are in the table: the sections' rows are not looked at.
  for (size_t index = 0; index < rows_.size() && target < 0 && !id.isEmpty(); ++index) {
    const Kind kind = rows_[index].kind;
    // Table index and list row differ once an open section lies above, and the model counts in
    // list rows.
    const int row = listRow(index);
    if ((kind == Kind::Friend || kind == Kind::NewFriends) && rowId(row) == id) target = row;
  }
  // Made current by the program, not the user: nothing is emitted.
  quiet_ = true;
  if (target < 0) {
    list_->selectionModel()->clear();
  } else {
    list_->selectionModel()->setCurrentIndex(model_->index(target), QItemSelectionModel::ClearAndSelect);
  }
  quiet_ = false;
}

// The widest of the two fixed parts. 24 is the button row's margins, 12 on each side; 86 is what
// surrounds the title in newFriendsWidget(): 36 before, 38 for the avatar holder and 12 after.
int ContactList::preferredWidth() const {
  auto* probe = new QLabel(i18n_.tr(QStringLiteral("contacts.new_friends")), list_);
  probe->setObjectName(QStringLiteral("convTitle"));
  // The probe bears the real title's object name and is polished first, so that its size hint uses
  // the same styled font.
  probe->ensurePolished();
  const int titleWidth = probe->sizeHint().width();
  delete probe;
  return std::max(manage_->sizeHint().width() + 24, titleWidth + 86);
}

void ContactList::setSearchText(const QString& text) { search_->setText(text); }

QStringList ContactList::rowTexts() const {
  QStringList texts;
  texts.reserve(rowCount());
  for (int row = 0; row < rowCount(); ++row) texts.append(rowText(row));
  return texts;
}

QListView* ContactList::listView() const { return list_; }

// Null also for a valid row that is too far from the viewport to have a widget.
QWidget* ContactList::rowWidget(int row) const {
  return row >= 0 && row < rowCount() ? list_->indexWidget(model_->index(row)) : nullptr;
}

int ContactList::currentRow() const {
  const QModelIndex current = list_->currentIndex();
  return current.isValid() ? current.row() : -1;
}

// Only friends and the new-friends row have an id; headers, hints and conversations give an empty
// string. Selection and contactSelected rest on this difference.
QString ContactList::rowId(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  const Row r = rowAt(row);
  if (r.kind == Kind::NewFriends) return QStringLiteral("new_friends");
  if (r.kind == Kind::Friend) return fromUtf8(friends_[size_t(r.ref)]->friendId);
  return {};
}

// Asks whether the label was hidden on purpose, not whether it is on screen, so the answer holds
// before the window is shown as well.
QString ContactList::placeholderText() const { return placeholder_->isHidden() ? QString() : placeholder_->text(); }

// The key is the one stored by addFoldHeader(). The "tag:" prefix keeps a tag named "group"
// ("tag:group") apart from the groups section.
void ContactList::toggleSection(const QString& key) {
  if (key == QLatin1String("group")) {
    groupsOpen_ = !groupsOpen_;
  } else if (key == QLatin1String("channel")) {
    channelsOpen_ = !channelsOpen_;
  } else if (key == QLatin1String("tags")) {
    tagsOpen_ = !tagsOpen_;
  } else if (key.startsWith(QLatin1String("tag:"))) {
    const QString tag = key.mid(4);
    // remove() returns false when the tag was not open, and then it is added: one line for both
    // directions.
    if (!openTags_.remove(tag)) openTags_.insert(tag);
  }
  // The key may refer into folds_, which rebuild() clears, so it must not be read after this call.
  rebuild();
}

bool ContactList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_) {
    const QEvent::Type type = event->type();
    if (type == QEvent::PaletteChange || type == QEvent::LayoutDirectionChange ||
        type == QEvent::ScreenChangeInternal) {  // Qt 6.4 has no pixel-ratio event of its own
      updateSearchLeadIcon();
    }
  } else if (list_ != nullptr && watched == list_->viewport()) {
    if (event->type() == QEvent::Resize) {
      const auto* resize = static_cast<QResizeEvent*>(event);
      // Wrapped hints change height with the width only. They are fitted before the visible rows
      // are worked out, because their heights move the rows below them.
      if (resize->size().width() != resize->oldSize().width()) fitHintRows();
      materializeVisibleRows();
    } else if (event->type() == QEvent::Show) {
      materializeVisibleRows();
    }
  }
  // The events are only watched; passing them on lets the search field and the viewport handle
  // them as usual.
  return QWidget::eventFilter(watched, event);
}

QString ContactList::currentContactId() const { return rowId(currentRow()); }

// Replaces all rows in one model reset. A search lists just the matching friends; otherwise the
// order is new friends, groups, tags, channels, starred friends, then all friends by letter. The
// current contact is noted by id first and selected again at the end, since row numbers mean
// nothing across a rebuild.
void ContactList::rebuild() {
  ++rebuilds_;
  const QString keep = currentContactId();
  const QString text = search_->text();
  // Blanks alone do not count as a search, but a real query goes to the book untrimmed.
  const bool searching = !text.trimmed().isEmpty();
  quiet_ = true;
  model_->begin();
  rows_.clear();
  friends_.clear();
  folds_.clear();
  texts_.clear();
  sections_.clear();
  sectionRows_ = 0;
  // The view drops its row widgets on a reset, so the noted row numbers would point at widgets
  // that are gone.
  madeRows_.clear();
  const ContactBook& book = *book_;
  int shownFriends = 0;
  if (searching) {
    const QByteArray query = text.toUtf8();
    const std::vector<const ContactEntry*> found =
        book.searchEntries(std::string_view(query.constData(), size_t(query.size())));
    addFriendRows(found);
    shownFriends = int(found.size());
  } else {
    rows_.push_back(Row{Kind::NewFriends, 0, 54});
    addConversationSection(QStringLiteral("group"), i18n_.tr(QStringLiteral("conv.title.group")), groups_,
                           groupsOpen_);
    // Sorted once per book: a badge or a folded section rebuilds the rows, not the order.
    if (sortedFor_ != book_) {
      sorted_ = book.sortedEntries();
      sortedFor_ = book_;
    }
    const std::vector<const ContactEntry*>& sorted = sorted_;
    addTagSections(sorted);
    addConversationSection(QStringLiteral("channel"), i18n_.tr(QStringLiteral("conv.title.channel")), channels_,
                           channelsOpen_);
    // Starred friends are listed here in addition to their place under their letter.
    std::vector<const ContactEntry*> starred;
    for (const ContactEntry* entry : sorted) {
      if (entry->starred) starred.push_back(entry);
    }
    if (!starred.empty()) {
      addPlainHeader(i18n_.tr(QStringLiteral("contacts.starred")));
      addFriendRows(starred);
    }
    // A letter heads each run of friends with the same index letter.
    size_t from = 0;
    // With initials A, A, B the first pass runs from 0 to 2 and puts one "A" above two friends;
    // the second runs from 2 to 3 for "B". This relies on equal initials being neighbours in the
    // sorted order; otherwise a letter would appear twice.
    while (from < sorted.size()) {
      size_t to = from + 1;
      while (to < sorted.size() && sorted[to]->initial == sorted[from]->initial) ++to;
      addPlainHeader(fromUtf8(sorted[from]->initial));
      addFriendRows(std::vector<const ContactEntry*>(sorted.begin() + qsizetype(from), sorted.begin() + qsizetype(to)));
      from = to;
    }
  }
  model_->end();
  quiet_ = false;

  QString hint;
  // Tested before the search result, so an empty book says it is empty even while a search text is
  // entered.
  if (book.friends.empty()) {
    hint = i18n_.tr(QStringLiteral("contacts.empty"));
  } else if (searching && shownFriends == 0) {
    hint = i18n_.tr(QStringLiteral("contacts.no_result"));
  }
  placeholder_->setText(hint);
  placeholder_->setVisible(!hint.isEmpty());
  if (hint.isEmpty()) {
    // Lifts the cap that an earlier rebuild may have set below.
    list_->setMaximumHeight(16777215);
  } else {
    // Without friends the rows are the few headers.
    int height = 2;
    // With all sections folded and 24-high headers this is 2 + 54 + 3 * 24 = 128. A search without
    // a match has no rows and leaves 2. Section rows are added apart, as they are not in rows_.
    for (const Row& row : rows_) height += row.height;
    height += sectionRows_ * kConversationHeight;
    list_->setMaximumHeight(height);
  }
  selectContact(keep);
  // A reset need not resize or scroll the viewport, so the new rows would otherwise wait for their
  // widgets.
  materializeVisibleRows();
}

QVariant ContactList::rowData(int row, int role) const {
  if (row < 0 || row >= rowCount()) return {};
  const Row r = rowAt(row);
  switch (role) {
    case Qt::SizeHintRole: return QSize(0, r.height);
    case Qt::AccessibleTextRole: return rowText(row);
    case Qt::UserRole: {
      const QString id = rowId(row);
      return id.isEmpty() ? QVariant() : QVariant(id);
    }
    case Qt::ToolTipRole:
      // Qt renders a tooltip that looks like markup as rich text, so the name goes through
      // plainToRichText() first.
      return r.kind == Kind::Friend ? QVariant(plainToRichText(contactDisplayName(*friends_[size_t(r.ref)], i18n_)))
                                    : QVariant();
    default: return {};
  }
}

// Sections and conversations can be clicked but not selected; plain headers and hints are inert.
// Unlike rowData() this does no range check, so the row must exist.
Qt::ItemFlags ContactList::rowFlags(int row) const {
  switch (rowAt(row).kind) {
    case Kind::NewFriends:
    case Kind::Friend: return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    case Kind::Group:
    case Kind::Channel:
    case Kind::FoldHeader: return Qt::ItemIsEnabled;
    default: return Qt::NoItemFlags;
  }
}

QString ContactList::rowText(int row) const {
  const Row r = rowAt(row);
  switch (r.kind) {
    case Kind::NewFriends: {
      const QString title = i18n_.tr(QStringLiteral("contacts.new_friends"));
      return newFriendsCount_ > 0 ? title + u' ' + badgeText(newFriendsCount_) : title;
    }
    case Kind::FoldHeader: {
      const Fold& fold = folds_[size_t(r.ref)];
      // The text form of the arrow that foldHeaderWidget() draws as an icon, for accessibility and
      // rowTexts().
      return (fold.open ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + fold.counted;
    }
    case Kind::Group:
    case Kind::Channel: return conversationName(r);
    case Kind::Friend: return contactDisplayName(*friends_[size_t(r.ref)], i18n_);
    case Kind::Hint:
    case Kind::PlainHeader: return texts_.at(r.ref);
  }
  return {};
}

// The widget comes back without a parent; setIndexWidget() hands it to the view. Its content is
// fixed when it is made, so a change of text shows only after a rebuild.
QWidget* ContactList::makeRowWidget(const Row& row) const {
  switch (row.kind) {
    case Kind::Friend: {
      const ContactEntry& entry = *friends_[size_t(row.ref)];
      // The letter fallback uses the raw names, not the "unnamed" text.
      return personRow(fromUtf8(entry.friendId), fromUtf8(entry.remark.empty() ? entry.nickname : entry.remark),
                       contactDisplayName(entry, i18n_), false);
    }
    case Kind::Group:
    case Kind::Channel: {
      const QString& convId = conversationOf(row).first;
      const QString name = conversationName(row);
      // The channel badge follows the id's prefix, not the section the row stands in.
      return personRow(convId, name, name, convId.startsWith(QLatin1String("c_")));
    }
    case Kind::NewFriends: return newFriendsWidget(i18n_.tr(QStringLiteral("contacts.new_friends")));
    case Kind::PlainHeader: return plainHeaderWidget(texts_.at(row.ref));
    case Kind::Hint: return hintLabel(texts_.at(row.ref));
    case Kind::FoldHeader: {
      const Fold& fold = folds_[size_t(row.ref)];
      return foldHeaderWidget(fold.counted, fold.open, fold.indent);
    }
  }
  return nullptr;
}

QWidget* ContactList::newFriendsWidget(const QString& title) const {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("newFriendsRow"));
  row->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QHBoxLayout(row);
  setLeadingMargins(layout, row, 36, 0, 12, 0);
  layout->setSpacing(0);
  auto* holder = new QWidget(row);
  // Avatar and badge share one grid cell. The 30 by 30 avatar sits at the left, 8 from top and
  // bottom of the 46; the 16-high badge sits top right, reaching 8 past the avatar's edge and 8
  // down into it. 36 + 38 puts the title at 74, in line with personRow()'s 36 + 30 + 8.
  holder->setFixedSize(38, 46);
  auto* grid = new QGridLayout(holder);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* plus = plainLabel(QStringLiteral("newFriendsAvatar"), QStringLiteral("＋"), holder);
  plus->setFixedSize(30, 30);
  plus->setAlignment(Qt::AlignCenter);
  grid->addWidget(plus, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  auto* badge = plainLabel(QStringLiteral("convBadge"), badgeText(newFriendsCount_), holder);
  badge->setAlignment(Qt::AlignCenter);
  badge->setFixedHeight(16);
  badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  badge->setVisible(newFriendsCount_ > 0);
  grid->addWidget(badge, 0, 0, Qt::AlignRight | Qt::AlignTop);
  layout->addWidget(holder);
  layout->addWidget(rowTitle(title, row), 1);
  return row;
}

// The row refers to its text by position, so the size is read before the text is appended. Headers
// and hints share texts_.
void ContactList::addPlainHeader(const QString& title) {
  rows_.push_back(Row{Kind::PlainHeader, int(texts_.size()), 36});
  texts_.append(title);
}

QWidget* ContactList::plainHeaderWidget(const QString& title) const {
  auto* row = new QWidget;
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // A Latin letter would follow its own direction; the header keeps to the page's leading side.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  QLabel* label = plainLabel(QStringLiteral("contactGroup"), title, row);
  label->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft));
  label->setContentsMargins(rtl ? 0 : 24, 3, rtl ? 24 : 0, 0);
  layout->addWidget(label, 1);
  auto* lineRow = new QHBoxLayout;
  lineRow->setContentsMargins(rtl ? 0 : 36, 0, rtl ? 36 : 0, 0);
  auto* line = new QFrame(row);
  line->setObjectName(QStringLiteral("contactGroupLine"));
  line->setFixedHeight(1);
  lineRow->addWidget(line);
  layout->addLayout(lineRow);
  return row;
}

void ContactList::addFoldHeader(const QString& key, const QString& title, qint64 count, bool open, int indent) {
  const QString counted = appendCountSuffix(i18n_, title, count);
  // 24 high, or as high as its text where a script has taller lines.
  QLabel* probe = plainLabel(QStringLiteral("contactGroupText"), counted, list_);
  probe->ensurePolished();
  const int height = std::max(kFoldHeaderHeight, probe->sizeHint().height());
  delete probe;
  rows_.push_back(Row{Kind::FoldHeader, int(folds_.size()), height});
  folds_.push_back(Fold{key, counted, open, indent});
}

QWidget* ContactList::foldHeaderWidget(const QString& counted, bool open, int indent) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("contactGroup"));
  row->setAttribute(Qt::WA_StyledBackground);
  row->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QHBoxLayout(row);
  // A top-level section starts at 24 and a tag, with its indent of 16, at 40.
  setLeadingMargins(layout, row, indent + 24, 0, 0, 0);
  layout->setSpacing(4);
  auto* arrow = new QLabel(row);
  arrow->setObjectName(QStringLiteral("contactGroupArrow"));
  QLabel* text = plainLabel(QStringLiteral("contactGroupText"), counted, row);
  alignToLeadingEdge(text);
  setLabelLineIcon(arrow, open ? 51 : 52, 12, text);
  layout->addWidget(arrow);
  layout->addWidget(text, 1);
  return row;
}

QLabel* ContactList::hintLabel(const QString& text) const {
  QLabel* label = plainLabel(QStringLiteral("contactFoldHint"), text, nullptr);
  label->setWordWrap(true);
  setLeadingContentsMargins(label, 36, 8, 12, 8);
  alignToLeadingEdge(label);
  return label;
}

// Measures with a throwaway copy of the label that will be shown. The width is taken as at least
// 160, so a viewport not yet laid out does not wrap the text into a very tall row; the result is
// never below 24.
int ContactList::hintHeight(const QString& text) const {
  QLabel* probe = hintLabel(text);
  probe->setParent(list_->viewport());
  probe->ensurePolished();
  const int height = std::max(24, probe->heightForWidth(std::max(160, list_->viewport()->width())));
  delete probe;
  return height;
}

void ContactList::addHintRow(const QString& text) {
  rows_.push_back(Row{Kind::Hint, int(texts_.size()), hintHeight(text)});
  texts_.append(text);
}

// Rows hold an index into friends_, and friends_ holds pointers into the book. The same entry may
// be added several times, once for each place it appears.
void ContactList::addFriendRows(const std::vector<const ContactEntry*>& entries) {
  rows_.reserve(rows_.size() + entries.size());
  for (const ContactEntry* entry : entries) {
    rows_.push_back(Row{Kind::Friend, int(friends_.size()), 54});
    friends_.push_back(entry);
  }
}

void ContactList::fitHintRows() {
  bool changed = false;
  for (size_t row = 0; row < rows_.size(); ++row) {
    Row& r = rows_[row];
    if (r.kind != Kind::Hint) continue;
    const int height = hintHeight(texts_.at(r.ref));
    if (height == r.height) continue;
    r.height = height;
    model_->heightChanged(listRow(row));
    changed = true;
  }
  // One layout for all changed hints, asked for after the last height is stored.
  if (changed) list_->layOutAgain();
}

// Works out which rows are in view, widens that range, removes widgets far outside it and makes
// the ones lacking. Scrolling, resizing, showing and rebuilding all lead here, so calling it again
// with nothing changed must stay cheap.
void ContactList::materializeVisibleRows() {
  if (list_ == nullptr || rows_.empty()) return;
  const int count = rowCount();
  const QRect area = list_->viewport()->rect();
  // indexAt() gives an invalid index, row -1, where there is no row. The point lies one pixel
  // inside the viewport to keep off its edge.
  int first = list_->indexAt(area.topLeft() + QPoint(1, 1)).row();
  int last = list_->indexAt(QPoint(1, area.bottom() - 1)).row();
  if (first < 0) first = 0;
  // No row at the bottom edge: the list ends above it, or it is not laid out yet (a list never
  // shown, or grabbed while hidden, finds no row anywhere). Either way no more rows than the
  // viewport can hold are in view.
  if (last < 0) last = first + area.height() / kLeastRowHeight;
  // A few rows beyond each edge, so that a wheel step never shows an empty row.
  first = std::max(0, first - 4);
  // Rows 10 to 20 in view become 6 to 24, or 6 to 21 in a list of 22 rows.
  last = std::min(count - 1, last + 4);
  // Rows scrolled far away give their widgets back: the list holds what is near the view.
  const auto far = [&](int row) { return row < first - kKeptRows || row > last + kKeptRows; };
  // Widgets are removed while their numbers are still in madeRows_; only then are the numbers
  // erased. The band of kKeptRows beyond the range keeps small scrolls back and forth from
  // remaking them.
  for (const int row : madeRows_) {
    if (far(row) && row < count) list_->setIndexWidget(model_->index(row), nullptr);
  }
  madeRows_.erase(std::remove_if(madeRows_.begin(), madeRows_.end(), far), madeRows_.end());
  for (int row = first; row <= last; ++row) {
    const QModelIndex index = model_->index(row);
    // A row that has its widget keeps it and is not noted in madeRows_ twice.
    if (list_->indexWidget(index) != nullptr) continue;
    madeRows_.push_back(row);
    list_->setIndexWidget(index, makeRowWidget(rowAt(row)));
  }
}

// The header and its count appear even when folded. An open section without entries gets a hint
// row instead of a section record.
void ContactList::addConversationSection(const QString& key, const QString& title,
                                         const NamedConversations& entries, bool open) {
  addFoldHeader(key, title, qint64(entries.size()), open, 0);
  if (!open) return;
  if (entries.empty()) {
    addHintRow(i18n_.tr(key == QLatin1String("group") ? QStringLiteral("contacts.groups_empty")
                                                      : QStringLiteral("contacts.channels_empty")));
    return;
  }
  // The entries stay in their list, shared: the section only says where its rows are.
  const Kind kind = key == QLatin1String("group") ? Kind::Group : Kind::Channel;
  // The start is the row count before these entries are added to it. With new friends and the
  // groups header above, three groups start at row 2 and fill rows 2 to 4. Sections must be added
  // from top to bottom, as rowAt() and listRow() stop at the first one that lies further down.
  sections_.push_back(Section{rowCount(), int(entries.size()), kind});
  sectionRows_ += int(entries.size());
}

// Takes a list row. Inside a section the row is made up on the spot, its ref being the position in
// the conversation list. Otherwise the section rows above are subtracted: with three groups at
// rows 2 to 4, list row 5 is rows_[2].
ContactList::Row ContactList::rowAt(int row) const {
  int before = 0;
  for (const Section& section : sections_) {
    if (row < section.from) break;
    if (row < section.from + section.count) return Row{section.kind, row - section.from, kConversationHeight};
    before += section.count;
  }
  return rows_[size_t(row - before)];
}

// The inverse of rowAt() for table rows: with the same three groups, table index 1 stays 1 and
// index 2 becomes 5.
int ContactList::listRow(size_t tableIndex) const {
  int row = int(tableIndex);
  for (const Section& section : sections_) {
    if (section.from > row) break;
    row += section.count;
  }
  return row;
}

// Valid only for Group and Channel rows; in other kinds ref counts into another container. The
// pair holds the id first, then the name.
const QPair<QString, QString>& ContactList::conversationOf(const Row& row) const {
  return (row.kind == Kind::Channel ? channels_ : groups_)[row.ref];
}

QString ContactList::conversationName(const Row& row) const {
  const QString& name = conversationOf(row).second;
  if (!name.isEmpty()) return name;
  return i18n_.tr(row.kind == Kind::Channel ? QStringLiteral("conv.title.channel") : QStringLiteral("conv.title.group"));
}

// Groups friends by trimmed tag; blank tags are skipped. Tags appear in the order first met among
// the sorted friends, which order keeps because a hash has none. If the first friend has x and y
// and the second has y, the header counts 2, x lists one friend and y lists both.
void ContactList::addTagSections(const std::vector<const ContactEntry*>& sorted) {
  QStringList order;
  QHash<QString, std::vector<const ContactEntry*>> members;
  for (const ContactEntry* entry : sorted) {
    for (const std::string& raw : entry->tags) {
      const QString tag = fromUtf8(raw).trimmed();
      if (tag.isEmpty()) continue;
      auto it = members.find(tag);
      if (it == members.end()) {
        order.append(tag);
        it = members.insert(tag, {});
      }
      it->push_back(entry);
    }
  }
  addFoldHeader(QStringLiteral("tags"), i18n_.tr(QStringLiteral("contacts.tags")), order.size(), tagsOpen_, 0);
  // The grouping above is needed even when folded, for the number in the header.
  if (!tagsOpen_) return;
  if (order.isEmpty()) {
    addHintRow(i18n_.tr(QStringLiteral("contacts.tags_empty")));
    return;
  }
  for (const QString& tag : order) {
    const std::vector<const ContactEntry*>& list = members[tag];
    // Open tags are remembered by name, so they stay open across rebuilds and new books.
    const bool open = openTags_.contains(tag);
    addFoldHeader(QStringLiteral("tag:") + tag, tag, qint64(list.size()), open, 16);
    if (open) addFriendRows(list);
  }
}

void ContactList::updateSearchLeadIcon() {
  const bool rtl = search_->layoutDirection() == Qt::RightToLeft;
  // The negative margin draws the text 9 pixels closer to the icon, on whichever side the icon
  // leads.
  search_->setTextMargins(rtl ? 0 : -9, 0, rtl ? -9 : 0, 0);
  const QPalette& pal = search_->palette();
  // The theme is read off the palette: a window colour darker than its text means dark.
  const bool dark = pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
  auto* lead = search_->findChild<QAction*>(QStringLiteral("searchLeadIcon"));
  if (lead == nullptr) return;
  lead->setIcon(searchLeadIcon(themeColor(dark).leadIcon, search_->devicePixelRatioF(), search_->layoutDirection(),
                               false));
}

// Reached by keyboard moves as well as clicks. Rows without an id stay silent.
void ContactList::onCurrentChanged(const QModelIndex& current) {
  if (quiet_) return;
  const QString id = current.isValid() ? rowId(current.row()) : QString();
  if (!id.isEmpty()) emit contactSelected(id);
}

// Handles only rows that are not selectable; friends and new friends are reported by
// onCurrentChanged(), so emitting here too would announce them twice.
void ContactList::onClicked(const QModelIndex& index) {
  if (!index.isValid()) return;
  const Row row = rowAt(index.row());
  if (row.kind == Kind::FoldHeader) {
    toggleSection(folds_[size_t(row.ref)].key);
    // The toggle has rebuilt the table, so neither the index nor the row may be used any more.
    return;
  }
  if (row.kind == Kind::Group || row.kind == Kind::Channel) emit conversationActivated(conversationOf(row).first);
}

}  // namespace pellumo::desktop
