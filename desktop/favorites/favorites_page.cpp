/*
 * Shows favourites and notes together as one filtered column of cards. Category, search text and
 * tag each lead to rebuild(), which refills the tag choices, orders the matching rows into rows_
 * and resets the card column; createCard() then makes a card when the column asks for its row.
 * Changes in Favorites come through scheduleRebuild(), which folds those of one turn into one
 * rebuild. sidePanel() switches the page to a second layout in which a list replaces the header's
 * tabs, while search and category still go through the same setters. Heights are estimated with
 * one hidden card, filled anew for each row measured.
 */
#include "desktop/favorites/favorites_page.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "desktop/favorites/favorites.h"
#include "desktop/favorites/message_preview.h"
#include "desktop/host/text_bounds.h"
#include "desktop/notes/note_file_writer.h"
#include "desktop/notes/note_operations.h"
#include "desktop/notes/note_store.h"
#include "desktop/ui/card_column.h"
#include "desktop/ui/empty_hint.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/tab_buttons.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

struct CategoryEntry {
  // The one number that ties the parts together: it is the tab's button id, the side list row's
  // UserRole data and the category given to the row order.
  int category;
  const char* key;
  int icon;
};

// In side-list order; the header tabs show 0 to 7.
constexpr CategoryEntry kCategories[] = {
    {8, "fav.all", 2},         {0, "fav.cat_recent", 21}, {1, "fav.cat_media", 27},
    {2, "fav.cat_notes", 23},  {3, "fav.cat_files", 9},   {4, "fav.cat_links", 70},
    {5, "fav.cat_chats", 5},   {6, "fav.cat_voice", 16},  {7, "fav.cat_location", 24},
};

// A hidden widget's layouts are never activated: each one keeps its cached height for a width
// until told otherwise.
void invalidateLayouts(QLayout* layout) {
  // Reaches nested layouts only, not those inside child widgets; children go first, so a parent
  // asks them anew.
  for (int i = 0; i < layout->count(); ++i)
    if (QLayout* child = layout->itemAt(i)->layout()) invalidateLayouts(child);
  layout->invalidate();
}

int categoryIcon(int category) {
  for (const CategoryEntry& entry : kCategories)
    if (entry.category == category) return entry.icon;
  // The icon for a category outside the table.
  return 3;
}

// Used until sidePanel() replaces it with the same rule plus margins.
const char kCardListStyle[] = "#favCards { background: transparent; border: none; }";

constexpr int kMinimumCardWidth = 200;
// Rows whose mean height stands for the rows not yet in view.
constexpr int kEstimateRows = 8;
// An upper bound on the listed tags; a chosen tag past it is added as one more entry.
constexpr qsizetype kTagChoices = 200;

}  // namespace

// `favorites` may be null: the page then lists notes alone, once it has a store.
FavoritesPage::FavoritesPage(Favorites* favorites, const I18n& i18n, QWidget* parent)
    : QWidget(parent), favorites_(favorites), i18n_(i18n) {
  setObjectName(QStringLiteral("contactDetail"));
  auto* title = new QLabel(i18n_.tr(QStringLiteral("me.favorites")), this);
  title->setObjectName(QStringLiteral("contactName"));

  newNoteButton_ = new QToolButton(this);
  newNoteButton_->setObjectName(QStringLiteral("favNewNote"));
  newNoteButton_->setToolTip(i18n_.tr(QStringLiteral("notes.create")));
  newNoteButton_->setAccessibleName(i18n_.tr(QStringLiteral("notes.create")));
  newNoteButton_->setAutoRaise(true);
  newNoteButton_->setIconSize(QSize(22, 22));
  newNoteButton_->setFixedSize(34, 34);
  connect(newNoteButton_, &QToolButton::clicked, this, &FavoritesPage::newNoteRequested);

  auto* titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->addWidget(title, 1);
  titleRow->addWidget(newNoteButton_);

  searchEdit_ = new QLineEdit(this);
  searchEdit_->setObjectName(QStringLiteral("favSearch"));
  searchEdit_->setPlaceholderText(QStringLiteral("\U0001F50D ") + i18n_.tr(QStringLiteral("fav.search_short")));
  searchEdit_->setClearButtonEnabled(true);
  searchEdit_->setAlignment(Qt::AlignCenter);
  // The placeholder stands centred and typed text starts at the edge. Text set by the side panel's
  // search arrives here too, so this is the one way into setSearchText().
  connect(searchEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    searchEdit_->setAlignment(text.isEmpty() ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
    setSearchText(text);
  });

  categoryTabs_ = new QButtonGroup(this);
  categoryTabs_->setExclusive(true);
  auto* tabRow = new QHBoxLayout;
  tabRow->setContentsMargins(0, 0, 0, 0);
  tabRow->setSpacing(4);  // the tabs carry their own padding
  for (const CategoryEntry& entry : kCategories) {
    if (entry.category == kFavCategoryAll) continue;
    // A button takes a single ampersand as a shortcut mark; doubled, it is shown as written.
    auto* tab = new QPushButton(i18n_.tr(QString::fromLatin1(entry.key)).replace(u'&', QStringLiteral("&&")), this);
    tab->setObjectName(QStringLiteral("historyTab"));
    tab->setCheckable(true);
    tab->setFlat(true);
    tab->setCursor(Qt::PointingHandCursor);
    reserveBoldWidth(tab);
    categoryTabs_->addButton(tab, entry.category);
    tabRow->addWidget(tab);
  }
  categoryTabs_->button(kFavCategoryRecent)->setChecked(true);
  // idClicked comes from clicks, not from setChecked(), so setCategory() can check a tab without
  // being called back.
  connect(categoryTabs_, &QButtonGroup::idClicked, this, &FavoritesPage::setCategory);
  tabRow->addStretch(1);
  tagCombo_ = new QComboBox(this);
  tabRow->addWidget(tagCombo_);
  connect(tagCombo_, &QComboBox::currentIndexChanged, this,
          [this](int index) { setTagFilter(tagCombo_->itemData(index).toString()); });

  cardList_ = new CardColumn(this);
  cardList_->setObjectName(QStringLiteral("favCards"));
  cardList_->setStyleSheet(QString::fromLatin1(kCardListStyle));
  cardList_->setMinimumCardWidth(kMinimumCardWidth);
  cardList_->setSpacing(4);
  cardList_->setContextMenuPolicy(Qt::DefaultContextMenu);
  // A card is made when its row comes into view: of a list of any length, those on screen.
  cardList_->setCardMaker([this](int row, QWidget* parent) -> QWidget* {
    // A row past the end gets no card instead of reading outside rows_.
    return row < rows_.size() ? createCard(rows_.at(row), parent) : nullptr;
  });
  connect(cardList_, &CardColumn::rowClicked, this, &FavoritesPage::openAt);
  connect(cardList_, &CardColumn::rowMenuRequested, this, &FavoritesPage::showMenuAt);

  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName(QStringLiteral("contactSub"));
  // Plain text, so that markup in a message is shown as it is and not interpreted.
  statusLabel_->setTextFormat(Qt::PlainText);
  statusLabel_->setWordWrap(true);
  statusLabel_->hide();
  emptyHint_ = new EmptyHint(this);
  emptyHint_->setIcon(8, 64);
  emptyHint_->hide();

  headerBox_ = new QWidget(this);
  auto* header = new QVBoxLayout(headerBox_);
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(8);
  header->addLayout(titleRow);
  header->addWidget(searchEdit_);
  header->addLayout(tabRow);

  sideTitleBox_ = new QWidget(this);
  auto* sideTitleLayout = new QVBoxLayout(sideTitleBox_);
  sideTitleLayout->setContentsMargins(0, 0, 0, 0);
  sideTitleLayout->setSpacing(0);
  sideTitle_ = new QLabel(sideTitleBox_);
  sideTitle_->setObjectName(QStringLiteral("favSideTitle"));
  sideTitle_->setTextFormat(Qt::PlainText);
  sideTitleLine_ = new QFrame(sideTitleBox_);
  sideTitleLine_->setObjectName(QStringLiteral("favSideTitleLine"));
  sideTitleLine_->setFixedHeight(1);
  sideTitleLayout->addWidget(sideTitle_);
  sideTitleLayout->addWidget(sideTitleLine_);
  sideTitleBox_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(8);
  layout->addWidget(headerBox_);
  layout->addWidget(sideTitleBox_);
  layout->addWidget(statusLabel_);
  // The cards and the hint both stretch, but rebuild() shows one of them at a time, so each fills
  // the same space.
  layout->addWidget(cardList_, 1);
  layout->addWidget(emptyHint_, 1);

  if (favorites_) {
    // Queued rather than direct: several changes in one turn cost one rebuild.
    connect(favorites_, &Favorites::changed, this, &FavoritesPage::scheduleRebuild);
    connect(favorites_, &Favorites::finished, this, [this](bool ok, int code) {
      if (ok) return;
      // -1 is the code Favorites gives when no answer came; other codes have texts of their own.
      setStatusText(code == -1 ? i18n_.tr(QStringLiteral("common.network_error")) : i18n_.errorText(code));
    });
  }
  // Last, since it touches the combo, the card column, the labels and the new-note button made
  // above.
  rebuild();
}

FavoritesPage::~FavoritesPage() = default;

void FavoritesPage::setNoteStore(NoteStore* store) {
  // Drops the link to the earlier store's writer, so its failures no longer show here; on the
  // first call there is none and this does nothing.
  disconnect(writeFailedConnection_);
  noteStore_ = store;
  // The page's note actions are written in the background: a failure shows once it is known.
  if (noteStore_ && noteStore_->writer)
    writeFailedConnection_ = connect(noteStore_->writer.get(), &NoteFileWriter::writeFailed, this,
                                     [this] { setStatusText(i18n_.tr(QStringLiteral("note.saveFailed"))); });
  rebuild();
}

void FavoritesPage::refresh() {
  // Cleared before rebuild(), which shows the empty hint only while no status line stands.
  setStatusText(QString());
  // Answers come later: the rebuild below shows what is held now, and changed() brings the rest.
  if (favorites_) favorites_->sync();
  rebuild();
}

QWidget* FavoritesPage::sidePanel(QWidget* parent) {
  // Made once; a later call returns the same panel and ignores its `parent`.
  if (sidePanel_) return sidePanel_;
  auto* panel = new QWidget(parent);
  sidePanel_ = panel;
  panel->setObjectName(QStringLiteral("chatsSide"));
  panel->setAttribute(Qt::WA_StyledBackground);

  sideSearch_ = new QLineEdit(panel);
  sideSearch_->setObjectName(QStringLiteral("favSideSearch"));
  sideSearch_->setPlaceholderText(i18n_.tr(QStringLiteral("fav.search_short")));
  sideSearch_->setClearButtonEnabled(true);
  sideSearch_->setProperty("searchLead", true);
  sideSearch_->setFixedHeight(26);
  installSearchLeadIcon(sideSearch_, false);
  // Feeds the hidden header's search field, whose own signal does the filtering. The link runs one
  // way: text set in the header's field does not appear here.
  connect(sideSearch_, &QLineEdit::textChanged, searchEdit_, &QLineEdit::setText);

  auto* newButton = new QPushButton(i18n_.tr(QStringLiteral("notes.create")), panel);
  newButton->setObjectName(QStringLiteral("favSideNew"));
  newButton->setCursor(Qt::PointingHandCursor);
  connect(newButton, &QPushButton::clicked, this, &FavoritesPage::newNoteRequested);

  sideList_ = new QListWidget(panel);
  sideList_->setObjectName(QStringLiteral("conversationList"));
  sideList_->setProperty("chatList", true);
  sideList_->setProperty("favSide", true);
  sideList_->setIconSize(QSize(22, 20));
  if (i18n_.language == QLatin1String("zh-CN")) {
    // The tighter spacing is part of the list's font, so sidePanelWidth() measures with it as
    // well.
    QFont font = sideList_->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    sideList_->setFont(font);
  }
  for (const CategoryEntry& entry : kCategories) {
    auto* item = new QListWidgetItem(i18n_.tr(QString::fromLatin1(entry.key)), sideList_);
    item->setData(Qt::UserRole, entry.category);
    item->setSizeHint(QSize(0, 41));
    if (entry.category != kFavCategoryRecent) continue;
    // A gap below the recent entry: a row without flags cannot be chosen, and its data of -1 is
    // what the loops over the list test to pass it by.
    auto* separator = new QListWidgetItem(sideList_);
    separator->setFlags(Qt::NoItemFlags);
    separator->setData(Qt::UserRole, -1);
    separator->setSizeHint(QSize(0, 17));
  }
  connect(sideList_, &QListWidget::currentRowChanged, this, [this](int row) {
    // The list reports -1 when it has no current row, and there is no item to read then.
    if (row < 0) return;
    const int category = sideList_->item(row)->data(Qt::UserRole).toInt();
    if (category >= 0) setCategory(category);
  });

  // Moves the one combo out of the header, so the filter and its connection stay the same.
  // Changing the parent hides a widget, which is why its visibility is set again below.
  tagCombo_->setParent(panel);
  tagCombo_->setFocusPolicy(Qt::ClickFocus);

  auto* top = new QVBoxLayout;
  top->setContentsMargins(12, 0, 12, 0);
  top->setSpacing(11);
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(1, 0, 1, 0);
  searchRow->addWidget(sideSearch_);
  top->addLayout(searchRow);
  top->addWidget(newButton);
  auto* tagRow = new QHBoxLayout;
  tagRow->setContentsMargins(12, 0, 12, 0);
  tagRow->addWidget(tagCombo_, 1);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 11, 0, 12);
  layout->setSpacing(8);
  layout->addLayout(top);
  layout->addSpacing(8);
  layout->addWidget(sideList_, 1);
  layout->addLayout(tagRow);
  // Entry 0 is the choice of all tags, so a count of 1 means there is nothing to filter by.
  tagCombo_->setVisible(tagCombo_->count() > 1);

  drawSideIcons();
  headerBox_->hide();
  sideTitleBox_->show();
  category_ = kFavCategoryAll;
  // Style rules can select on this property, but Qt does not look at them again by itself: the
  // unpolish and polish below make it do so.
  setProperty("favSide", true);
  setAttribute(Qt::WA_StyledBackground);
  this->layout()->setContentsMargins(0, 0, 0, 0);
  // A status line (a conflict copy kept) stands over the cards, in line with their edges.
  statusLabel_->setContentsMargins(40, 0, 40, 0);
  // The margins come out as 0 above, 36 at both sides and 12 below; the second value is used
  // twice.
  cardList_->setStyleSheet(QStringLiteral("#favCards { background: transparent; border: none; "
                                          "margin: %1px %2px %3px %2px; }")
                               .arg(0)
                               .arg(36)
                               .arg(12));
  style()->unpolish(this);
  style()->polish(this);
  // Needs the list and the title in place: it selects the row, copies its text into the title and
  // rebuilds.
  setCategory(kFavCategoryAll);
  return panel;
}

int FavoritesPage::sidePanelWidth() const {
  if (!sideList_) return 0;
  // The style may set the list's font, so it has to be applied before the font is measured.
  sideList_->ensurePolished();
  const QFontMetrics metrics(sideList_->font());
  int widest = 0;
  for (int i = 0; i < sideList_->count(); ++i) {
    const QListWidgetItem* item = sideList_->item(i);
    if (item->data(Qt::UserRole).toInt() < 0) continue;
    widest = std::max(widest, metrics.horizontalAdvance(item->text()));
  }
  // The longest category name plus a fixed 67 pixels: a name 100 wide gives 167. Without a side
  // list the answer is 0.
  return widest + 67;
}

void FavoritesPage::setStatusText(const QString& text) {
  statusLabel_->setText(text);
  // Whether the label is hidden is read elsewhere as whether a notice stands: rebuild() and
  // noticeText() both go by it.
  statusLabel_->setVisible(!text.isEmpty());
}

void FavoritesPage::setCategory(int category) {
  category_ = category;
  // The category of all entries has no tab, so the lookup gives null and the tab checked before
  // stays checked.
  if (QAbstractButton* tab = categoryTabs_->button(category)) tab->setChecked(true);
  if (sideList_) {
    for (int i = 0; i < sideList_->count(); ++i) {
      QListWidgetItem* item = sideList_->item(i);
      if (item->data(Qt::UserRole).toInt() != category) continue;
      // Without the blocker the row change would call setCategory() again and rebuild twice.
      const QSignalBlocker blocker(sideList_);
      sideList_->setCurrentRow(i);
      sideTitle_->setText(item->text());
      break;
    }
  }
  rebuild();
}

void FavoritesPage::setSearchText(const QString& text) {
  searchText_ = text;
  rebuild();
}

void FavoritesPage::setTagFilter(const QString& tag) {
  tagFilter_ = tag;
  rebuild();
}

void FavoritesPage::scheduleRebuild() {
  // One queued rebuild covers each change made before it runs, since it reads the state of that
  // moment.
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    // Lowered first, so that a change arriving during the rebuild queues another.
    rebuildQueued_ = false;
    rebuild();
  });
}

bool FavoritesPage::darkMode() const { return palette().color(QPalette::Window).lightness() < 128; }

void FavoritesPage::drawNewNoteIcon() {
  const qreal dpr = devicePixelRatioF();
  // Drawn in device pixels: at a ratio of 1.5 the pixmap is 33 wide and still counts as 22.
  const int side = static_cast<int>(std::lround(22 * dpr));
  QPixmap pixmap(side, side);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal width = 11.0 / 7.0;
  painter.setPen(QPen(themeColor(darkMode()).textPrimary, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Offset 11/7 and diameter 132/7 put the centre at 77/7 = 11, the middle of the 22 square. With
  // half the pen's width added the ring reaches about 21.2, so it is not cut off.
  painter.drawEllipse(QRectF(width, width, 132.0 / 7.0, 132.0 / 7.0));
  painter.drawLine(QPointF(11 - 4.84, 11), QPointF(11 + 4.84, 11));
  painter.drawLine(QPointF(11, 11 - 4.84), QPointF(11, 11 + 4.84));
  // Ended before the icon takes the pixmap, which must not be shared while it is still painted on.
  painter.end();
  newNoteButton_->setIcon(QIcon(pixmap));
}

void FavoritesPage::drawSideIcons() {
  if (!sideList_) return;
  const QPalette pal = palette();
  // Dark here means a window darker than its text, which needs no fixed limit.
  const bool dark = pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
  const ThemePalette theme = themeColor(dark);
  const qreal dpr = devicePixelRatioF();
  if (sideSearch_) installSearchLeadIcon(sideSearch_, false);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  auto draw = [&](int icon, const QColor& color) {
    QPixmap canvas(static_cast<int>(std::lround(22 * dpr)), static_cast<int>(std::lround(20 * dpr)));
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // The canvas is 22 wide for an icon of 20, leaving 2 pixels towards the text; from right to
    // left the text is on the other side, so the icon moves by 2.
    painter.drawPixmap(QPointF(rtl ? 2 : 0, 0), renderLineIcon(icon, 20, color, dpr, false));
    return canvas;
  };
  for (int i = 0; i < sideList_->count(); ++i) {
    QListWidgetItem* item = sideList_->item(i);
    const int category = item->data(Qt::UserRole).toInt();
    if (category == -1) continue;
    const int id = categoryIcon(category);
    // Icon 21, the one of the recent entry, has a colour of its own.
    QIcon icon(draw(id, id == 21 ? theme.favNewText : theme.textPrimary));
    // A selected row draws this white version instead.
    icon.addPixmap(draw(id, Qt::white), QIcon::Selected);
    item->setIcon(icon);
  }
}

int FavoritesPage::cardWidth() const { return cardList_->cardWidth(); }

void FavoritesPage::rebuild() {
  ++rebuildCount_;
  // Palette and style changes end in a rebuild too, and this is where the button's icon picks up
  // the new text colour.
  drawNewNoteIcon();

  QStringList tags = favorites_ ? favorites_->allTags() : QStringList();
  // The notes as the store holds them, shared rather than copied into listing order: the rows'
  // order sorts them with the favourites.
  QList<Note> notes;
  if (noteStore_) {
    qint64 nextId = 1;
    // What a failed load may have left in the list is not shown.
    if (!loadNotes(*noteStore_, notes, nextId)) notes.clear();
    tags += allNoteTags(notes);
  }
  // Removes exact repeats only: a tag used by favourites and notes appears once, while "Work" and
  // "work" both stay.
  tags.removeDuplicates();
  std::sort(tags.begin(), tags.end(),
            [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
  {
    // Clearing and refilling moves the current index; unblocked, that would call setTagFilter()
    // and so rebuild() from inside itself.
    const QSignalBlocker blocker(tagCombo_);
    tagCombo_->clear();
    tagCombo_->addItem(i18n_.tr(QStringLiteral("note.all")), QString());
    // Tags from outside, of any number and length: the first few as choices, each a bounded
    // prefix on one line (the search finds any tag); the chosen one stays among them.
    for (qsizetype i = 0; i < tags.size() && i < kTagChoices; ++i)
      tagCombo_->addItem(QStringLiteral("#") + previewLine(tags.at(i)), tags.at(i));
    // A chosen tag at place 250 is not among the first 200 and is added at the end, or the loop
    // below would not find it and the filter would be lost.
    if (!tagFilter_.isEmpty() && tags.indexOf(tagFilter_) >= kTagChoices)
      tagCombo_->addItem(QStringLiteral("#") + previewLine(tagFilter_), tagFilter_);
    int selected = 0;
    for (int i = 1; i < tagCombo_->count(); ++i)
      if (tagCombo_->itemData(i).toString() == tagFilter_) selected = i;
    tagCombo_->setCurrentIndex(selected);
    // A chosen tag that no longer exists leaves entry 0 selected, whose value is empty, so the
    // filter goes off. This has to come before the rows are filtered below.
    tagFilter_ = tagCombo_->itemData(selected).toString();
    tagCombo_->setVisible(!tags.isEmpty());
  }

  const QList<FavoriteRef> all = favorites_ ? favorites_->sortedItems() : QList<FavoriteRef>();
  const bool withNotes = category_ == kFavCategoryRecent || category_ == kFavCategoryNotes || category_ == kFavCategoryAll;
  // Nothing to look for: the listings as they are, in their order already.
  const bool everything = searchText_.trimmed().isEmpty() && tagFilter_.isEmpty();
  // Notes join in the recent, notes and all categories only. The row order merges both lists and
  // is given the category as well.
  rows_ = FavoriteRowOrder(everything ? all : Favorites::search(all, searchText_, tagFilter_),
                           !withNotes ? QList<Note>() : everything ? notes : filterNotes(notes, searchText_, tagFilter_),
                           category_);
  // The full copy of the rows belongs to the old order; rowList() makes it again when asked.
  rowList_.reset();

  // The old measuring card was built under the earlier style. It goes before the estimate below,
  // which builds a new one.
  delete measure_.card;
  measure_ = CardParts();
  cardList_->reset(int(rows_.size()), estimatedCardHeight());

  // A standing status line keeps the card column in place even when it is empty, so the notice
  // does not share the page with a hint.
  if (rows_.isEmpty() && statusLabel_->isHidden()) {
    // Two cases: nothing is held at all, or the category, search or tag leaves nothing to show.
    emptyHint_->setText(all.isEmpty() && notes.isEmpty() ? i18n_.tr(QStringLiteral("fav.empty"))
                                                         : i18n_.tr(QStringLiteral("fav.no_match")));
    emptyHint_->show();
    cardList_->hide();
  } else {
    emptyHint_->hide();
    cardList_->show();
  }
}

void FavoritesPage::ensureMeasureCard() {
  if (measure_.card) return;
  // Built as a child of the viewport, like a card on screen, so that the same style rules reach
  // it.
  measure_ = buildCard(true, cardList_->viewport());
  measure_.card->hide();
}

int FavoritesPage::measuredCardHeight(const FavoriteRow& row) {
  ensureMeasureCard();
  const int width = cardWidth();
  // The thumbnail is 56 in the side panel layout and 64 otherwise.
  fillCard(measure_, row, hasCardThumbnail(row, sidePanel_ ? 56 : 64));
  // Set only when it differs, since rows are measured one after another at the same width.
  if (measure_.card->width() != width) measure_.card->setFixedWidth(width);
  invalidateLayouts(measure_.card->layout());
  measure_.card->ensurePolished();
  // Wrapped text makes the height depend on the width; a card without such a layout gives -1 and
  // its size hint is used.
  const int forWidth = measure_.card->hasHeightForWidth() ? measure_.card->heightForWidth(width) : -1;
  // The minimum height is a floor: a computed 48 with a minimum of 56 gives 56.
  return std::max(forWidth > 0 ? forWidth : measure_.card->sizeHint().height(), measure_.card->minimumHeight());
}

int FavoritesPage::estimatedCardHeight() {
  const int rows = std::min<int>(kEstimateRows, int(rows_.size()));
  // Neither an empty list nor a mean rounded down may give a height of 0.
  if (rows == 0) return 1;
  int total = 0;
  for (int i = 0; i < rows; ++i) total += measuredCardHeight(rows_.at(i));
  // Whole-number mean: eight rows totalling 500 pixels give 62.
  return std::max(1, total / rows);
}

void FavoritesPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  const QEvent::Type type = event->type();
  if (type == QEvent::PaletteChange || type == QEvent::StyleChange) {
    drawSideIcons();
    // The cards are rebuilt on the next turn: these events come while Qt restyles every widget of
    // the program, and deleting the old cards now would leave it a list of deleted widgets.
    if (cardList_) scheduleRebuild();
  } else if (type == QEvent::LayoutDirectionChange) {
    // Only the side icons depend on the direction, through the 2 pixel shift, so no rebuild is
    // needed.
    drawSideIcons();
  }
}

QString FavoritesPage::noticeText() const {
  // The status line comes before the hint. isHidden() tells what was set on the label itself, so
  // this also works while the page is not on screen.
  if (!statusLabel_->isHidden()) return statusLabel_->text();
  if (!emptyHint_->isHidden()) return emptyHint_->text();
  return QString();
}

QStringList FavoritesPage::cardTexts() const {
  QStringList texts;
  for (const FavoriteRow& row : rowList())
    texts << (row.isNote ? row.note.title : messagePreviewText(row.favorite.message, i18n_, 80));
  return texts;
}

const QList<FavoriteRow>& FavoritesPage::rowList() const {
  // Reading every row is put off until someone asks for all of them; the cards need only those in
  // view. The reference returned holds until the next rebuild().
  if (!rowList_) {
    QList<FavoriteRow> rows;
    rows.reserve(rows_.size());
    for (int i = 0; i < rows_.size(); ++i) rows.append(rows_.at(i));
    rowList_ = std::move(rows);
  }
  return *rowList_;
}

QStringList FavoritesPage::tagFilterValues() const {
  QStringList values;
  // Starts at 1 to leave out the entry for all tags.
  for (int i = 1; i < tagCombo_->count(); ++i) values << tagCombo_->itemData(i).toString();
  return values;
}

QStringList FavoritesPage::sideCategoryTexts() const {
  QStringList texts;
  if (!sideList_) return texts;
  for (int i = 0; i < sideList_->count(); ++i)
    if (sideList_->item(i)->data(Qt::UserRole).toInt() != -1) texts << sideList_->item(i)->text();
  return texts;
}

QStringList FavoritesPage::sideIconTexts() const {
  QStringList texts;
  if (!sideList_) return texts;
  for (int i = 0; i < sideList_->count(); ++i)
    if (!sideList_->item(i)->icon().isNull()) texts << sideList_->item(i)->text();
  return texts;
}

QStringList FavoritesPage::tabTexts() const {
  QStringList texts;
  // These are the texts as set on the buttons, with each ampersand doubled.
  for (QAbstractButton* tab : categoryTabs_->buttons()) texts << tab->text();
  return texts;
}

}  // namespace pellumo::desktop
