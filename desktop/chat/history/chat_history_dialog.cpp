/*
 * Shows one conversation's history as a search field and tabs over a stack of pages, which gives
 * way to a centred hint when there is nothing to list. A change of tab, query or picked member
 * ends in refresh(), which drops the old rows and lets the current tab's show method fill its
 * page. Rows follow the order of shownItems_ or searchHits_, so activateRow() can turn a clicked
 * row into the seq it emits. Items are fetched once per category and kept, while grid pictures are
 * made as cells are painted. Search answers and picture loads can arrive late and are checked
 * against the current view before use.
 */
#include "desktop/chat/history/chat_history_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCache>
#include <QCalendarWidget>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextCharFormat>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "desktop/chat/history/history_filter.h"
#include "desktop/host/server_time.h"
#include "desktop/host/text_bounds.h"
#include "desktop/host/text_utilities.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/lazy_name_list_model.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/picture_loader.h"
#include "desktop/ui/picture_reader.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/tab_buttons.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {

namespace {

// The values are indexes into stack_, so they must follow the order of the addWidget() calls in
// the constructor.
enum Page { kRowsPage = 0, kGridPage = 1, kCalendarPage = 2, kMembersPage = 3 };
constexpr int kDebounceMs = 300;
constexpr int kRowIcon = 28;
constexpr int kCell = 88;
constexpr int kElide = 30;
constexpr int kSnippet = 40;
constexpr int kFileIcon = 25;
constexpr int kPictureIcon = 27;
constexpr int kVideoMark = 32;
// Made grid pictures kept while the grid shows, in KiB: enough for a full screen of cells at
// twice the pixel density, so scrolling back does not read the files again.
constexpr int kGridCacheKiB = 32 * 1024;

// The position is the tab's button id, which is also cast to HistoryCategory: reordering the keys
// alone would put a title on another tab's content.
constexpr const char* kTabKeys[] = {"folder.all", "files.title", "chat.history_tab_media", "chat.history_tab_links",
                                    "chat.history_tab_date", "group.members"};

// A cell's side in device pixels: 88 at a ratio of 1.25 is 110.
int cellSide(double dpr) { return int(std::lround(dpr * kCell)); }

// A cell of `image` (a picture covering the cell, or null for the placeholder icon).
QPixmap gridCell(const HistoryItem& item, double dpr, const QImage& image) {
  // Everything is drawn in device pixels, hence the ratio of 1.0 for the icons. The pixmap gets
  // its real ratio only after painting, since setting it earlier would make the painter scale
  // these coordinates.
  const int side = cellSide(dpr);
  QPixmap pixmap(side, side);
  const ThemePalette light = themeColor(false);
  pixmap.fill(light.bgPage);
  QPainter painter(&pixmap);
  if (!image.isNull()) {
    // Takes the centre of the picture without scaling, so the image must already cover the cell:
    // 132x88 for a side of 88 is read from x = 22.
    painter.drawImage(QRect(0, 0, side, side), image,
                      QRect((image.width() - side) / 2, (image.height() - side) / 2, side, side));
  } else {
    const int icon = side / 2;
    painter.drawPixmap((side - icon) / 2, (side - icon) / 2, renderLineIcon(kPictureIcon, icon, light.textTertiary, 1.0, false));
  }
  if (item.isVideo) {
    // The video mark sits in the lower right corner: a side of 88 gives a mark of 22 and a margin
    // of 5, so it starts at 61.
    const int mark = side / 4;
    const int at = side - mark - side / 16;
    painter.drawPixmap(at, at, renderLineIcon(kVideoMark, mark, Qt::white, 1.0, false));
  }
  painter.end();
  pixmap.setDevicePixelRatio(dpr);
  return pixmap;
}

// Paints each grid cell with its picture, asking for it only when the cell is painted: the
// pictures of cells that never come into view are never read.
class GridPictureDelegate : public QStyledItemDelegate {
 public:
  GridPictureDelegate(std::function<QPixmap(int)> picture, QObject* parent)
      : QStyledItemDelegate(parent), picture_(std::move(picture)) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // This call may read a file or start a load. A null result leaves the item's own blank icon in
    // place.
    const QPixmap picture = picture_(index.row());
    if (!picture.isNull()) cell.icon = QIcon(picture);
    // Drawing through the widget's style keeps its style sheet and selection look, as the base
    // class does.
    const QWidget* widget = cell.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
  }

 private:
  std::function<QPixmap(int)> picture_;
};

}  // namespace

// The pictures are keyed by row, so they hold only for the list now in shownItems_, and they are
// made for the one ratio stored beside them.
struct ChatHistoryDialog::GridPictures {
  QCache<int, QPixmap> made{kGridCacheKiB};
  double dpr = 1.0;
};

// Defined here because unique_ptr needs the complete GridPictures to delete it.
ChatHistoryDialog::~ChatHistoryDialog() = default;

// Starts with the hint alone: the tabs stay hidden until an item provider is set, and the member
// tab until a member source is. The dialog keeps a reference to i18n, which must outlive it.
ChatHistoryDialog::ChatHistoryDialog(const QString& title, SearchProvider search, const I18n& i18n, QWidget* parent)
    : QDialog(parent), i18n_(i18n), search_provider_(std::move(search)), pictures_(std::make_unique<GridPictures>()) {
  setObjectName(QStringLiteral("chatHistoryDialog"));
  setWindowTitle(i18n_.tr(QStringLiteral("chat.history_title"), {{QStringLiteral("name"), title}}));
  resize(420, 520);

  search_ = new QLineEdit(this);
  search_->setPlaceholderText(i18n_.tr(QStringLiteral("chat.history_search")));
  search_->setClearButtonEnabled(true);
  debounce_ = new QTimer(this);
  debounce_->setSingleShot(true);
  debounce_->setInterval(kDebounceMs);
  // Each change restarts the single-shot timer, so a query runs 300 ms after the last keystroke
  // and not for every letter.
  connect(search_, &QLineEdit::textChanged, debounce_, qOverload<>(&QTimer::start));
  connect(debounce_, &QTimer::timeout, this, [this] { setQuery(search_->text()); });
  connect(search_, &QLineEdit::returnPressed, this, [this] {
    // Without the stop, the pending timer would run the same query a second time.
    debounce_->stop();
    setQuery(search_->text());
  });

  tabBar_ = new QWidget(this);
  auto* tabLayout = new QHBoxLayout(tabBar_);
  tabLayout->setContentsMargins(0, 0, 0, 0);
  tabLayout->setSpacing(4);
  tabs_ = new QButtonGroup(this);
  tabs_->setExclusive(true);
  for (int id = 0; id < 6; ++id) {
    // A button takes a single "&" as the mark of a shortcut key; doubled, it is shown as text.
    // tabTitles() turns it back.
    auto* button = new QPushButton(i18n_.tr(QLatin1String(kTabKeys[id])).replace(QLatin1Char('&'), QStringLiteral("&&")), tabBar_);
    button->setObjectName(QStringLiteral("historyTab"));
    button->setCheckable(true);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    tabs_->addButton(button, id);
    tabLayout->addWidget(button);
    reserveBoldWidth(button);
  }
  tabLayout->addStretch();
  tabs_->button(0)->setChecked(true);
  tabs_->button(5)->hide();
  tabBar_->hide();
  // idClicked comes from clicks only, so the setChecked() in selectTab() does not call back into
  // it.
  connect(tabs_, &QButtonGroup::idClicked, this, &ChatHistoryDialog::selectTab);

  hint_ = new QLabel(i18n_.tr(QStringLiteral("chat.history_hint")), this);
  hint_->setObjectName(QStringLiteral("placeholder"));
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setTextFormat(Qt::PlainText);

  rows_ = new QListWidget(this);
  rows_->setObjectName(QStringLiteral("conversationList"));
  rows_->setIconSize(QSize(kRowIcon, kRowIcon));
  connect(rows_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { activateRow(rows_->row(item)); });
  grid_ = new QListWidget(this);
  grid_->setObjectName(QStringLiteral("historyGrid"));
  grid_->setViewMode(QListView::IconMode);
  grid_->setIconSize(QSize(kCell, kCell));
  grid_->setGridSize(QSize(96, 96));
  grid_->setResizeMode(QListView::Adjust);
  grid_->setMovement(QListView::Static);
  grid_->setUniformItemSizes(true);
  // The grid owns the delegate, and the dialog owns the grid, so the captured pointer holds as
  // long as cells are painted.
  grid_->setItemDelegate(new GridPictureDelegate([this](int row) { return gridPicture(row); }, grid_));
  connect(grid_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { activateRow(grid_->row(item)); });

  auto* calendarPage = new QWidget(this);
  auto* calendarLayout = new QVBoxLayout(calendarPage);
  calendarLayout->setContentsMargins(0, 0, 0, 0);
  calendarLayout->setSpacing(8);
  calendar_ = new QCalendarWidget(calendarPage);
  calendar_->setObjectName(QStringLiteral("historyCalendar"));
  calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  // Days after today by the server's clock cannot be picked. The limit is set once, when the
  // dialog is made.
  calendar_->setMaximumDate(QDateTime::fromMSecsSinceEpoch(serverNowMs()).date());
  connect(calendar_, &QCalendarWidget::clicked, this, &ChatHistoryDialog::onDateClicked);
  // Qt's calendar paints weekends in red by default; here they get the normal text colour, so that
  // only the days with messages stand out.
  QTextCharFormat weekend;
  weekend.setForeground(palette().color(QPalette::WindowText));
  calendar_->setWeekdayTextFormat(Qt::Saturday, weekend);
  calendar_->setWeekdayTextFormat(Qt::Sunday, weekend);
  dateLabel_ = new QLabel(calendarPage);
  dateLabel_->setObjectName(QStringLiteral("placeholder"));
  dateLabel_->setAlignment(Qt::AlignCenter);
  dateLabel_->setTextFormat(Qt::PlainText);
  dateLabel_->hide();
  calendarLayout->addWidget(calendar_);
  calendarLayout->addWidget(dateLabel_);
  calendarLayout->addStretch();

  // A group's members: a view that names the rows it paints, so 100,000 members make no row object.
  memberModel_ = new LazyNameListModel(this);
  memberView_ = new QListView(this);
  memberView_->setObjectName(QStringLiteral("conversationList"));
  memberView_->setUniformItemSizes(true);
  memberView_->setModel(memberModel_);
  connect(memberView_, &QListView::clicked, this, [this](const QModelIndex& index) { activateRow(index.row()); });

  stack_ = new QStackedWidget(this);
  stack_->addWidget(rows_);
  stack_->addWidget(grid_);
  stack_->addWidget(calendarPage);
  stack_->addWidget(memberView_);
  stack_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(8);
  layout->addWidget(search_);
  layout->addWidget(tabBar_);
  // The hint and the stack have the same stretch because they take turns in the same space;
  // showPlaceholder() shows one and hides the other.
  layout->addWidget(hint_, 1);
  layout->addWidget(stack_, 1);
}

QString ChatHistoryDialog::formatHistoryTime(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString ChatHistoryDialog::elideHistoryLine(const QString& text) {
  QString line = text;
  // One character replaces another, so the length check still fits the text: 30 units pass whole,
  // 31 become 30 and an ellipsis.
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  if (line.size() <= kElide) return line;
  return line.left(kElide) + QChar(0x2026);
}

void ChatHistoryDialog::setSearchRunner(SearchRunner runner) { search_runner_ = std::move(runner); }

void ChatHistoryDialog::setItemProvider(ItemProvider provider) {
  items_provider_ = std::move(provider);
  // The kept lists came from the previous provider. What is on screen stays until the next
  // refresh().
  cache_.clear();
  tabBar_->setVisible(bool(items_provider_));
}

void ChatHistoryDialog::setMemberSource(MemberSource source) {
  members_source_ = std::move(source);
  tabs_->button(5)->setVisible(bool(members_source_));
}

void ChatHistoryDialog::setMemberProvider(MemberProvider provider) {
  if (!provider) {
    setMemberSource({});
    return;
  }
  // The provider is asked anew each time the source is, while names are looked up in the copy
  // taken then. If an id occurs twice, both entries stay and the last name serves both.
  setMemberSource([provider = std::move(provider)] {
    const QList<HistoryMember> members = provider();
    QStringList ids;
    QHash<QString, QString> names;
    for (const HistoryMember& m : members) {
      ids.append(m.userId);
      names.insert(m.userId, m.name);
    }
    return LazyNames(ids, [names](const QString& id) { return names.value(id); });
  });
}

void ChatHistoryDialog::selectTab(int id) {
  // An id without a button is ignored.
  if (!tabs_->button(id)) return;
  currentTab_ = id;
  // Choosing the member tab again therefore leads back from one member's messages to the list.
  selectedMember_.clear();
  tabs_->button(id)->setChecked(true);
  // Days are not filtered by text. The query itself is kept and applies again on the next tab that
  // uses it.
  search_->setEnabled(id != int(HistoryCategory::Date));
  refresh();
}

void ChatHistoryDialog::setQuery(const QString& text) {
  query_ = text.trimmed();
  refresh();
}

void ChatHistoryDialog::showMember(const QString& userId) {
  selectedMember_ = userId;
  refresh();
}

void ChatHistoryDialog::onMembersChanged() {
  // Refreshing any other view would needlessly clear its rows and void a search still waiting for
  // its answer.
  if (showsMemberList()) refresh();
}

bool ChatHistoryDialog::showsMemberList() const {
  return currentTab_ == int(HistoryCategory::Members) && selectedMember_.isEmpty();
}

// Empty text means there is content, so the stack is shown. Pages have to be chosen with
// setCurrentIndex() separately.
void ChatHistoryDialog::showPlaceholder(const QString& text) {
  hint_->setText(text);
  hint_->setVisible(!text.isEmpty());
  stack_->setVisible(text.isEmpty());
}

QList<HistoryItem> ChatHistoryDialog::itemsFor(HistoryCategory category) {
  const int key = int(category);
  // An empty list is kept too, so a category without items does not ask the provider again on
  // every refresh.
  if (const auto it = cache_.constFind(key); it != cache_.constEnd()) return *it;
  const QList<HistoryItem> items = items_provider_ ? items_provider_(category) : QList<HistoryItem>();
  cache_.insert(key, items);
  return items;
}

void ChatHistoryDialog::refresh() {
  // Raised before anything is shown, which makes every answer still on its way belong to an older
  // view.
  ++searchRequest_;
  rows_->clear();
  grid_->clear();
  // Row numbers are about to mean other items; a picture left here would be painted for the wrong
  // one.
  pictures_->made.clear();
  searchHits_.clear();
  shownItems_.clear();
  switch (HistoryCategory(currentTab_)) {
    case HistoryCategory::Files: showRows(filterHistoryItems(itemsFor(HistoryCategory::Files), query_), false); return;
    case HistoryCategory::Links: showRows(filterHistoryItems(itemsFor(HistoryCategory::Links), query_), true); return;
    case HistoryCategory::Media: showGrid(filterHistoryItems(itemsFor(HistoryCategory::Media), query_)); return;
    case HistoryCategory::Date: showDates(); return;
    case HistoryCategory::Members: showMembers(); return;
    default: showSearch(); return;
  }
}

void ChatHistoryDialog::showSearch() {
  if (query_.isEmpty()) {
    showPlaceholder(i18n_.tr(QStringLiteral("chat.history_hint")));
    return;
  }
  if (search_runner_) {
    // Until the answer comes the list stays empty, without the "no matches" line.
    stack_->setCurrentIndex(kRowsPage);
    showPlaceholder(QString());
    // The answer may outlive the dialog, so it holds a guarded pointer and the number of its
    // request. If "a" was asked as 7 and "ab" as 8, the hits for 7 are dropped even when they
    // arrive last.
    QPointer<ChatHistoryDialog> self(this);
    const auto answer = [self, request = searchRequest_](const QList<HistorySearchHit>& hits) {
      if (self && self->searchRequest_ == request) self->showSearchHits(hits);
    };
    // A runner that returns false has left the query to the synchronous provider below.
    if (search_runner_(query_, answer)) return;
  }
  showSearchHits(search_provider_ ? search_provider_(query_) : QList<HistorySearchHit>());
}

void ChatHistoryDialog::showSearchHits(const QList<HistorySearchHit>& hits) {
  rows_->clear();
  searchHits_ = hits;
  // Newest first; hits with the same time keep the order they came in. The rows are made from the
  // sorted list, so row n stays hit n for activateRow().
  std::stable_sort(searchHits_.begin(), searchHits_.end(),
                   [](const HistorySearchHit& a, const HistorySearchHit& b) { return a.sendTimeMs > b.sendTimeMs; });
  for (const HistorySearchHit& hit : searchHits_)
    rows_->addItem(formatHistoryTime(hit.sendTimeMs) + QStringLiteral("  ") + searchSnippet(hit.text, query_, kSnippet));
  stack_->setCurrentIndex(kRowsPage);
  showPlaceholder(searchHits_.isEmpty() ? i18n_.tr(QStringLiteral("chat.history_empty")) : QString());
}

void ChatHistoryDialog::showRows(const QList<HistoryItem>& items, bool links) {
  shownItems_ = items;
  const QIcon fileIcon(renderLineIcon(kFileIcon, kRowIcon, themeColor(false).brand, devicePixelRatioF(), false));
  // Room for two lines of text and 24 pixels of padding: a line spacing of 17 gives 58.
  const int height = 2 * rows_->fontMetrics().lineSpacing() + 24;
  for (const HistoryItem& item : items) {
    auto* row = new QListWidgetItem(rows_);
    if (links) {
      row->setText(item.text + QLatin1Char('\n') + formatHistoryTime(item.sendTimeMs) + QStringLiteral("  ") +
                   elideHistoryLine(item.detail));
    } else {
      row->setText(item.text + QLatin1Char('\n') + item.detail + QStringLiteral(" · ") + formatHistoryTime(item.sendTimeMs));
      row->setIcon(fileIcon);
    }
    row->setToolTip(plainToRichText(item.text));
    row->setSizeHint(QSize(0, height));
  }
  stack_->setCurrentIndex(kRowsPage);
  showPlaceholder(items.isEmpty() ? i18n_.tr(QStringLiteral("chat.history_empty")) : QString());
}

void ChatHistoryDialog::showGrid(const QList<HistoryItem>& items) {
  shownItems_ = items;
  // Fixed for this filling of the grid: cells made later use this ratio even if the window has
  // moved to another screen.
  pictures_->dpr = devicePixelRatioF();
  // Every cell starts with the same blank square (it gives the cell its size); the delegate
  // makes a cell's own picture when the cell is first painted.
  const int side = int(std::lround(pictures_->dpr * kCell));
  QPixmap blank(side, side);
  blank.fill(themeColor(false).bgPage);
  blank.setDevicePixelRatio(pictures_->dpr);
  const QIcon blankIcon(blank);
  for (const HistoryItem& item : items) {
    auto* cell = new QListWidgetItem(blankIcon, QString(), grid_);
    cell->setToolTip(formatHistoryTime(item.sendTimeMs));
  }
  stack_->setCurrentIndex(kGridPage);
  showPlaceholder(items.isEmpty() ? i18n_.tr(QStringLiteral("chat.history_empty")) : QString());
}

// Called from painting. It returns a kept picture, makes a cheap one at once, or returns the
// placeholder while a worker decodes.
QPixmap ChatHistoryDialog::gridPicture(int row) {
  if (currentTab_ != int(HistoryCategory::Media) || row < 0 || row >= shownItems_.size()) return QPixmap();
  // Copied because the cache owns the object and may delete it at the next insert.
  if (const QPixmap* made = pictures_->made.object(row)) return *made;
  const HistoryItem& item = shownItems_.at(row);
  const double dpr = pictures_->dpr;
  const PictureRequest request = PictureRequest::cover(QSize(cellSide(dpr), cellSide(dpr)));
  QImage image;
  // Videos and items without a local path skip the reading and keep the placeholder icon as their
  // picture.
  if (!item.localPath.isEmpty() && !item.isVideo) {
    // A picture from the chat: a large one is decoded on a worker while the cell shows its icon.
    const PictureInfo info = PictureReader::probe(item.localPath);
    if (info.ok() && !PictureReader::decodesQuickly(info, QFileInfo(item.localPath).size())) {
      const QString path = item.localPath;
      PictureLoader::shared().request(path, request, this, [this, row, path, dpr](const PictureLoader::Loaded& loaded) {
        // By now a filter or another tab may have put something else in this row. If the same path
        // is still there at the same ratio, the picture fits, even after a refresh.
        if (currentTab_ != int(HistoryCategory::Media) || row >= shownItems_.size() ||
            shownItems_.at(row).localPath != path || pictures_->dpr != dpr)
          return;
        // A null image gives the placeholder, and keeping that stops a file that failed to load
        // from being asked for at each paint.
        keepGridPicture(row, gridCell(shownItems_.at(row), dpr, loaded.image));
        // The cell was painted with its placeholder, so the grid must paint again to pick up the
        // kept picture.
        grid_->viewport()->update();
      });
      // Not kept, so hasGridPicture() stays false until the load has answered.
      return gridCell(item, dpr, QImage());
    }
    // Small pictures are read right here on the GUI thread. A failed probe leaves the image null,
    // and the placeholder is kept so the file is not probed again.
    if (info.ok()) image = PictureReader::read(item.localPath, request);
  }
  return keepGridPicture(row, gridCell(item, dpr, image));
}

QPixmap ChatHistoryDialog::keepGridPicture(int row, const QPixmap& picture) {
  // The cost is in KiB at 4 bytes a pixel: a 176x176 cell costs 121, so about 270 fit. The cache
  // owns the new pixmap and may delete it at once if it is too big, which is why the caller gets
  // its own copy.
  pictures_->made.insert(row, new QPixmap(picture), std::max(1, int(picture.width() * picture.height() * 4 / 1024)));
  return picture;
}

// Becomes false again when the cache pushes the picture out or refresh() clears it.
bool ChatHistoryDialog::hasGridPicture(int row) const { return pictures_->made.contains(row); }

void ChatHistoryDialog::showDates() {
  // One entry for each local day, where a later item replaces an earlier one: if the provider
  // lists 09:00 and then 18:00, a click on the day asks for the 18:00 message.
  dateSeqs_.clear();
  for (const HistoryItem& item : itemsFor(HistoryCategory::Date))
    dateSeqs_[QDateTime::fromMSecsSinceEpoch(item.sendTimeMs).date()] = item.seq;
  QTextCharFormat bold;
  bold.setFontWeight(700);
  bold.setForeground(themeColor(false).brand);
  // A null date clears the formats of all days; it has to come before the new days are made bold.
  calendar_->setDateTextFormat(QDate(), QTextCharFormat());
  for (auto it = dateSeqs_.cbegin(); it != dateSeqs_.cend(); ++it) calendar_->setDateTextFormat(it.key(), bold);
  // Opens the calendar at the newest day with messages. Selecting by code does not emit clicked,
  // so no message is requested.
  if (!dateSeqs_.isEmpty()) calendar_->setSelectedDate(dateSeqs_.lastKey());
  stack_->setCurrentIndex(kCalendarPage);
  dateLabel_->hide();
  showPlaceholder(QString());
}

void ChatHistoryDialog::onDateClicked(const QDate& date) {
  // Finds the clicked day or the next later one with messages: with the 3rd and the 7th stored,
  // the 5th leads to the 7th, while the 8th shows the empty text.
  const auto it = dateSeqs_.lowerBound(date);
  if (it == dateSeqs_.cend()) {
    dateLabel_->setText(i18n_.tr(QStringLiteral("chat.history_empty")));
    dateLabel_->show();
    return;
  }
  dateLabel_->hide();
  emit messageRequested(it.value());
}

QString ChatHistoryDialog::itemSummary(const HistoryItem& item) const {
  if (item.previewKey.isEmpty()) return elideHistoryLine(item.text);
  // The preview text may name its placeholder either way, so both get the item's text.
  return i18n_.tr(item.previewKey, {{QStringLiteral("name"), item.text}, {QStringLiteral("title"), item.text}}).trimmed();
}

void ChatHistoryDialog::showMembers() {
  if (!selectedMember_.isEmpty()) {
    stack_->setCurrentIndex(kRowsPage);
    // The name comes from the list the model was last given. An id it does not hold is shown as it
    // is.
    const LazyNames& names = memberModel_->names();
    const qsizetype at = names.ids().indexOf(selectedMember_);
    const QString name = at < 0 ? selectedMember_ : clippedText(names.name(at), kLineTextLimit);
    // The way back takes row 0, so the messages start at row 1 and row n stands for shownItems_[n
    // - 1].
    rows_->addItem(textWithChevron(rows_, name, Chevron::Back));
    // The date tab's items serve here as the list of messages from all senders; the search text
    // does not narrow them.
    for (const HistoryItem& item : itemsFor(HistoryCategory::Date)) {
      if (item.senderId != selectedMember_) continue;
      shownItems_.append(item);
      rows_->addItem(formatHistoryTime(item.sendTimeMs) + QStringLiteral("  ") + itemSummary(item));
    }
    // No hint even for a member without messages: it would hide the stack and with it the way
    // back.
    showPlaceholder(QString());
    return;
  }
  // The ids are asked for; the names of the rows in view only, unless a search looks at them all.
  LazyNames members = members_source_ ? members_source_() : LazyNames();
  // With the same ids the model keeps its list and only drops the names, so that changed ones are
  // asked for again.
  if (members.ids() == memberModel_->names().ids()) {
    memberModel_->forgetNames();
  } else {
    memberModel_->setNames(std::move(members));
  }
  memberModel_->setFilter(query_);
  stack_->setCurrentIndex(kMembersPage);
  // Counted after the filter, so a query that matches nobody shows the empty text as well.
  showPlaceholder(memberModel_->rowCount() == 0 ? i18n_.tr(QStringLiteral("chat.history_empty")) : QString());
}

int ChatHistoryDialog::memberRowCount() const { return memberModel_->rowCount(); }

qsizetype ChatHistoryDialog::memberNamesAsked() const { return memberModel_->names().namesAsked(); }

void ChatHistoryDialog::activateRow(int row) {
  // Qt gives -1 for an item or index that is not in the view.
  if (row < 0) return;
  switch (HistoryCategory(currentTab_)) {
    case HistoryCategory::Members:
      if (selectedMember_.isEmpty()) {
        // A filtered list numbers its rows differently from the ids, so the row is mapped back
        // first.
        if (const qsizetype at = memberModel_->indexOfRow(row); at >= 0) showMember(memberModel_->names().id(at));
      } else if (row == 0) {
        showMember(QString());
      } else if (row - 1 < shownItems_.size()) {
        emit messageRequested(shownItems_.at(row - 1).seq);
      }
      return;
    case HistoryCategory::Files:
    case HistoryCategory::Media:
    case HistoryCategory::Links:
    // The date tab leaves shownItems_ empty, so nothing happens here for it; its days go through
    // onDateClicked().
    case HistoryCategory::Date:
      if (row < shownItems_.size()) emit messageRequested(shownItems_.at(row).seq);
      return;
    default:
      if (row < searchHits_.size()) emit messageRequested(searchHits_.at(row).seq);
      return;
  }
}

QString ChatHistoryDialog::placeholderText() const {
  const QLabel* label = currentTab_ == int(HistoryCategory::Date) ? dateLabel_ : hint_;
  // isHidden() tells what the dialog has chosen, even while the dialog itself is not on screen;
  // isVisible() would then be false for every label.
  return label->isHidden() ? QString() : label->text();
}

QStringList ChatHistoryDialog::tabTitles() const {
  QStringList titles;
  if (tabBar_->isHidden()) return titles;
  for (int id = 0; id < 6; ++id) {
    if (!tabs_->button(id)->isHidden()) titles.append(tabs_->button(id)->text().replace(QStringLiteral("&&"), QStringLiteral("&")));
  }
  return titles;
}

QStringList ChatHistoryDialog::rowTexts() const {
  QStringList texts;
  // Grid cells have no text, so their tool tips, the send times, stand in for it.
  if (currentTab_ == int(HistoryCategory::Media)) {
    for (int i = 0; i < grid_->count(); ++i) texts.append(grid_->item(i)->toolTip());
  } else if (stack_->currentIndex() == kMembersPage) {
    // The member list has no row objects, so its texts come from the model.
    texts = memberModel_->rowTexts();
  } else {
    for (int i = 0; i < rows_->count(); ++i) texts.append(rows_->item(i)->text());
  }
  return texts;
}

}  // namespace pellumo::desktop
