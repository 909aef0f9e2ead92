// The side pane's search: the field, its sections and the message search.
#include "desktop/main/list/side_pane_search.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyleOptionViewItem>
#include <QToolButton>

#include <string>
#include <utility>
#include <vector>

#include "core/models/conv_ids.h"
#include "desktop/directory/avatar_binding.h"
#include "desktop/host/text_utilities.h"
#include "desktop/main/list/conversation_list.h"
#include "desktop/main/list/search_dictation.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/overlay_scroll_bar.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

// Runs the side pane's search from one line edit. A change of text reaches setSearchText, which
// has the conversation list filtered, refreshes the contact and group sections at once and starts
// a timer for the slower message search. That search hands its hits to showMessageHits, which
// splits them into messages and files, while a request number drops answers that come too late.
// All four sections sit in one scrolling column that fitSections shows and sizes. Everything
// outside the search, such as opening a chat, goes through hooks_, each checked before it is
// called.
constexpr int kSearchIcon = 62;
constexpr int kFileIcon = 25;
constexpr int kSearchRowHeight = 56;
// Applies to contacts and groups separately, so the two sections together show at most 40 rows.
constexpr int kSectionCap = 20;
constexpr int kSnippetChars = 40;
constexpr int kMessageSearchDelayMs = 300;
// Qt's largest widget size; setting it as maximum height lifts the limit fitRows imposed.
constexpr int kUnlimited = 16777215;

// A section's list shows all its rows: the column holding the sections scrolls, not the list.
QListWidget* makeResultList(QWidget* column, bool wrap) {
  auto* list = new QListWidget(column);
  list->setObjectName(QStringLiteral("conversationList"));
  list->setWordWrap(wrap);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Starts hidden; showSection reveals the list together with its heading once it has rows.
  list->hide();
  return list;
}

QLabel* makeSectionLabel(QWidget* pane, const QString& text) {
  auto* label = new QLabel(text, pane);
  label->setObjectName(QStringLiteral("contactGroup"));
  label->hide();
  return label;
}

// A word-wrapped row's height at the list's own width, as its delegate and the style sheet's item
// padding lay it out: the view itself measures a row unwrapped, at the width of its longest line.
int wrappedRowHeight(QListWidget& list, int row) {
  QStyleOptionViewItem option;
  option.initFrom(&list);
  option.widget = &list;
  option.font = list.font();
  option.decorationSize = list.iconSize();
  option.decorationPosition = QStyleOptionViewItem::Left;
  option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  // The wrap flag and the viewport's width in rect work together: the delegate needs both to break
  // the text into lines when it measures.
  option.features = QStyleOptionViewItem::WrapText;
  option.rect = QRect(0, 0, list.viewport()->width(), 1);
  return list.itemDelegate()->sizeHint(option, list.model()->index(row, 0)).height();
}

// The matched chats: up to three rows always show; more rows share the pane's room.
void fitRows(QListWidget* list, int rowHeight) {
  // With five rows of 60 px and no frame, the list may shrink to 180 px and grow to 300. With no
  // rows both limits fall to the frame alone.
  const int rows = list->count();
  const int frame = 2 * list->frameWidth();
  list->setMinimumHeight(std::min(rows, 3) * rowHeight + frame);
  list->setMaximumHeight(rows * rowHeight + frame);
}

// A section's list as tall as its rows.
void fitAllRows(QListWidget* list, int rowsHeight) { list->setFixedHeight(rowsHeight + 2 * list->frameWidth()); }

void showSection(QLabel* label, QListWidget* list) {
  const bool shown = list->count() > 0;
  label->setVisible(shown);
  list->setVisible(shown);
}

}  // namespace

// The id and title are stored on the item as well as shown, because fillSearchRows compares them
// to decide whether a row can stay. The avatar's owner is passed separately from the id the row
// stands for.
void addSearchRow(QListWidget* list, const QString& id, const QString& title, const QString& avatarOwner) {
  auto* row = new QListWidgetItem(list);
  row->setData(Qt::UserRole, id);
  row->setData(Qt::AccessibleTextRole, title);
  row->setData(Qt::SizeHintRole, QSize(0, kSearchRowHeight));
  // Made inside the viewport, where the list keeps it, so it is styled once.
  auto* widget = new QWidget(list->viewport());
  // Clicks pass through to the list, whose itemClicked signal opens the result.
  widget->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  auto* avatar = new QLabel(widget);
  // This name and "convTitle" below are how fillSearchRows finds the labels again to refill them;
  // renaming one makes it rebuild the row instead.
  avatar->setObjectName(QStringLiteral("convAvatar"));
  avatar->setFixedSize(36, 36);
  avatar->setAlignment(Qt::AlignCenter);
  bindAvatar(avatar, avatarOwner, title, 6);
  setChannelBadge(avatar, avatarOwner.startsWith(QLatin1String("c_")));
  auto* name = new ElidingLabel(widget);
  name->setObjectName(QStringLiteral("convTitle"));
  name->setFullText(title);
  alignToLeadingEdge(name);
  auto* layout = new QHBoxLayout(widget);
  layout->setContentsMargins(4, 0, 4, 0);
  layout->setSpacing(12);
  layout->addWidget(avatar, 0);
  layout->addWidget(name, 1);
  // From here on the list owns the widget and deletes it with the item.
  list->setItemWidget(row, widget);
}

namespace {

// Shows the rows, keeping the rows that already show the same id and title, and re-filling the
// others in place: the sections change on every keystroke.
void fillSearchRows(QListWidget* list, const QList<QPair<QString, QString>>& rows) {
  for (int i = 0; i < rows.size(); ++i) {
    const QString& id = rows.at(i).first;
    const QString& title = rows.at(i).second;
    // Past the end item() gives null and a new row is appended; since the rows before it are
    // already in place, it lands at index i.
    QListWidgetItem* row = list->item(i);
    if (row == nullptr) {
      addSearchRow(list, id, title, id);
      continue;
    }
    if (row->data(Qt::UserRole).toString() == id && row->data(Qt::AccessibleTextRole).toString() == title) continue;
    row->setData(Qt::UserRole, id);
    row->setData(Qt::AccessibleTextRole, title);
    QWidget* widget = list->itemWidget(row);
    auto* avatar = widget != nullptr ? widget->findChild<QLabel*>(QStringLiteral("convAvatar")) : nullptr;
    auto* name = widget != nullptr ? widget->findChild<ElidingLabel*>(QStringLiteral("convTitle")) : nullptr;
    if (avatar == nullptr || name == nullptr) {
      // A row whose labels cannot be found is removed and the same index is tried again, now
      // holding the next item or none at all.
      delete list->takeItem(i);
      --i;
      continue;
    }
    bindAvatar(avatar, id, title, 6);
    setChannelBadge(avatar, id.startsWith(QLatin1String("c_")));
    name->setFullText(title);
  }
  while (list->count() > rows.size()) delete list->takeItem(list->count() - 1);
}

}  // namespace

// Parented to the pane, as are the widgets built here, so Qt deletes them all with it. The timer
// is single-shot, so one burst of typing leads to one message search.
SidePaneSearch::SidePaneSearch(QWidget* pane, const I18n* i18n, SidePaneSearchHooks hooks)
    : QObject(pane), pane_(pane), i18n_(i18n), hooks_(std::move(hooks)) {
  messageSearchTimer_.setSingleShot(true);
  messageSearchTimer_.setInterval(kMessageSearchDelayMs);
  connect(&messageSearchTimer_, &QTimer::timeout, this, &SidePaneSearch::runMessageSearch);
  buildTopBar(pane);
  buildSearchHistory(pane);
  buildSearchSections(pane);
}

SidePaneSearch::~SidePaneSearch() = default;

// Without translations the key itself is shown.
QString SidePaneSearch::text(const char* key) const {
  const QString k = QLatin1String(key);
  return i18n_ != nullptr ? i18n_->tr(k) : k;
}

void SidePaneSearch::buildTopBar(QWidget* pane) {
  // Takes the stretch while the field is hidden, so the search button stays at the end of the row;
  // showField swaps the two.
  titleSpacer_ = new QWidget(pane);
  titleSpacer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

  field_ = new QLineEdit(pane);
  field_->setObjectName(QStringLiteral("contactSearch"));
  field_->setFixedHeight(26);
  field_->setPlaceholderText(text("contacts.search"));
  field_->setClearButtonEnabled(true);
  installSearchLeadIcon(field_, false);
  field_->installEventFilter(this);
  escapeAction_ = new QAction(field_);
  escapeAction_->setShortcut(QKeySequence(Qt::Key_Escape));
  // Limits Escape to the time the field has the focus, leaving the key to the rest of the window
  // otherwise.
  escapeAction_->setShortcutContext(Qt::WidgetShortcut);
  field_->addAction(escapeAction_);
  connect(escapeAction_, &QAction::triggered, this, &SidePaneSearch::escapePressed);
  connect(field_, &QLineEdit::textChanged, this, &SidePaneSearch::setSearchText);
  // Qt's built-in clear button is reachable only through its internal object name. If it is not
  // found, the button still clears the text, but the search does not close at once.
  if (auto* clear = field_->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"))) {
    connect(clear, &QAction::triggered, this, [this] {
      // Queued, so that the check runs after the click has been handled and the field is already
      // empty.
      QMetaObject::invokeMethod(this, &SidePaneSearch::closeSearchIfEmpty, Qt::QueuedConnection);
    });
  }
  field_->hide();

  searchButton_ = new QToolButton(pane);
  searchButton_->setObjectName(QStringLiteral("listSearchButton"));
  setButtonLineIcon(searchButton_, kSearchIcon, 18);
  searchButton_->setToolTip(text("contacts.search"));
  searchButton_->setAccessibleName(text("contacts.search"));
  searchButton_->setAutoRaise(true);
  // The button only opens the search; closing goes through Escape, the clear button or loss of
  // focus, which all end in closeSearchIfEmpty.
  connect(searchButton_, &QToolButton::clicked, this, &SidePaneSearch::openSearch);
}

void SidePaneSearch::buildSearchSections(QWidget* pane) {
  // The sections one under another in a column that scrolls as a whole: however short the pane and
  // however full the sections, every row can be scrolled to.
  sectionsArea_ = new QScrollArea(pane);
  sectionsArea_->setObjectName(QStringLiteral("searchSections"));
  sectionsArea_->setFrameShape(QFrame::NoFrame);
  sectionsArea_->setWidgetResizable(true);
  sectionsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* column = new QWidget(sectionsArea_);
  column->setObjectName(QStringLiteral("searchSectionsColumn"));
  sectionsArea_->setWidget(column);
  sectionsArea_->viewport()->setAutoFillBackground(false);
  // Must follow setWidget, which turns background filling on for the widget it receives. With both
  // fills off, the pane's own background shows through.
  column->setAutoFillBackground(false);
  if (OverlayScrollBar* bar = installOverlayScrollBar(sectionsArea_, 64)) bar->setAutoHide(true);
  sectionsArea_->hide();

  contactLabel_ = makeSectionLabel(column, text("search.section_contacts"));
  contactList_ = makeResultList(column, false);
  groupLabel_ = makeSectionLabel(column, text("search.section_groups"));
  groupList_ = makeResultList(column, false);
  messageLabel_ = makeSectionLabel(column, text("chat.search_messages"));
  messageList_ = makeResultList(column, true);
  fileLabel_ = makeSectionLabel(column, text("search.section_files"));
  fileList_ = makeResultList(column, true);
  auto* sections = new QVBoxLayout(column);
  sections->setContentsMargins(0, 0, 0, 0);
  sections->setSpacing(0);
  // The order of the pairs is the order on screen. The lambda copies the list pointer under its
  // own name, since it outlives this loop.
  for (const auto& [label, list] : {std::pair{contactLabel_, contactList_}, std::pair{groupLabel_, groupList_},
                                    std::pair{messageLabel_, messageList_}, std::pair{fileLabel_, fileList_}}) {
    sections->addWidget(label);
    sections->addWidget(list);
    // A row made current by the keyboard is scrolled into view in the column.
    connect(list, &QListWidget::currentRowChanged, this, [this, list = list](int row) { showResultRow(list, row); });
  }
  // Spare height goes below the last section instead of between the rows.
  sections->addStretch(1);
  // Their rows wrap: when the pane's width changes, they are measured again.
  messageList_->viewport()->installEventFilter(this);
  fileList_->viewport()->installEventFilter(this);
  connect(contactList_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* row) { openContactResult(contactList_->row(row)); });
  connect(groupList_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* row) { openGroupResult(groupList_->row(row)); });
  connect(messageList_, &QListWidget::itemClicked, this, [this](QListWidgetItem* row) {
    // Row and hit share an index because showMessageHits adds rows in the order of messageHits_;
    // the two must be changed together. The range check covers a click on a row without a matching
    // hit.
    const int index = messageList_->row(row);
    if (index >= 0 && index < messageHits_.size()) openMessageHit(messageHits_.at(index));
  });
  connect(fileList_, &QListWidget::itemClicked, this, [this](QListWidgetItem* row) {
    const int index = fileList_->row(row);
    if (index >= 0 && index < fileHits_.size()) openMessageHit(fileHits_.at(index));
  });
}

void SidePaneSearch::placeTopBar(QBoxLayout* row) {
  // Spacer and field have the same stretch, but a hidden widget takes no room, so whichever is
  // shown fills the row.
  row->addWidget(titleSpacer_, 1);
  row->addWidget(field_, 1);
  row->addWidget(searchButton_);
}

void SidePaneSearch::placeHistory(QBoxLayout* column) {
  column->addWidget(historyHeader_);
  column->addWidget(historyList_);
}

void SidePaneSearch::placeSections(QBoxLayout* column) { column->addWidget(sectionsArea_, 1); }

void SidePaneSearch::fitSections() {
  // Asks isHidden, not isVisible: while the area itself is hidden its lists count as not visible,
  // and the area could then never be shown again.
  const bool shown = !contactList_->isHidden() || !groupList_->isHidden() || !messageList_->isHidden() || !fileList_->isHidden();
  sectionsArea_->setVisible(shown);
  if (!shown) return;
  // No taller than the sections: the matched chats above take what the sections leave.
  QLayout* sections = sectionsArea_->widget()->layout();
  // Drops the layout's cached sizes, so that minimumSize reflects the list heights set just
  // before.
  sections->invalidate();
  sectionsArea_->setMaximumHeight(sections->minimumSize().height() + 2 * sectionsArea_->frameWidth());
}

// Clearing a list reports row -1, for which item() is null, so nothing scrolls.
void SidePaneSearch::showResultRow(QListWidget* list, int row) {
  QListWidgetItem* item = list->item(row);
  if (item == nullptr || sectionsArea_->isHidden()) return;
  const QRect rect = list->visualItemRect(item);
  // The row's rectangle is in the list's coordinates, while ensureVisible expects those of the
  // column.
  const QPoint centre = list->viewport()->mapTo(sectionsArea_->widget(), rect.center());
  // Centre plus half the height as margin brings in the whole row: 28 + 1 = 29 px on either side
  // for a row of 56.
  sectionsArea_->ensureVisible(centre.x(), centre.y(), 0, rect.height() / 2 + 1);
}

// The own id is part of the single-chat ids by which contacts already in the list are recognised,
// so the results are worked out again.
void SidePaneSearch::setSelfUserId(const QString& userId) {
  selfUserId_ = userId;
  refreshSearchResults();
}

void SidePaneSearch::setConversationRows(const RowList& rows) {
  // Kept apart from filter_, because conversationMatches can load other rows into it.
  conversationRows_ = rows;
  filter_.setRows(rows);
  refreshSearchResults();
}

// Leaves filter_ holding the caller's rows. openSearch and refreshSearchResults therefore load
// conversationRows_ again before they use it.
RowList SidePaneSearch::conversationMatches(const RowList& rows) {
  filter_.setRows(rows);
  return filter_.matches(query());
}

void SidePaneSearch::setContacts(const pellumo::ContactBook& contacts) {
  setContacts(std::make_shared<const pellumo::ContactBook>(contacts));
}

void SidePaneSearch::setContacts(std::shared_ptr<const pellumo::ContactBook> contacts) {
  // A null book is ignored and the present one stays, as refreshSearchResults dereferences
  // contacts_ without a check.
  if (!contacts) return;
  contacts_ = std::move(contacts);
  refreshSearchResults();
}

void SidePaneSearch::setSearchGroups(const QList<QPair<QString, QString>>& groups) {
  searchGroups_ = groups;
  refreshSearchResults();
}

// Neither the provider nor the runner starts a search when set; they are used from the next
// runMessageSearch on.
void SidePaneSearch::setMessageSearchProvider(MessageSearchProvider provider) {
  messageSearchProvider_ = std::move(provider);
}

void SidePaneSearch::setMessageSearchRunner(MessageSearchRunner runner) {
  messageSearchRunner_ = std::move(runner);
}

void SidePaneSearch::setConversationList(ConversationList* list) { list_ = list; }

// Trimmed, unlike the checks for closing, which look at the raw text: a field holding only spaces
// searches for nothing but stays open.
QString SidePaneSearch::query() const { return field_->text().trimmed(); }

// Tells whether the field itself was hidden; a pane that is out of sight for the moment does not
// count as closed.
bool SidePaneSearch::isOpen() const { return !field_->isHidden(); }

void SidePaneSearch::showField(bool shown) {
  field_->setVisible(shown);
  searchButton_->setVisible(!shown);
  titleSpacer_->setVisible(!shown);
}

void SidePaneSearch::setListMode(bool on) {
  // Styling and icon are redone only on a real change of mode, while the visibility below is
  // settled on each call.
  if (on != listMode_) {
    listMode_ = on;
    if (on) {
      field_->setFixedHeight(27);
      field_->setStyleSheet(
          QStringLiteral("QLineEdit#contactSearch { margin: 1px 1px 0; border-radius: %1px; padding-bottom: %2px; }")
              .arg(6)
              .arg(3));
    } else {
      field_->setFixedHeight(26);
      field_->setStyleSheet(QString());
    }
    installSearchLeadIcon(field_, on);
  }
  // In list mode the field is permanently shown. Otherwise it remains only while it holds text, so
  // leaving the mode does not hide a running search.
  showField(on || !field_->text().isEmpty());
  updateVoiceAction();
}

void SidePaneSearch::openSearch() {
  // Only on the way from closed to open: the shown conversation is taken and its id remembered, so
  // that an abandoned search can bring it back. Opening again while the field is shown leaves that
  // id alone.
  if (field_->isHidden() && hooks_.takeShownConversation) {
    const QString shown = hooks_.takeShownConversation();
    if (!shown.isEmpty()) conversationBehindSearch_ = shown;
  }
  showField(true);
  field_->setFocus(Qt::OtherFocusReason);
  // Typing then replaces any earlier query.
  field_->selectAll();
  refreshSearchHistory();
  // The texts of every conversation are folded now, not at the first keystroke.
  filter_.setRows(conversationRows_);
  filter_.prepare();
}

// The common end of Escape, the clear button and loss of focus. With text in the field it does
// nothing. In list mode the field stays and only the voice input, history and remembered
// conversation are dealt with.
void SidePaneSearch::closeSearchIfEmpty() {
  if (!field_->text().isEmpty()) return;
  cancelVoiceInput();
  // Hiding a field that has the focus sends FocusOut, which enters this method again from
  // eventFilter. The copy lets the outer call notice, by the comparison below, that the inner one
  // has already used up the id.
  const QString behind = conversationBehindSearch_;
  showField(listMode_);
  refreshSearchHistory();
  // The earlier conversation comes back only if the main pane is still blank; one opened from the
  // results is not replaced.
  if (!behind.isEmpty() && behind == conversationBehindSearch_ && hooks_.mainPaneBlank && hooks_.mainPaneBlank() &&
      hooks_.showConversation) {
    // Cleared before the hook runs, since showing a conversation can move the focus and lead back
    // here.
    conversationBehindSearch_.clear();
    hooks_.showConversation(behind);
  }
  conversationBehindSearch_.clear();
}

// Escape works in two steps: with text it only clears the field, and when pressed again it closes
// the search and passes the focus to the search button or, in list mode, to the conversation list.
void SidePaneSearch::escapePressed() {
  if (!field_->text().isEmpty()) {
    field_->clear();
    return;
  }
  closeSearchIfEmpty();
  if (!listMode_) {
    if (searchButton_->isVisible()) searchButton_->setFocus(Qt::ShortcutFocusReason);
  } else if (hooks_.focusConversationList) {
    hooks_.focusConversationList();
  }
}

void SidePaneSearch::setSearchText(const QString& text) {
  // Serves both as slot for the field and as setter for other callers. A differing text is written
  // to the field first, and the work is done in the nested call that follows.
  if (field_->text() != text) {
    field_->setText(text);  // textChanged comes back here with the same text
    return;
  }
  if (!text.isEmpty() && field_->isHidden()) showField(true);
  updateVoiceAction();
  // Before refreshSearchResults, which sizes list_ by the number of rows it holds at that moment.
  if (hooks_.applyConversationFilter) hooks_.applyConversationFilter();
  refreshSearchResults();
  // A new query's sections show from their top.
  sectionsArea_->verticalScrollBar()->setValue(0);
  refreshSearchHistory();
  // Restarts the wait on each change: letters typed 200 ms apart cause one search, 300 ms after
  // the last. An emptied field goes this way too, and the search then clears the old hits.
  messageSearchTimer_.start();
}

void SidePaneSearch::refreshSearchResults() {
  const QString q = query();
  QList<QPair<QString, QString>> contactRows;
  QList<QPair<QString, QString>> groupRows;
  if (!q.isEmpty()) {
    // A friend or group whose chat the list shows already is not listed again.
    filter_.setRows(conversationRows_);
    // Tests whether the conversation list already shows this chat for the query.
    const auto matched = [this, &q](const QString& convId) { return filter_.matchesId(convId, q); };
    const std::string self = selfUserId_.toStdString();
    // The first matches in order as pointers into the book: a letter typed among 100,000 friends
    // copies none and sorts only what the section may show. Friends whose chat is listed are passed
    // over; more are asked for while the section has room and the book has more.
    const std::string query = q.toStdString();
    // Asks for 20 entries, then 80, then 320, starting the rows afresh each time because the
    // search returns its matches from the beginning. If 15 of the first 20 have listed chats, only
    // 5 rows result and 80 are asked for. It ends at 20 rows, or when fewer entries come back than
    // were asked for.
    for (size_t asked = kSectionCap;; asked *= 4) {
      const std::vector<const pellumo::ContactEntry*> found = contacts_->searchEntries(query, asked);
      contactRows.clear();
      for (const pellumo::ContactEntry* entry : found) {
        if (contactRows.size() >= kSectionCap) break;
        if (matched(QString::fromStdString(pellumo::singleConvId(self, entry->friendId)))) continue;
        // The remark comes first, then the nickname, then a fixed text, so that no row is left
        // without a title.
        QString title = QString::fromStdString(entry->remark);
        if (title.isEmpty()) title = QString::fromStdString(entry->nickname);
        if (title.isEmpty()) title = text("contacts.unnamed");
        contactRows.append({QString::fromStdString(entry->friendId), title});
      }
      if (contactRows.size() >= kSectionCap || found.size() < asked) break;
    }
    for (const auto& group : std::as_const(searchGroups_)) {
      if (groupRows.size() >= kSectionCap) break;
      // Groups match by title in any letter case; the conversation check runs only for those that
      // do.
      if (!group.second.contains(q, Qt::CaseInsensitive) || matched(group.first)) continue;
      groupRows.append(group);
    }
  }
  // An empty query arrives here with no rows, which empties and hides both sections without a
  // special case. Filling precedes showSection, which goes by the row count, and fitSections comes
  // last because it reads which lists are hidden.
  fillSearchRows(contactList_, contactRows);
  fillSearchRows(groupList_, groupRows);
  showSection(contactLabel_, contactList_);
  showSection(groupLabel_, groupList_);
  fitAllRows(contactList_, contactList_->count() * kSearchRowHeight);
  fitAllRows(groupList_, groupList_->count() * kSearchRowHeight);
  fitSections();
  if (list_ == nullptr) return;
  if (q.isEmpty()) {
    // Without a query the conversation list gets back the free height that fitRows limits during a
    // search.
    list_->setMinimumHeight(0);
    list_->setMaximumHeight(kUnlimited);
  } else {
    fitRows(list_, list_->rowHeight());
  }
}

void SidePaneSearch::runMessageSearch() {
  // When called directly, this drops the pending timer run, so the same query is not searched
  // again.
  messageSearchTimer_.stop();
  const QString q = query();
  // Counted up even for an empty query, so that an answer still on its way cannot fill a cleared
  // search.
  const quint64 request = ++messageSearchRequest_;
  if (messageSearchRunner_ && !q.isEmpty()) {
    // The answer may come after this object is gone; the guarded pointer is then null and the hits
    // are dropped. They are dropped too when a newer request has started: answer 4 is ignored once
    // the counter stands at 5.
    QPointer<SidePaneSearch> self(this);
    const auto answer = [self, request, q](const QList<MessageHit>& hits) {
      if (self && self->messageSearchRequest_ == request) self->showMessageHits(q, hits);
    };
    // True means the runner has taken the request and will answer through the callback. On false
    // the provider is asked instead, and its hits are shown before this method returns.
    if (messageSearchRunner_(q, answer)) return;
  }
  QList<MessageHit> hits;
  if (messageSearchProvider_ && !q.isEmpty()) hits = messageSearchProvider_(q);
  showMessageHits(q, hits);
}

// Takes the query the hits belong to rather than reading the field, since snippets are cut around
// that text.
void SidePaneSearch::showMessageHits(const QString& q, const QList<MessageHit>& hits) {
  messageHits_.clear();
  fileHits_.clear();
  // Splits the hits but keeps their order, on which the click handlers rely when they turn a row
  // into a hit.
  for (const MessageHit& hit : std::as_const(hits)) (hit.isFile ? fileHits_ : messageHits_).append(hit);

  // Without a title hook the conversation id stands in for the title.
  const auto titleOf = [this](const QString& convId) { return hooks_.titleOf ? hooks_.titleOf(convId) : convId; };
  // A row's two lines come from outside (a title, a message or a file name): each reads in its own
  // direction within the page's row, its "…" at its own end.
  const auto twoLines = [](const QString& first, const QString& second) { return ownDirectionRun(first) + u'\n' + ownDirectionRun(second); };
  messageList_->clear();
  for (const MessageHit& hit : std::as_const(messageHits_))
    messageList_->addItem(twoLines(titleOf(hit.convId), searchSnippet(hit.text, q, kSnippetChars)));

  // Rendered for each set of results, so it follows the theme colour and screen ratio of that
  // moment.
  const QIcon icon(renderLineIcon(kFileIcon, 28, themeColor(false).brand, pane_->devicePixelRatioF(), false));
  fileList_->setIconSize(QSize(28, 28));
  fileList_->clear();
  // File rows lead with the file name and put the chat title second, the reverse of message rows.
  for (const MessageHit& hit : std::as_const(fileHits_))
    fileList_->addItem(new QListWidgetItem(icon, twoLines(hit.text, titleOf(hit.convId))));

  // Before fitHitLists, whose last step, fitSections, looks at which lists are hidden.
  showSection(messageLabel_, messageList_);
  showSection(fileLabel_, fileList_);
  fitHitLists();
  // Word-wrapped rows know their height once the lists have their final width.
  QTimer::singleShot(0, this, &SidePaneSearch::fitHitLists);
}

void SidePaneSearch::fitHitLists() {
  for (QListWidget* list : {messageList_, fileList_}) {
    // Adds up the row heights, as the lists do not scroll themselves: rows of 48 and 66 px need a
    // list of 114 px plus its frame.
    int all = 0;
    for (int i = 0; i < list->count(); ++i) {
      // Each row as high as its text wrapped to the list's own width: the view would lay a row out
      // at the width of its longest line and cut what wraps below it.
      const int h = wrappedRowHeight(*list, i);
      list->item(i)->setSizeHint(QSize(0, h));
      all += h;
    }
    fitAllRows(list, all);
  }
  // The column's height limit depends on both lists, so it is set after the loop.
  fitSections();
}

void SidePaneSearch::openContactResult(int row) {
  QListWidgetItem* item = contactList_->item(row);
  // An index outside the list gives no item, and neither the history nor a chat is touched.
  if (item == nullptr) return;
  addSearchHistory();
  if (hooks_.openChatWithUser) hooks_.openChatWithUser(item->data(Qt::UserRole).toString());
}

void SidePaneSearch::openGroupResult(int row) {
  QListWidgetItem* item = groupList_->item(row);
  if (item == nullptr) return;
  addSearchHistory();
  // The chats tab is brought forward before the conversation is shown in it.
  if (hooks_.showChatsTab) hooks_.showChatsTab();
  if (hooks_.showConversation) hooks_.showConversation(item->data(Qt::UserRole).toString());
}

void SidePaneSearch::openMessageHit(const MessageHit& hit) {
  const MessageHit chosen = hit;  // the lists may be rebuilt by the steps below
  addSearchHistory();
  // From the outside in: the tab, the conversation, then the panel showing the hit inside it.
  if (hooks_.showChatsTab) hooks_.showChatsTab();
  if (hooks_.showConversation) hooks_.showConversation(chosen.convId);
  if (hooks_.openHitInPanel) hooks_.openHitInPanel(chosen);
}

// Only watches: each path returns false, so the field and lists still handle their events
// themselves.
bool SidePaneSearch::eventFilter(QObject* watched, QEvent* event) {
  // The field's filter is installed before the lists are created, so events can arrive while these
  // pointers are still null.
  const bool hitList = (messageList_ != nullptr && watched == messageList_->viewport()) ||
                       (fileList_ != nullptr && watched == fileList_->viewport());
  if (hitList && event->type() == QEvent::Resize) {
    const auto* resize = static_cast<QResizeEvent*>(event);
    // fitHitLists changes the lists' heights, which causes further resize events here. Reacting to
    // the width alone keeps that from going round in circles.
    if (resize->size().width() != resize->oldSize().width()) fitHitLists();
    return false;
  }
  if (watched != field_) return false;
  // Leaving an empty field closes the search; with text in it the results stay, so a click on one
  // of them still works.
  if (event->type() == QEvent::FocusOut) {
    closeSearchIfEmpty();
  } else if (event->type() == QEvent::FocusIn && listMode_) {
    updateVoiceAction();
    refreshSearchHistory();
  }
  return false;
}

}  // namespace pellumo::desktop
