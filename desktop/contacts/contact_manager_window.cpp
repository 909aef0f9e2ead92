/*
 * Lets the user pick friends from a searchable, filtered list and tag or delete them in batches.
 * setContacts copies the book, sorts pointers into that copy, drops vanished friends from the
 * selection and rebuilds the filter column, which in turn rebuilds the list. A changed filter or
 * search text filters the sorted pointers again, and materializeVisibleRows then gives widgets to
 * the rows near the view. Checks live in a set of friend ids, so they outlast list rebuilds. A
 * batch goes out as one signal per friend, and finishBatch ends it with the number of failures.
 */
#include "desktop/contacts/contact_manager_window.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

#include "core/models/contact_text.h"
#include "desktop/directory/avatar_binding.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/round_check.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/window_placement.h"

namespace pellumo::desktop {

ContactManagerWindow::ContactManagerWindow(const I18n& i18n, QWidget* parent)
    : QWidget(parent, Qt::Window), i18n_(i18n) {
  setObjectName(QStringLiteral("contactManagerWindow"));
  setWindowTitle(i18n_.tr(QStringLiteral("contacts.manage")));
  resize(640, 560);
  placeOnFirstShow(this);

  auto* side = new QWidget(this);
  side->setObjectName(QStringLiteral("chatsSide"));
  side->setAttribute(Qt::WA_StyledBackground);
  // A starting width; fitSideToFilters replaces it each time the filters are rebuilt.
  side->setFixedWidth(160);
  filterList_ = new QListWidget(side);
  filterList_->setObjectName(QStringLiteral("conversationList"));
  filterList_->setProperty("chatList", true);
  filterList_->setFocusPolicy(Qt::NoFocus);
  filterList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(0, 24, 0, 0);
  sideLayout->addWidget(filterList_, 1);

  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("settingsPage"));
  page->setAttribute(Qt::WA_StyledBackground);
  searchEdit_ = new QLineEdit(page);
  searchEdit_->setObjectName(QStringLiteral("contactSearch"));
  searchEdit_->setPlaceholderText(i18n_.tr(QStringLiteral("contacts.search")));
  searchEdit_->setClearButtonEnabled(true);
  countLabel_ = new QLabel(page);
  countLabel_->setObjectName(QStringLiteral("contactSub"));
  managerList_ = new QListWidget(page);
  managerList_->setObjectName(QStringLiteral("contactManagerList"));
  managerList_->setFrameShape(QFrame::NoFrame);
  // The view's own selection is off because the checked friends are kept in selected_, which also
  // covers friends the current filter hides.
  managerList_->setSelectionMode(QAbstractItemView::NoSelection);
  selectionBar_ = new QWidget(page);
  selectedLabel_ = new QLabel(selectionBar_);
  selectedLabel_->setObjectName(QStringLiteral("contactSub"));
  statusLabel_ = new QLabel(selectionBar_);
  statusLabel_->setObjectName(QStringLiteral("contactSub"));
  statusLabel_->setWordWrap(true);
  tagEdit_ = new QLineEdit(selectionBar_);
  tagEdit_->setObjectName(QStringLiteral("contactSearch"));
  tagEdit_->setPlaceholderText(i18n_.tr(QStringLiteral("contacts.tag_add_hint")));
  // The same limit as in applyTagToSelected, which checks it again after trimming for callers that
  // pass a text of their own.
  tagEdit_->setMaxLength(16);
  tagEdit_->hide();
  setTagButton_ = new QPushButton(i18n_.tr(QStringLiteral("contacts.manage_set_tag")), selectionBar_);
  deleteButton_ = new QPushButton(i18n_.tr(QStringLiteral("contacts.manage_delete")), selectionBar_);
  deleteButton_->setObjectName(QStringLiteral("dangerButton"));
  auto* barLayout = new QHBoxLayout(selectionBar_);
  barLayout->setContentsMargins(0, 0, 0, 0);
  barLayout->setSpacing(8);
  barLayout->addWidget(selectedLabel_, 0);
  barLayout->addWidget(statusLabel_, 1);
  barLayout->addWidget(tagEdit_, 0);
  barLayout->addWidget(setTagButton_, 0);
  barLayout->addWidget(deleteButton_, 0);
  selectionBar_->hide();

  auto* searchRow = new QHBoxLayout;
  searchRow->setSpacing(12);
  searchRow->addWidget(searchEdit_, 1);
  searchRow->addWidget(countLabel_, 0);
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(24, 24, 24, 12);
  pageLayout->setSpacing(12);
  pageLayout->addLayout(searchRow);
  pageLayout->addWidget(managerList_, 1);
  pageLayout->addWidget(selectionBar_, 0);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(side, 0);
  layout->addWidget(page, 1);

  // The key is stored before the rebuild because rebuildList reads filterKey_, not the current
  // row. Row -1 means no current row and leaves the old filter in place.
  connect(filterList_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0) return;
    filterKey_ = filterList_->item(row)->data(Qt::UserRole).toString();
    rebuildList();
  });
  connect(searchEdit_, &QLineEdit::textChanged, this, [this] { rebuildList(); });
  // A click anywhere on a row toggles its friend. The new state is worked out from selected_, not
  // from the check mark, which the row's widget merely displays.
  connect(managerList_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const QString id = item->data(Qt::UserRole).toString();
    setFriendChecked(id, !selected_.contains(id));
  });
  connect(managerList_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { emit contactActivated(item->data(Qt::UserRole).toString()); });
  connect(managerList_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { materializeVisibleRows(); });
  // The viewport grows or appears without any scrolling, so the scroll bar's signal alone would
  // leave newly uncovered rows without widgets.
  managerList_->viewport()->installEventFilter(this);
  connect(setTagButton_, &QPushButton::clicked, this, &ContactManagerWindow::clickSetTag);
  connect(deleteButton_, &QPushButton::clicked, this, &ContactManagerWindow::clickDelete);
  connect(tagEdit_, &QLineEdit::returnPressed, this, &ContactManagerWindow::onTagReturn);

  // Comes last because it runs on into rebuildList, which uses the search field, the count label
  // and the friend list. Before any book is set it yields the "all" and "starred" filters.
  rebuildFilters();
}

ContactManagerWindow::~ContactManagerWindow() = default;

// Fills in rows when the list's viewport is shown or resized. The event is still passed on, so the
// list handles it as usual.
bool ContactManagerWindow::eventFilter(QObject* watched, QEvent* event) {
  if (managerList_ != nullptr && watched == managerList_->viewport() &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    materializeVisibleRows();
  }
  return QWidget::eventFilter(watched, event);
}

// Takes a new book and brings everything derived from it up to date. The order matters: assigning
// contacts_ invalidates the pointers in sorted_, so sortSnapshot must run before anything reads
// them, and the list is rebuilt from the fresh order afterwards.
void ContactManagerWindow::setContacts(const ContactBook& book) {
  if (&book != &contacts_) contacts_ = book;
  sortSnapshot();
  // Once no batch is running, the book is taken as the truth about tags. During a batch it may
  // lack tags already requested, so the pending lists stay.
  if (!busy_) pendingTags_.clear();
  // Friends gone from the book leave the selection, so the count in the bar and the ids of the
  // next batch agree.
  for (auto it = selected_.begin(); it != selected_.end();) {
    it = contacts_.find(it->toStdString()) == nullptr ? selected_.erase(it) : std::next(it);
  }
  rebuildFilters();
  // Besides refreshing the count this disarms the delete button, as the confirmation may have
  // named a number that no longer holds.
  updateSelectionBar();
}

// Ends a batch: the caller's failures are added to the friends that applyTagToSelected skipped
// itself. With 5 friends checked, 2 of them skipped for having 20 tags and 1 of the 3 requests
// failing, the bar reports 3.
void ContactManagerWindow::finishBatch(int failed) {
  const int total = failed + localFailures_;
  localFailures_ = 0;
  busy_ = false;
  setButtonsBusy(false);
  showBatchResult(total);
}

// Forgets the tags requested for one friend, so that currentTags goes back to what the book holds
// for them.
void ContactManagerWindow::dropPendingTags(const QString& userId) { pendingTags_.remove(userId); }

// The friend's tags with those already requested, which take precedence over the book. A request
// carries the whole tag list, so a second tag added before the book catches up must build on the
// first or it would drop it. An unknown friend has no tags.
QStringList ContactManagerWindow::currentTags(const QString& userId) const {
  const auto pending = pendingTags_.constFind(userId);
  if (pending != pendingTags_.constEnd()) return *pending;
  QStringList tags;
  if (const ContactEntry* entry = contacts_.find(userId.toStdString())) {
    for (const std::string& tag : entry->tags) tags.append(QString::fromStdString(tag));
  }
  return tags;
}

// Requests the tag for each checked friend who lacks it and returns the number of requests. A
// running batch, a blank text or one over 16 UTF-16 units after trimming gives -1, which callers
// take as "keep the input open"; 0 means the text was valid but nothing had to be sent.
int ContactManagerWindow::applyTagToSelected(const QString& text) {
  const QString tag = text.trimmed();
  if (busy_ || tag.isEmpty() || tag.size() > 16) return -1;
  const QStringList ids = selectedIds();
  if (ids.isEmpty()) {
    statusLabel_->clear();
    return 0;
  }
  int sent = 0;
  int skipped = 0;
  for (const QString& id : ids) {
    QStringList tags = currentTags(id);
    // A friend who has the tag already counts neither as sent nor as failed.
    if (tags.contains(tag)) continue;
    // At most 20 tags per friend: one with 19 still gets the new tag, one with 20 is skipped and
    // counted as a failure.
    if (tags.size() >= 20) {
      ++skipped;
      continue;
    }
    tags.append(tag);
    pendingTags_.insert(id, tags);
    emit friendTagsRequested(id, tags);
    ++sent;
  }
  statusLabel_->clear();
  // With nothing sent this is the final result; otherwise finishBatch replaces it with the total.
  if (skipped > 0) showBatchResult(skipped);
  if (sent > 0) {
    localFailures_ = skipped;
    busy_ = true;
    setButtonsBusy(true);
  }
  return sent;
}

// Derives the bar from the selection and the status text, so it has to run after either changes.
// It also takes back an armed delete, so a confirmation never carries over to a different
// selection.
void ContactManagerWindow::updateSelectionBar() {
  const int count = int(selected_.size());
  // The bar stays up without a selection while there is a result to read, as after a delete batch,
  // which empties the selection.
  selectionBar_->setVisible(count > 0 || !statusLabel_->text().isEmpty());
  selectedLabel_->setVisible(count > 0);
  setTagButton_->setVisible(count > 0);
  deleteButton_->setVisible(count > 0);
  selectedLabel_->setText(
      i18n_.trCount(QStringLiteral("contacts.manage_selected"), count, {{QStringLiteral("count"), QString::number(count)}}));
  deleteArmed_ = false;
  deleteButton_->setText(i18n_.tr(QStringLiteral("contacts.manage_delete")));
  if (count == 0) tagEdit_->hide();
}

// The first click opens the tag field, the next one applies its text. The field closes unless the
// result is -1, so a rejected text stays there to be corrected.
void ContactManagerWindow::clickSetTag() {
  // isHidden asks for the field's own flag; isVisible would also be false whenever the bar or the
  // window is not shown.
  if (tagEdit_->isHidden()) {
    tagEdit_->show();
    tagEdit_->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (applyTagToSelected(tagEdit_->text()) != -1) {
    tagEdit_->clear();
    tagEdit_->hide();
  }
}

void ContactManagerWindow::onTagReturn() {
  if (applyTagToSelected(tagEdit_->text()) >= 0) {
    tagEdit_->clear();
    tagEdit_->hide();
  }
}

// Deleting takes two clicks: the first arms the button and puts the number of friends in its text,
// the second deletes. Any updateSelectionBar in between makes the next click a first one again.
void ContactManagerWindow::clickDelete() {
  if (deleteArmed_) {
    deleteSelectedFriends();
    return;
  }
  deleteArmed_ = true;
  deleteButton_->setText(i18n_.trCount(QStringLiteral("contacts.manage_delete_confirm"), selected_.size(),
                                  {{QStringLiteral("count"), QString::number(selected_.size())}}));
}

void ContactManagerWindow::deleteSelectedFriends() {
  // The ids are copied before the selection is cleared, and the loop below runs over this copy, so
  // a receiver that calls setContacts does not disturb it.
  const QStringList ids = selectedIds();
  if (busy_ || ids.isEmpty()) return;
  statusLabel_->clear();
  selected_.clear();
  localFailures_ = 0;
  deleteArmed_ = false;
  // Set before the signals go out, so that a receiver answering at once with finishBatch finds the
  // batch already running.
  busy_ = true;
  setButtonsBusy(true);
  for (const QString& id : ids) emit friendDeleteRequested(id);
  // Redraws the rows unchecked. Friends stay listed until setContacts brings a book without them.
  rebuildList();
  updateSelectionBar();
}

// The text is set before updateSelectionBar, which decides from it whether the bar shows when
// nobody is checked.
void ContactManagerWindow::showBatchResult(int count) {
  statusLabel_->setText(count < 1 ? i18n_.tr(QStringLiteral("contacts.manage_done"))
                                  : i18n_.trCount(QStringLiteral("contacts.manage_failed"), count,
                                             {{QStringLiteral("count"), QString::number(count)}}));
  updateSelectionBar();
}

// Affects the buttons alone. Return in the tag field still reaches applyTagToSelected, which turns
// it away by checking busy_, so callers set both.
void ContactManagerWindow::setButtonsBusy(bool busy) {
  setTagButton_->setEnabled(!busy);
  deleteButton_->setEnabled(!busy);
}

QString ContactManagerWindow::displayName(const ContactEntry& entry) const {
  const std::string& name = entry.displayName();
  if (!name.empty()) return QString::fromUtf8(name.data(), qsizetype(name.size()));
  return i18n_.tr(QStringLiteral("contacts.unnamed"));
}

// Rebuilds the filter column from the book, keeps the chosen filter if it still exists and falls
// back to the first row, "all", if its tag is gone. Ends by rebuilding the friend list.
void ContactManagerWindow::rebuildFilters() {
  const QString previous = filterKey_;
  // Clearing and refilling the column moves its current row. Unblocked, each move would overwrite
  // filterKey_ and rebuild the friend list.
  const bool blocked = filterList_->blockSignals(true);
  filterList_->clear();
  auto addFilter = [this](const QString& label, qint64 count, const QString& key) {
    auto* item = new QListWidgetItem(appendCountSuffix(i18n_, label, count));
    item->setData(Qt::UserRole, key);
    item->setSizeHint(QSize(0, 40));
    filterList_->addItem(item);
  };
  addFilter(i18n_.tr(QStringLiteral("contacts.manage_all")), qint64(contacts_.friends.size()), QStringLiteral("all"));
  addFilter(i18n_.tr(QStringLiteral("contacts.starred")), qint64(contacts_.starred().size()), QStringLiteral("star"));
  for (const ContactGroup& group : contacts_.byTag()) {
    const QString tag = QString::fromStdString(group.key);
    // The prefix keeps tags apart from the fixed filters: a tag named "star" gets the key
    // "tag:star".
    addFilter(tag, qint64(group.entries.size()), QStringLiteral("tag:") + tag);
  }
  int row = 0;
  for (int i = 0; i < filterList_->count(); ++i) {
    if (filterList_->item(i)->data(Qt::UserRole).toString() == previous) {
      row = i;
      break;
    }
  }
  filterList_->setCurrentRow(row);
  // The handler that otherwise stores the key is blocked here, and rebuildList needs it on the
  // next line.
  filterKey_ = filterList_->item(row)->data(Qt::UserRole).toString();
  rebuildList();
  filterList_->blockSignals(blocked);
  fitSideToFilters();
}

// The side column is as wide as its longest entry needs (a long translation of "Starred friends"),
// within bounds that leave the list its room.
void ContactManagerWindow::fitSideToFilters() {
  constexpr int kNarrowest = 160;
  constexpr int kWidest = 260;
  constexpr int kRowPadding = 2 * 12 + 8;  // the row's padding and the view's focus margins
  // Applies the style sheet's font first; before the window is shown, the text would otherwise be
  // measured in the default one.
  filterList_->ensurePolished();
  const QFontMetrics metrics(filterList_->font());
  int widest = 0;
  for (int i = 0; i < filterList_->count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(filterList_->item(i)->text()));
  const int frame = 2 * filterList_->frameWidth();
  // With a frame of 1 px, a 200 px text gives 200 + 32 + 2 = 234; a 100 px text is raised to 160
  // and a 300 px text cut to 260.
  filterList_->parentWidget()->setFixedWidth(std::clamp(widest + kRowPadding + frame, kNarrowest, kWidest));
}

void ContactManagerWindow::rebuildList() {
  // The sorted order is kept from setContacts, so that a keystroke filters pointers and copies no
  // friend.
  const bool starOnly = filterKey_ == QLatin1String("star");
  const bool byTag = !starOnly && filterKey_.startsWith(QLatin1String("tag:"));
  // Cuts off the four characters of "tag:", so "tag:work" compares as "work".
  const std::string tag = byTag ? filterKey_.mid(4).toStdString() : std::string();
  const QString query = searchEdit_->text().trimmed();
  const std::string normalized = query.isEmpty() ? std::string() : normalizeSearchText(query.toStdString());
  std::vector<const ContactEntry*> candidates;
  candidates.reserve(sorted_.size());
  for (const ContactEntry* entry : sorted_) {
    if (starOnly && !entry->starred) continue;
    if (byTag && std::find(entry->tags.begin(), entry->tags.end(), tag) == entry->tags.end()) continue;
    // A query that normalises to nothing (only blanks) matches nobody, as in the book's search.
    if (!query.isEmpty() && (normalized.empty() || !entry->matches(normalized))) continue;
    candidates.push_back(entry);
  }
  managerList_->setUpdatesEnabled(false);
  managerList_->clear();
  // The recorded row numbers belong to the items just cleared, whose widgets went with them.
  madeRows_.clear();
  for (const ContactEntry* entry : candidates) {
    auto* item = new QListWidgetItem;
    // The item carries the id and the name, so clicks, rowNames and later widget making work for
    // rows that have no widget.
    item->setData(Qt::UserRole, QString::fromStdString(entry->friendId));
    item->setData(Qt::AccessibleTextRole, displayName(*entry));
    item->setSizeHint(QSize(0, kRowHeight));
    managerList_->addItem(item);
  }
  managerList_->setUpdatesEnabled(true);
  countLabel_->setText(i18n_.tr(QStringLiteral("contacts.manage_count"),
                                {{QStringLiteral("count"), QString::number(candidates.size())}}));
  materializeVisibleRows();
}

QWidget* ContactManagerWindow::friendRowWidget(const QString& userId, const QString& name, const QString& tags,
                                               bool checked) const {
  auto* row = new QWidget;
  // Lets the mouse through to the list, which then reports the click on the item. The check box
  // never toggles itself; setFriendChecked sets it.
  row->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* check = new RoundCheck(row, 0, 30);
  check->setObjectName(QStringLiteral("managerCheck"));
  check->setChecked(checked);
  check->setFocusPolicy(Qt::NoFocus);
  auto* avatar = new QLabel(row);
  avatar->setObjectName(QStringLiteral("convAvatar"));
  avatar->setFixedSize(30, 30);
  avatar->setAlignment(Qt::AlignCenter);
  bindAvatar(avatar, userId, name, 6);
  // The name and the tags end in "…" where the row is too narrow for them, the longer first.
  auto* title = new ElidingLabel(row);
  title->setObjectName(QStringLiteral("convTitle"));
  title->setFullText(name);
  auto* tagLine = new ElidingLabel(row);
  tagLine->setObjectName(QStringLiteral("contactSub"));
  tagLine->setFullText(tags);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 0, 8, 0);
  layout->setSpacing(8);
  layout->addWidget(check);
  layout->addWidget(avatar);
  layout->addWidget(title, 1);
  layout->addWidget(tagLine);
  return row;
}

// Gives widgets to the rows in view and a few around them, and removes those far away, so the
// number of widgets depends on the view and not on the size of the book. Runs after each list
// rebuild, on scrolling and when the viewport is resized or shown.
void ContactManagerWindow::materializeVisibleRows() {
  if (managerList_->count() == 0) return;
  const QRect area = managerList_->viewport()->rect();
  int first = managerList_->indexAt(area.topLeft() + QPoint(1, 1)).row();
  int last = managerList_->indexAt(QPoint(1, area.bottom() - 1)).row();
  if (first < 0) first = 0;
  // No row at the bottom edge: the list ends above it, or it is not laid out yet (a window never
  // shown finds no row anywhere). Either way no more rows than the viewport can hold are in view.
  if (last < 0) last = first + area.height() / kRowHeight;
  // Four rows beyond each edge are made ahead: with rows 100 to 110 in view, 96 to 114 get
  // widgets, clamped to the ends of the list.
  first = std::max(0, first - 4);
  last = std::min(managerList_->count() - 1, last + 4);
  // Rows scrolled far away give their widgets back.
  const auto far = [&](int row) { return row < first - kKeptRows || row > last + kKeptRows; };
  // Must come before the erase, which drops the numbers of the far rows. The kKeptRows margin
  // spares rows from being remade on short scrolls to and fro.
  for (const int row : madeRows_) {
    if (far(row) && row < managerList_->count()) managerList_->removeItemWidget(managerList_->item(row));
  }
  madeRows_.erase(std::remove_if(madeRows_.begin(), madeRows_.end(), far), madeRows_.end());
  for (int row = first; row <= last; ++row) {
    QListWidgetItem* item = managerList_->item(row);
    // Also keeps madeRows_ free of duplicates, as a row is recorded only when its widget is made.
    if (managerList_->itemWidget(item) != nullptr) continue;
    madeRows_.push_back(row);
    const QString id = item->data(Qt::UserRole).toString();
    QStringList tags;
    // Shows the book's tags, not the pending ones, so a new tag appears here after the next
    // setContacts.
    if (const ContactEntry* entry = contacts_.find(id.toStdString())) {
      for (const std::string& tag : entry->tags) tags.append(QString::fromStdString(tag));
    }
    managerList_->setItemWidget(item, friendRowWidget(id, item->data(Qt::AccessibleTextRole).toString(),
                                                      tags.join(i18n_.tr(QStringLiteral("common.enumeration"))), selected_.contains(id)));
  }
}

// Checks or unchecks one friend. Unknown ids are ignored, which with the pruning in setContacts
// keeps selected_ within the book. A real change also clears the last batch's result.
void ContactManagerWindow::setFriendChecked(const QString& userId, bool checked) {
  if (contacts_.find(userId.toStdString()) == nullptr) return;
  if (selected_.contains(userId) == checked) return;
  statusLabel_->clear();
  if (checked) {
    selected_.insert(userId);
  } else {
    selected_.remove(userId);
  }
  for (int row = 0; row < managerList_->count(); ++row) {
    QListWidgetItem* item = managerList_->item(row);
    if (item->data(Qt::UserRole).toString() != userId) continue;
    QWidget* widget = managerList_->itemWidget(item);
    // A row without a widget needs nothing now; it reads selected_ when its widget is made.
    if (widget == nullptr) continue;
    if (auto* check = widget->findChild<QAbstractButton*>(QStringLiteral("managerCheck"))) check->setChecked(checked);
  }
  updateSelectionBar();
}

// The checked friends in list order, since a set has none of its own. It goes through the whole
// book, so friends hidden by the filter or search are part of a batch too.
QStringList ContactManagerWindow::selectedIds() const {
  QStringList ids;
  if (selected_.isEmpty()) return ids;
  for (const ContactEntry* entry : sorted_) {
    const QString id = QString::fromStdString(entry->friendId);
    if (selected_.contains(id)) ids.append(id);
  }
  return ids;
}

// Orders pointers into contacts_.friends instead of copying friends. They hold until contacts_ is
// assigned again, after which this must run first.
void ContactManagerWindow::sortSnapshot() {
  sorted_.clear();
  sorted_.reserve(contacts_.friends.size());
  for (const auto& [id, entry] : contacts_.friends) sorted_.push_back(&entry);
  std::sort(sorted_.begin(), sorted_.end(),
            [](const ContactEntry* a, const ContactEntry* b) { return contactLess(*a, *b); });
}

// Moving the current row runs the same handler as a user's choice; choosing the row that is
// already current changes nothing.
void ContactManagerWindow::selectFilterRow(int row) {
  if (row < 0 || row >= filterList_->count()) return;
  filterList_->setCurrentRow(row);
}

void ContactManagerWindow::setSearchText(const QString& text) { searchEdit_->setText(text); }

QString ContactManagerWindow::countText() const { return countLabel_->text(); }

// Tells the bar's own state, even while the window itself is not shown.
bool ContactManagerWindow::selectionBarShown() const { return !selectionBar_->isHidden(); }

QString ContactManagerWindow::selectedText() const { return selectedLabel_->text(); }

QString ContactManagerWindow::statusText() const { return statusLabel_->text(); }

QString ContactManagerWindow::deleteButtonText() const { return deleteButton_->text(); }

void ContactManagerWindow::activateRow(int row) {
  if (row < 0 || row >= managerList_->count()) return;
  emit contactActivated(managerList_->item(row)->data(Qt::UserRole).toString());
}

QStringList ContactManagerWindow::rowNames() const {
  QStringList names;
  for (int row = 0; row < managerList_->count(); ++row) {
    names.append(managerList_->item(row)->data(Qt::AccessibleTextRole).toString());
  }
  return names;
}

QStringList ContactManagerWindow::filterTexts() const {
  QStringList texts;
  for (int row = 0; row < filterList_->count(); ++row) texts.append(filterList_->item(row)->text());
  return texts;
}

// Emits the list's own signal, so the row toggles through the same path as a mouse click.
void ContactManagerWindow::clickRow(int row) {
  if (row < 0 || row >= managerList_->count()) return;
  emit managerList_->itemClicked(managerList_->item(row));
}

// Reads the check mark where the row has a widget and selected_ where it has none, so rows out of
// view are reported too.
QList<bool> ContactManagerWindow::rowChecks() const {
  QList<bool> checks;
  for (int row = 0; row < managerList_->count(); ++row) {
    const QString id = managerList_->item(row)->data(Qt::UserRole).toString();
    QWidget* widget = managerList_->itemWidget(managerList_->item(row));
    auto* check = widget != nullptr ? widget->findChild<QAbstractButton*>(QStringLiteral("managerCheck")) : nullptr;
    checks.append(check != nullptr ? check->isChecked() : selected_.contains(id));
  }
  return checks;
}

bool ContactManagerWindow::isTagEditShown() const { return !tagEdit_->isHidden(); }

void ContactManagerWindow::setTagEditText(const QString& text) { tagEdit_->setText(text); }

}  // namespace pellumo::desktop
