#include "desktop/favorites/favorites_page.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "desktop/favorites/favorites.h"
#include "desktop/favorites/message_preview.h"
#include "desktop/notes/note_file_writer.h"
#include "desktop/notes/note_operations.h"
#include "desktop/notes/note_store.h"
#include "desktop/ui/empty_hint.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/tab_buttons.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

struct CategoryEntry {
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
  for (int i = 0; i < layout->count(); ++i)
    if (QLayout* child = layout->itemAt(i)->layout()) invalidateLayouts(child);
  layout->invalidate();
}

int categoryIcon(int category) {
  for (const CategoryEntry& entry : kCategories)
    if (entry.category == category) return entry.icon;
  return 3;
}

// The cards mark the open one themselves: no focus corners around the current card.
const char kCardListStyle[] =
    "QListWidget#favCards { background: transparent; border: none; outline: 0; }"
    "QListWidget#favCards::item { background: transparent; }";

}  // namespace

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
  connect(categoryTabs_, &QButtonGroup::idClicked, this, &FavoritesPage::setCategory);
  tabRow->addStretch(1);
  tagCombo_ = new QComboBox(this);
  tabRow->addWidget(tagCombo_);
  connect(tagCombo_, &QComboBox::currentIndexChanged, this,
          [this](int index) { setTagFilter(tagCombo_->itemData(index).toString()); });

  cardList_ = new QListWidget(this);
  cardList_->setObjectName(QStringLiteral("favCards"));
  cardList_->setStyleSheet(QString::fromLatin1(kCardListStyle));
  cardList_->setSelectionMode(QAbstractItemView::NoSelection);
  cardList_->setFrameShape(QFrame::NoFrame);
  cardList_->setSpacing(4);
  cardList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  cardList_->setContextMenuPolicy(Qt::CustomContextMenu);
  cardList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The viewport gets its final size only once the page is laid out (shown, or moved into the
  // main window): the cards follow it there.
  cardList_->viewport()->installEventFilter(this);
  connect(cardList_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { materializeCards(); });
  connect(cardList_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { openAt(cardList_->row(item)); });
  connect(cardList_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QListWidgetItem* item = cardList_->itemAt(pos);
    if (!item) return;
    showMenuAt(cardList_->row(item), cardList_->viewport()->mapToGlobal(pos));
  });

  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName(QStringLiteral("contactSub"));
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
  layout->addWidget(cardList_, 1);
  layout->addWidget(emptyHint_, 1);

  remeasureTimer_ = new QTimer(this);
  remeasureTimer_->setSingleShot(true);
  remeasureTimer_->setInterval(0);
  connect(remeasureTimer_, &QTimer::timeout, this, &FavoritesPage::remeasureSlice);

  if (favorites_) {
    connect(favorites_, &Favorites::changed, this, &FavoritesPage::scheduleRebuild);
    connect(favorites_, &Favorites::finished, this, [this](bool ok, int code) {
      if (ok) return;
      setStatusText(code == -1 ? i18n_.tr(QStringLiteral("common.network_error")) : i18n_.errorText(code));
    });
  }
  rebuild();
}

FavoritesPage::~FavoritesPage() = default;

void FavoritesPage::setNoteStore(NoteStore* store) {
  disconnect(writeFailedConnection_);
  noteStore_ = store;
  // The page's note actions are written in the background: a failure shows once it is known.
  if (noteStore_ && noteStore_->writer)
    writeFailedConnection_ = connect(noteStore_->writer.get(), &NoteFileWriter::writeFailed, this,
                                     [this] { setStatusText(i18n_.tr(QStringLiteral("note.saveFailed"))); });
  rebuild();
}

void FavoritesPage::refresh() {
  setStatusText(QString());
  if (favorites_) favorites_->sync();
  rebuild();
}

QWidget* FavoritesPage::sidePanel(QWidget* parent) {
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
    QFont font = sideList_->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    sideList_->setFont(font);
  }
  for (const CategoryEntry& entry : kCategories) {
    auto* item = new QListWidgetItem(i18n_.tr(QString::fromLatin1(entry.key)), sideList_);
    item->setData(Qt::UserRole, entry.category);
    item->setSizeHint(QSize(0, 41));
    if (entry.category != kFavCategoryRecent) continue;
    auto* separator = new QListWidgetItem(sideList_);
    separator->setFlags(Qt::NoItemFlags);
    separator->setData(Qt::UserRole, -1);
    separator->setSizeHint(QSize(0, 17));
  }
  connect(sideList_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0) return;
    const int category = sideList_->item(row)->data(Qt::UserRole).toInt();
    if (category >= 0) setCategory(category);
  });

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
  tagCombo_->setVisible(tagCombo_->count() > 1);

  drawSideIcons();
  headerBox_->hide();
  sideTitleBox_->show();
  category_ = kFavCategoryAll;
  setProperty("favSide", true);
  setAttribute(Qt::WA_StyledBackground);
  this->layout()->setContentsMargins(0, 0, 0, 0);
  // A status line (a conflict copy kept) stands over the cards, in line with their edges.
  statusLabel_->setContentsMargins(40, 0, 40, 0);
  cardList_->setStyleSheet(QStringLiteral("QListWidget#favCards { background: transparent; border: none; outline: 0; "
                                          "margin: %1px %2px %3px %2px; }"
                                          "QListWidget#favCards::item { background: transparent; }")
                               .arg(0)
                               .arg(36)
                               .arg(12));
  style()->unpolish(this);
  style()->polish(this);
  setCategory(kFavCategoryAll);
  return panel;
}

int FavoritesPage::sidePanelWidth() const {
  if (!sideList_) return 0;
  sideList_->ensurePolished();
  const QFontMetrics metrics(sideList_->font());
  int widest = 0;
  for (int i = 0; i < sideList_->count(); ++i) {
    const QListWidgetItem* item = sideList_->item(i);
    if (item->data(Qt::UserRole).toInt() < 0) continue;
    widest = std::max(widest, metrics.horizontalAdvance(item->text()));
  }
  return widest + 67;
}

void FavoritesPage::setStatusText(const QString& text) {
  statusLabel_->setText(text);
  statusLabel_->setVisible(!text.isEmpty());
}

void FavoritesPage::setCategory(int category) {
  category_ = category;
  if (QAbstractButton* tab = categoryTabs_->button(category)) tab->setChecked(true);
  if (sideList_) {
    for (int i = 0; i < sideList_->count(); ++i) {
      QListWidgetItem* item = sideList_->item(i);
      if (item->data(Qt::UserRole).toInt() != category) continue;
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
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    rebuildQueued_ = false;
    rebuild();
  });
}

bool FavoritesPage::darkMode() const { return palette().color(QPalette::Window).lightness() < 128; }

void FavoritesPage::drawNewNoteIcon() {
  const qreal dpr = devicePixelRatioF();
  const int side = static_cast<int>(std::lround(22 * dpr));
  QPixmap pixmap(side, side);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal width = 11.0 / 7.0;
  painter.setPen(QPen(themeColor(darkMode()).textPrimary, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawEllipse(QRectF(width, width, 132.0 / 7.0, 132.0 / 7.0));
  painter.drawLine(QPointF(11 - 4.84, 11), QPointF(11 + 4.84, 11));
  painter.drawLine(QPointF(11, 11 - 4.84), QPointF(11, 11 + 4.84));
  painter.end();
  newNoteButton_->setIcon(QIcon(pixmap));
}

void FavoritesPage::drawSideIcons() {
  if (!sideList_) return;
  const QPalette pal = palette();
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
    painter.drawPixmap(QPointF(rtl ? 2 : 0, 0), renderLineIcon(icon, 20, color, dpr, false));
    return canvas;
  };
  for (int i = 0; i < sideList_->count(); ++i) {
    QListWidgetItem* item = sideList_->item(i);
    const int category = item->data(Qt::UserRole).toInt();
    if (category == -1) continue;
    const int id = categoryIcon(category);
    QIcon icon(draw(id, id == 21 ? theme.favNewText : theme.textPrimary));
    icon.addPixmap(draw(id, Qt::white), QIcon::Selected);
    item->setIcon(icon);
  }
}

int FavoritesPage::cardWidth() const { return std::max(200, cardList_->viewport()->width() - 8); }

void FavoritesPage::rebuild() {
  ++rebuildCount_;
  drawNewNoteIcon();

  QStringList tags = favorites_ ? favorites_->allTags() : QStringList();
  QList<Note> notes;
  if (noteStore_) {
    notes = loadNotesSorted(*noteStore_);
    tags += allNoteTags(notes);
  }
  tags.removeDuplicates();
  std::sort(tags.begin(), tags.end(),
            [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
  {
    const QSignalBlocker blocker(tagCombo_);
    tagCombo_->clear();
    tagCombo_->addItem(i18n_.tr(QStringLiteral("note.all")), QString());
    for (const QString& tag : tags) tagCombo_->addItem(QStringLiteral("#") + tag, tag);
    int selected = 0;
    for (int i = 1; i < tagCombo_->count(); ++i)
      if (tagCombo_->itemData(i).toString() == tagFilter_) selected = i;
    tagCombo_->setCurrentIndex(selected);
    tagFilter_ = tagCombo_->itemData(selected).toString();
    tagCombo_->setVisible(!tags.isEmpty());
  }

  const QList<FavoriteItem> all = favorites_ ? favorites_->items() : QList<FavoriteItem>();
  const bool withNotes = category_ == kFavCategoryRecent || category_ == kFavCategoryNotes || category_ == kFavCategoryAll;
  rows_ = favoriteRows(Favorites::search(all, searchText_, tagFilter_),
                       withNotes ? filterNotes(notes, searchText_, tagFilter_) : QList<Note>(), category_);

  cardList_->setUpdatesEnabled(false);
  cardList_->clear();
  delete measure_.card;
  measure_ = CardParts();
  remeasureTimer_->stop();
  const int width = cardWidth();
  for (const FavoriteRow& row : rows_) {
    auto* item = new QListWidgetItem(cardList_);
    item->setSizeHint(QSize(width, measuredCardHeight(row)));
  }
  cardList_->setUpdatesEnabled(true);

  if (rows_.isEmpty() && statusLabel_->isHidden()) {
    emptyHint_->setText(all.isEmpty() && notes.isEmpty() ? i18n_.tr(QStringLiteral("fav.empty"))
                                                         : i18n_.tr(QStringLiteral("fav.no_match")));
    emptyHint_->show();
    cardList_->hide();
  } else {
    emptyHint_->hide();
    cardList_->show();
  }
  materializeCards();
}

int FavoritesPage::cardHeight(QWidget* card, int width) {
  card->ensurePolished();
  const int forWidth = card->hasHeightForWidth() ? card->heightForWidth(width) : -1;
  return std::max(forWidth > 0 ? forWidth : card->sizeHint().height(), card->minimumHeight());
}

void FavoritesPage::ensureMeasureCard() {
  if (measure_.card) return;
  measure_ = buildCard(true, cardList_->viewport());
  measure_.card->hide();
}

int FavoritesPage::measuredCardHeight(const FavoriteRow& row) {
  ensureMeasureCard();
  const int width = cardWidth();
  fillCard(measure_, row, hasCardThumbnail(row, sidePanel_ ? 56 : 64));
  if (measure_.card->width() != width) measure_.card->setFixedWidth(width);
  invalidateLayouts(measure_.card->layout());
  return cardHeight(measure_.card, width);
}

void FavoritesPage::materializeCards() {
  if (cardList_->isHidden()) return;
  // Before the page is on screen the viewport has no real size: the first cards are built so
  // that the page shows at once when it appears.
  constexpr int kCardsBeforeShown = 16;
  const bool shown = cardList_->isVisible();
  const QRect view = cardList_->viewport()->rect();
  const int width = cardWidth();
  for (int i = 0; i < cardList_->count() && i < rows_.size(); ++i) {
    QListWidgetItem* item = cardList_->item(i);
    if (!shown && i >= kCardsBeforeShown) break;
    if (shown) {
      const QRect rect = cardList_->visualItemRect(item);
      if (rect.bottom() < view.top()) continue;
      if (rect.top() > view.bottom()) break;
    }
    if (cardList_->itemWidget(item)) continue;
    QFrame* card = createCard(rows_.at(i));
    card->setFixedWidth(width);
    cardList_->setItemWidget(item, card);
    // A row not measured at this width yet takes the height of its card.
    if (item->sizeHint().width() != width) item->setSizeHint(QSize(width, cardHeight(card, width)));
  }
}

int FavoritesPage::fitRow(int row, int width) {
  QListWidgetItem* item = cardList_->item(row);
  QWidget* card = cardList_->itemWidget(item);
  if (item->sizeHint().width() == width && (!card || card->width() == width)) return 0;
  int height = 0;
  if (card) {
    if (card->width() != width) card->setFixedWidth(width);
    height = cardHeight(card, width);
  } else {
    height = measuredCardHeight(rows_.at(row));
  }
  const int change = height - item->sizeHint().height();
  item->setSizeHint(QSize(width, height));
  return change;
}

void FavoritesPage::resizeCards() {
  const int width = cardWidth();
  // The cards' content does not depend on the width. The rows on screen follow at once; the others
  // keep their height until the pass measures them, so a drag costs a frame what the screen shows.
  if (cardList_->isVisible()) {
    const QRect view = cardList_->viewport()->rect();
    for (int i = 0; i < cardList_->count() && i < rows_.size(); ++i) {
      const QRect rect = cardList_->visualItemRect(cardList_->item(i));
      if (rect.bottom() < view.top()) continue;
      if (rect.top() > view.bottom()) break;
      fitRow(i, width);
    }
  }
  materializeCards();
  remeasureNext_ = 0;
  remeasureTimer_->start();
}

void FavoritesPage::remeasureSlice() {
  constexpr qint64 kSliceNs = 4'000'000;
  const int count = std::min(cardList_->count(), int(rows_.size()));
  const int width = cardWidth();
  const int anchor = cardList_->isVisible() ? firstRowOnScreen() : -1;
  QListWidgetItem* anchorItem = anchor >= 0 ? cardList_->item(anchor) : nullptr;
  const int anchorTop = anchorItem ? cardList_->visualItemRect(anchorItem).top() : 0;
  bool movedAbove = false;
  QElapsedTimer spent;
  spent.start();
  while (remeasureNext_ < count && spent.nsecsElapsed() < kSliceNs) {
    const int row = remeasureNext_++;
    if (fitRow(row, width) != 0 && row < anchor) movedAbove = true;
  }
  if (movedAbove) {
    // Rows above the first one on screen changed height: the view stays on the same card.
    cardList_->doItemsLayout();
    QScrollBar* bar = cardList_->verticalScrollBar();
    bar->setValue(bar->value() + cardList_->visualItemRect(anchorItem).top() - anchorTop);
  }
  if (remeasureNext_ < count) remeasureTimer_->start();
}

int FavoritesPage::firstRowOnScreen() const {
  // Rows lie top to bottom: the first whose bottom is inside the view, by halving.
  int low = 0;
  int high = std::min(cardList_->count(), int(rows_.size()));
  while (low < high) {
    const int middle = (low + high) / 2;
    if (cardList_->visualItemRect(cardList_->item(middle)).bottom() < 0) low = middle + 1;
    else high = middle;
  }
  return low < std::min(cardList_->count(), int(rows_.size())) ? low : -1;
}

bool FavoritesPage::eventFilter(QObject* watched, QEvent* event) {
  if (cardList_ && watched == cardList_->viewport()) {
    if (event->type() == QEvent::Resize) resizeCards();
    else if (event->type() == QEvent::Show) materializeCards();
  }
  return QWidget::eventFilter(watched, event);
}

void FavoritesPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The cards' content does not depend on the width: re-size them instead of building anew.
  resizeCards();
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
    drawSideIcons();
  }
}

QString FavoritesPage::noticeText() const {
  if (!statusLabel_->isHidden()) return statusLabel_->text();
  if (!emptyHint_->isHidden()) return emptyHint_->text();
  return QString();
}

QStringList FavoritesPage::cardTexts() const {
  QStringList texts;
  for (const FavoriteRow& row : rows_)
    texts << (row.isNote ? row.note.title : messagePreviewText(row.favorite.message, i18n_, 80));
  return texts;
}

QStringList FavoritesPage::tagFilterValues() const {
  QStringList values;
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
  for (QAbstractButton* tab : categoryTabs_->buttons()) texts << tab->text();
  return texts;
}

}  // namespace pellumo::desktop
