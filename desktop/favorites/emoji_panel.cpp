/*
 * Shows a popup grid of emojis with the recent ones on top, a keyword search and, if asked for, a
 * button for stickers. The constructor builds two scroll areas in one card, and setSearchMode()
 * shows one or the other. addEmojiButtons() fills the grids of both and connects the buttons to
 * pick(), which records the emoji as recent, emits it and closes the panel. Typing goes through
 * rebuildResults() to searchEmoji(), which filters the fixed list. popup() sizes and places the
 * panel by placement() before showing it; closing it also deletes it, so a panel serves one
 * showing.
 */
#include "desktop/favorites/emoji_panel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "desktop/ui/colour_emoji.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/overlay_scroll_bar.h"
#include "desktop/ui/popup_corners.h"

namespace pellumo::desktop {

namespace {

const QString kRecentKey = QStringLiteral("chat/recent_emoji");
// The invisible character that asks for the emoji form of a symbol; a search ignores it in the
// panel's emojis.
const QChar kVariationSelector(0xFE0F);
constexpr int kColumns = 10;
constexpr int kButtonSize = 44;
constexpr int kCategoryButtonSize = 32;
constexpr int kIconSearch = 61;
constexpr int kIconAll = 13;
constexpr int kIconStickers = 82;

// The card inside the popup: a rounded frame in the theme's colours, square where the popup is
// opaque.
class EmojiCard : public QFrame {
 public:
  EmojiCard(QWidget* parent, bool round) : QFrame(parent), round_(round) {}

 protected:
  // The border is what the second fill leaves of the first: half a pixel at the left and top, and
  // 0.12 of a pixel at the right and bottom (w - 0.38 against w - 0.5). The inner radius is held
  // at zero or above for the square card.
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal w = width();
    const qreal h = height();
    const qreal radius = round_ ? 7.5 : 0.0;
    painter.setBrush(palette().color(QPalette::WindowText));
    painter.drawRoundedRect(QRectF(0.5, 0.5, w - 0.88, h - 0.88), radius, radius);
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawRoundedRect(QRectF(1, 1, w - 1.5, h - 1.5), std::max(0.0, radius - 0.5), std::max(0.0, radius - 0.5));
  }

 private:
  bool round_;
};

// Parsed at the first search and kept. If the resource cannot be opened or parsed the table is
// empty, and a search then finds an emoji only by the emoji itself.
const QJsonObject& keywordTable() {
  static const QJsonObject table = [] {
    QFile file(QStringLiteral(":/emoji/emoji_keywords.json"));
    if (!file.open(QIODevice::ReadOnly)) return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
  }();
  return table;
}

// Compares piece by piece, so a match cannot run across a separator: in "big|grin" the query "gri"
// is found and "g|g" is not. An empty query would match, which is why searchEmoji() returns before
// it gets here.
bool keywordsContain(const QString& keywords, const QString& query) {
  for (QStringView piece : QStringView(keywords).split(u'|')) {
    if (piece.trimmed().contains(query, Qt::CaseInsensitive)) return true;
  }
  return false;
}

QLabel* sectionLabel(const QString& text, const I18n& i18n, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("groupInfoSection"));
  label->setContentsMargins(7, 0, 0, 6);
  if (i18n.language == QLatin1String("zh-CN")) {
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    label->setFont(font);
  }
  return label;
}

QToolButton* makeCategoryButton(QWidget* parent, const char* name, const QString& text, int icon, int iconSize) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setFixedSize(kCategoryButtonSize, kCategoryButtonSize);
  // The button shows only an icon, so its text has to reach the user as tooltip and accessible
  // name.
  button->setAccessibleName(text);
  button->setToolTip(text);
  setButtonLineIcon(button, icon, iconSize);
  return button;
}

int roundHalfAway(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

// ---- data ----

const QStringList& panelEmojis() {
  // The order is shared with the result buttons: rebuildResults() uses an emoji's index here to
  // find its button. The exact strings are also the keys looked up in the keyword table, so an
  // entry written with or without U+FE0F has to match the key there.
  static const QStringList list = [] {
    static const char* const kEmojis[] = {
        "😀", "😃", "😄", "😁", "😆", "😅", "😂", "🤣", "😊", "😇",
        "🙂", "🙃", "😉", "😌", "😍", "🥰", "😘", "😗", "😙", "😚",
        "😋", "😛", "😝", "😜", "🤪", "🤨", "🧐", "🤓", "😎", "🥳",
        "😏", "😒", "😞", "😔", "😟", "😕", "🙁", "😣", "😖", "😫",
        "😩", "🥺", "😢", "😭", "😤", "😠", "😡", "🤯", "😳", "🥵",
        "🥶", "😱", "😨", "😰", "😥", "😓", "🤗", "🤔", "🤭", "🤫",
        "🤥", "😶", "😐", "😑", "😬", "🙄", "😯", "😦", "😧", "😮",
        "😲", "🥱", "😴", "🤤", "😪", "💋", "🤐", "💔", "🤢", "👍",
        "🤧", "😷", "🤒", "🤕", "🤮", "👎", "👌", "\u270C\uFE0F", "🤞", "🤝",
        "🙏", "👏", "🙌", "💪", "👋", "🤙", "\u2764\uFE0F", "🧡", "💛", "💚",
        "💙", "💜", "🖤", "🥴", "💯", "🔥", "✨", "🎉", "🎁", "🌹",
        "🍺", "😵", "\u2615"};
    QStringList out;
    for (const char* emoji : kEmojis) out.append(QString::fromUtf8(emoji));
    return out;
  }();
  return list;
}

QStringList searchEmoji(const QString& query, const QString& language) {
  // Composed form makes a letter typed as base plus accent equal to the single character, provided
  // the keywords are stored composed.
  const QString q = query.trimmed().normalized(QString::NormalizationForm_C);
  if (q.isEmpty()) return panelEmojis();
  const QJsonObject& table = keywordTable();
  // A language without keywords of its own is searched with the zh-CN ones.
  const QJsonObject keywords =
      table.value(table.contains(language) ? language : QStringLiteral("zh-CN")).toObject();
  QStringList out;
  for (const QString& emoji : panelEmojis()) {
    // Lets the heart, listed as U+2764 U+FE0F, be found when only U+2764 is entered.
    QString bare = emoji;
    bare.remove(kVariationSelector);
    if (emoji == q || bare == q || keywordsContain(keywords.value(emoji).toString(), q)) out.append(emoji);
  }
  return out;
}

// The stored list is cut on reading too, so a longer one left in the settings cannot lengthen the
// panel's recent section.
QStringList loadRecentEmojis() {
  QStringList list = QSettings().value(kRecentKey).toStringList();
  if (list.size() > EmojiPanel::kRecentLimit) list = list.mid(0, EmojiPanel::kRecentLimit);
  return list;
}

void saveRecentEmoji(const QString& emoji) {
  QStringList list = loadRecentEmojis();
  // Removing the emoji first moves it to the front instead of listing it twice. A new emoji makes
  // a full list one too long, and the cut below then drops the least recent.
  list.removeAll(emoji);
  list.prepend(emoji);
  QSettings().setValue(kRecentKey, list.mid(0, EmojiPanel::kRecentLimit));
}

// Returns the number of rows filled, so that the caller can place what follows. The grid must
// already be set on a widget, because the buttons take that widget as their parent.
int addEmojiButtons(EmojiPanel* panel, QGridLayout* grid, const QStringList& emojis, int firstRow) {
  QWidget* parent = grid->parentWidget();
  for (qsizetype i = 0; i < emojis.size(); ++i) {
    const QString emoji = emojis.at(i);
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("emojiButton"));
    button->setText(emoji);
    // Every emoji in colour: the text font would draw some of them itself, in outline.
    if (!colourEmojiFamily().isEmpty()) {
      QFont font = button->font();
      font.setFamilies({colourEmojiFamily()});
      button->setFont(font);
    }
    button->setAutoRaise(true);
    button->setFixedSize(kButtonSize, kButtonSize);
    // A click on an emoji leaves the keyboard focus where it is, for instance in the search field.
    button->setFocusPolicy(Qt::NoFocus);
    // With firstRow 1, index 23 goes to row 1 + 2 = 3, column 3.
    grid->addWidget(button, firstRow + int(i) / kColumns, int(i) % kColumns);
    QObject::connect(button, &QToolButton::clicked, panel, [panel, emoji] { panel->pick(emoji); });
  }
  // Rounds up: 23 emojis give 32 / 10 = 3 rows, 20 give 29 / 10 = 2, and none give 0.
  return (int(emojis.size()) + kColumns - 1) / kColumns;
}

// ---- the panel ----

EmojiPanel::EmojiPanel(const I18n& i18n, QWidget* parent, bool withStickers)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), i18n_(i18n) {
  setObjectName(QStringLiteral("emojiPopup"));
  setAttribute(Qt::WA_DeleteOnClose);
  // The soft shadow needs a compositing manager to blend it with what lies under the panel; without
  // one the panel is the card alone, opaque and square, with no band around it.
  shadow_ = popupCornersCanBeRound();
  setAttribute(Qt::WA_TranslucentBackground, shadow_);

  mainBody_ = new QWidget;
  mainBody_->setObjectName(QStringLiteral("emojiBody"));
  auto* grid = new QGridLayout(mainBody_);
  grid->setContentsMargins(6, 5, 8, 8);
  grid->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  grid->setSpacing(0);
  recent_ = loadRecentEmojis();
  int row = 0;
  if (!recent_.isEmpty()) {
    grid->addWidget(sectionLabel(i18n.tr(QStringLiteral("chat.emoji_recent")), i18n, mainBody_), 0, 0, 1, kColumns);
    // Row 0 holds the section's label, so 12 recent emojis fill rows 1 and 2 and the next label
    // goes to row 2 + 1 = 3. Without recent emojis that label takes row 0.
    row = addEmojiButtons(this, grid, recent_, 1) + 1;
  }
  grid->addWidget(sectionLabel(i18n.tr(QStringLiteral("chat.emoji_all")), i18n, mainBody_), row, 0, 1, kColumns);
  addEmojiButtons(this, grid, panelEmojis(), row + 1);

  auto* card = new EmojiCard(this, shadow_);
  card->setObjectName(QStringLiteral("emojiPanel"));
  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(0, 8, 0, 7);
  cardLayout->setSpacing(0);
  auto* inner = new QVBoxLayout;
  inner->setContentsMargins(2, 0, 2, 0);
  inner->setSpacing(0);
  cardLayout->addLayout(inner, 1);

  mainArea_ = new QScrollArea(card);
  mainArea_->setWidgetResizable(true);
  mainArea_->setFrameShape(QFrame::NoFrame);
  // The scroll area takes ownership of the body, which was made without a parent.
  mainArea_->setWidget(mainBody_);
  if (OverlayScrollBar* bar = installOverlayScrollBar(mainArea_, 64)) bar->setAutoHide(true);
  inner->addWidget(mainArea_, 1);

  const QString searchText = i18n.tr(QStringLiteral("fav.search_short"));
  search_ = new QLineEdit(card);
  search_->setPlaceholderText(searchText);
  search_->setAccessibleName(searchText);
  search_->setClearButtonEnabled(true);
  search_->hide();
  inner->addWidget(search_, 0);

  results_ = new QScrollArea(card);
  results_->setWidgetResizable(true);
  results_->setFrameShape(QFrame::NoFrame);
  results_->hide();
  inner->addWidget(results_, 1);

  auto* divider = new QFrame(card);
  divider->setObjectName(QStringLiteral("emojiCategoryDivider"));
  divider->setFixedHeight(1);
  cardLayout->addWidget(divider);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(19, 8, 2, 0);
  bar->setSpacing(17);
  searchButton_ = makeCategoryButton(card, "emojiSearchCategory", searchText, kIconSearch, 18);
  searchButton_->setCheckable(true);
  currentButton_ = makeCategoryButton(card, "emojiCurrentCategory", i18n.tr(QStringLiteral("chat.emoji_all")), kIconAll, 20);
  currentButton_->setCheckable(true);
  currentButton_->setChecked(true);
  bar->addWidget(searchButton_);
  bar->addWidget(currentButton_);
  if (withStickers) {
    stickersButton_ =
        makeCategoryButton(card, "emojiFavoriteCategory", i18n.tr(QStringLiteral("sticker.title")), kIconStickers, 18);
    bar->addWidget(stickersButton_);
  }
  bar->addStretch(0);
  cardLayout->addLayout(bar);
  // Checking one button unchecks the other, so a click on the current category also ends the
  // search, through the search button's toggled(false). The stickers button stays out of the
  // group: it closes the panel and has no checked state.
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  group->addButton(searchButton_);
  group->addButton(currentButton_);

  auto* layout = new QVBoxLayout(this);
  const int margin = shadow_ ? kShadowMargin : 0;
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->addWidget(card);
  // With the shadow the size is kPanelSize; without it the margin is 0 and twice kShadowMargin
  // comes off, so the card itself keeps the same size in both cases.
  setFixedSize(kPanelSize - 2 * (kShadowMargin - margin), kPanelSize - 2 * (kShadowMargin - margin));

  connect(searchButton_, &QToolButton::toggled, this, &EmojiPanel::setSearchMode);
  connect(search_, &QLineEdit::textChanged, this, &EmojiPanel::rebuildResults);
  // Uses clicked and not toggled, so that a click on the button while it is already checked still
  // scrolls to the top.
  connect(currentButton_, &QToolButton::clicked, this, [this] { mainArea_->verticalScrollBar()->setValue(0); });
  if (stickersButton_) {
    connect(stickersButton_, &QToolButton::clicked, this, [this] {
      // Qt puts off the deletion on close until control returns to the event loop, so this object
      // can still emit the signal afterwards.
      close();
      emit stickersRequested();
    });
  }
}

EmojiPanel::~EmojiPanel() = default;

void EmojiPanel::setSearchMode(bool on) {
  mainArea_->setVisible(!on);
  search_->setVisible(on);
  results_->setVisible(on);
  if (!on) return;
  // Clearing a field that holds text emits textChanged, which rebuilds the results. An empty field
  // would emit nothing, so the rebuild is called directly; either way it runs once.
  if (!search_->text().isEmpty()) {
    search_->clear();
  } else {
    rebuildResults(QString());
  }
  search_->setFocus(Qt::OtherFocusReason);
}

// Empties the grid and puts back only the matches. Deleting a layout item does not delete its
// widget, so the buttons and the label stay children of the body and can be placed again.
void EmojiPanel::rebuildResults(const QString& text) {
  // The grid's buttons are made once, one per panel emoji, and re-placed on every keystroke: a new
  // set of styled buttons per keystroke costs more than a frame.
  if (!resultsGrid_) {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("emojiBody"));
    resultsGrid_ = new QGridLayout(body);
    resultsGrid_->setContentsMargins(6, 5, 0, 8);
    resultsGrid_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    resultsGrid_->setSpacing(0);
    addEmojiButtons(this, resultsGrid_, panelEmojis(), 0);
    // Collects the buttons in panelEmojis() order. This has to come before the no-result label and
    // before any re-placing, while the layout still holds the whole list in its first order.
    for (int i = 0; i < resultsGrid_->count(); ++i)
      resultButtons_.append(qobject_cast<QToolButton*>(resultsGrid_->itemAt(i)->widget()));
    noResult_ = new QLabel(i18n_.tr(QStringLiteral("search.no_result")), body);
    results_->setWidget(body);
  }
  while (QLayoutItem* item = resultsGrid_->takeAt(0)) delete item;
  const QStringList found = searchEmoji(text, i18n_.language);
  // A button taken out of the layout would stay visible at its old position, so all are hidden
  // before the matches are shown again.
  for (QToolButton* button : std::as_const(resultButtons_)) button->hide();
  noResult_->setVisible(found.isEmpty());
  if (found.isEmpty()) resultsGrid_->addWidget(noResult_, 0, 0);
  int placed = 0;
  for (const QString& emoji : found) {
    // The index finds the button, while placed sets its cell: matches with indexes 0, 12 and 57
    // fill columns 0, 1 and 2 of the first row without gaps.
    const qsizetype index = panelEmojis().indexOf(emoji);
    if (index < 0 || index >= resultButtons_.size()) continue;
    QToolButton* button = resultButtons_.at(index);
    resultsGrid_->addWidget(button, placed / kColumns, placed % kColumns);
    button->show();
    ++placed;
  }
  // A new result list starts at its top, however far the previous one was scrolled.
  results_->verticalScrollBar()->setValue(0);
}

// Reads the layout and not the button list, so the texts come in the order shown. When nothing
// matches, the only entry is the no-result text; before the first search the list is empty.
QStringList EmojiPanel::resultTexts() const {
  QStringList out;
  if (!resultsGrid_) return out;
  for (int i = 0; i < resultsGrid_->count(); ++i) {
    QWidget* widget = resultsGrid_->itemAt(i)->widget();
    if (auto* button = qobject_cast<QToolButton*>(widget)) out.append(button->text());
    else if (auto* label = qobject_cast<QLabel*>(widget)) out.append(label->text());
  }
  return out;
}

void EmojiPanel::pick(const QString& emoji) {
  // Stored before the signal, so a receiver that loads the recent emojis already finds this one in
  // front.
  saveRecentEmoji(emoji);
  emit picked(emoji);
  close();
}

// ---- placement ----

QPoint EmojiPanel::placement(const QRect& anchor, const QRect& available, QSize* size) {
  // Prefers a place above the anchor, centred on it and overlapping it by kAnchorOverlap. It goes
  // below only if it does not fit above and there is more room below. With a height of 400, an
  // overlap of 10, an anchor 30 high at y 300 and a screen from 0 to 1000: 300 + 10 is less than
  // 400, and 300 above is less than 670 below, so y becomes 300 + 30 - 10 = 320.
  const int ax = anchor.x();
  const int ay = anchor.y();
  const int aw = anchor.width();
  const int ah = anchor.height();
  // Without a usable screen area there is nothing to fit into: full size, above the anchor, not
  // clamped.
  if (available.isEmpty()) {
    if (size) *size = QSize(kPanelSize, kPanelSize);
    return QPoint(ax + (aw - kPanelSize) / 2, ay + kAnchorOverlap - kPanelSize);
  }
  const int w = std::min(available.width(), kPanelSize);
  const int h = std::min(available.height(), kPanelSize);
  if (size) *size = QSize(w, h);
  const int above = ay - h + kAnchorOverlap;
  const int below = ay + ah - kAnchorOverlap;
  int y = above;
  if ((ay - available.top()) + kAnchorOverlap < h) {
    const int spaceAbove = ay - available.top();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 here and in the clamps
    // below.
    const int spaceBelow = (available.bottom() + 1) - (ay + ah);
    if (spaceAbove < spaceBelow) y = below;
  }
  int x = ax + (aw - w) / 2;
  // The size was limited to the available area above, so after both clamps the panel lies wholly
  // inside it.
  x = std::max(std::min(x, available.right() + 1 - w), available.left());
  y = std::max(std::min(y, available.bottom() + 1 - h), available.top());
  return QPoint(x, y);
}

void EmojiPanel::popup(QWidget* anchor) {
  if (!anchor) return;
  anchor_ = anchor;
  // Remembered before the panel takes the focus, so that Escape can give it back.
  focusBefore_ = anchor->window()->focusWidget();
  // The centre decides the screen for an anchor that lies across two of them; if no screen holds
  // that point, the anchor's own is used.
  const QPoint centre = anchor->mapToGlobal(QPoint((anchor->width() - 1) / 2, (anchor->height() - 1) / 2));
  QScreen* screen = QGuiApplication::screenAt(centre);
  if (!screen) screen = anchor->screen();
  const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
  QSize size;
  const QPoint position = placement(anchorRect, screen ? screen->availableGeometry() : QRect(), &size);
  // Without its shadow the panel is the card alone, where the card stands with one.
  QRect shown(position, size);
  if (!shadow_) shown -= QMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin);
  // Replaces the size fixed in the constructor, which may be larger than the available area.
  setFixedSize(shown.size());
  move(shown.topLeft());
  show();
  // The panel itself takes the focus so that Escape reaches keyPressEvent().
  setFocus(Qt::PopupFocusReason);
}

// ---- painting and input ----

void EmojiPanel::paintEvent(QPaintEvent*) {
  if (!shadow_) return;  // the card covers the whole panel
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // Source mode replaces pixels instead of blending them. The nested rectangles below therefore do
  // not add up: a pixel keeps the alpha of the innermost one that covers it.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
  const qreal left = m.left();
  const qreal top = m.top();
  const qreal cw = width() - m.left() - m.right();
  const qreal ch = height() - m.top() - m.bottom();
  const QColor window = palette().color(QPalette::Window);
  // Lightness runs from 0 to 255; a window colour above the middle gets the light theme's shadow.
  const bool light = window.lightness() > 128;
  // Draws from the outside in, half a pixel per step, with the alpha rising towards the card. Step
  // 1 lies 24 pixels out with an alpha that rounds to 0. Step 24 lies 12.5 out with t = 0.5,
  // giving 7.5, rounded to 8, in a dark theme and 6.375, rounded to 6, in a light one. Step 48
  // lies 0.5 out with alpha 30 in both.
  for (int i = 1; i <= 48; ++i) {
    const double d = i / 2.0;
    const double t = d / 24.0;
    const double s = 24.5 - d;
    const double a = light ? 30.0 * t * t * (0.3 * t + 0.7) : 30.0 * t * t;
    const double radius = light ? s + 17 : s + 8;
    painter.setBrush(QColor(0, 0, 0, roundHalfAway(a)));
    painter.drawRoundedRect(QRectF(left - s, top - s, cw + 2 * s, ch + 2 * s), radius, radius);
  }
  if (!light) return;
  // A light theme gets a firmer edge. The first rectangle reaches half a pixel past the card on
  // all four sides, the second only at the right and bottom, replacing the first where they
  // overlap.
  painter.setBrush(QColor(0, 0, 0, 45));
  painter.drawRoundedRect(QRectF(left - 0.5, top - 0.5, cw + 1, ch + 1), 8.5, 8.5);
  painter.setBrush(QColor(88, 88, 88, 67));
  painter.drawRoundedRect(QRectF(left, top, cw + 0.5, ch + 0.5), 8.5, 8.5);
}

void EmojiPanel::mousePressEvent(QMouseEvent* event) {
  const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
  QPainterPath card;
  // The test uses the card's rounded outline, so a press on the shadow band or in a cut-off corner
  // counts as outside and closes the panel.
  card.addRoundedRect(QRectF(rect().marginsRemoved(m)), shadow_ ? 8 : 0, shadow_ ? 8 : 0);
  if (card.contains(event->position())) {
    QFrame::mousePressEvent(event);
    return;
  }
  if (anchor_) {
    // Both the rectangle and the press are in global coordinates, since the anchor belongs to
    // another window. A press elsewhere outside the card keeps Qt's usual handling after a popup
    // closes.
    const QRect anchorRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    // The press that closes the popup must not reopen it through the anchor button.
    if (anchorRect.contains(event->globalPosition().toPoint())) setAttribute(Qt::WA_NoMouseReplay);
  }
  close();
}

void EmojiPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) {
    QFrame::keyPressEvent(event);
    return;
  }
  event->accept();
  // Copied to a local pointer before closing, which turns null if the widget is destroyed
  // meanwhile.
  QPointer<QWidget> target = focusBefore_;
  close();
  if (!target) return;
  // The window is activated first, so that the widget given the focus is in the window that
  // receives the keys.
  target->window()->activateWindow();
  target->setFocus(Qt::PopupFocusReason);
}

}  // namespace pellumo::desktop
