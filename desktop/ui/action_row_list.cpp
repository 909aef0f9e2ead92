/*
 * Paints a list view's rows straight from model roles and turns clicks and key presses on a
 * painted button into `actionTriggered`. Hidden labels and one hidden push button lend the rows
 * their fonts, colours and sizes. `partsOf` places lines, button and figure, and painting, hit
 * testing and tooltips all ask it, so they agree on where things are. Setters that change a size
 * go through `forgetSizes`, which drops cached sizes and lays the rows out again. Each paint also
 * records which rows it covered, and a timer reports them later as one range.
 */
#include "desktop/ui/action_row_list.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <utility>

#include "desktop/host/text_bounds.h"
#include "desktop/ui/item_row_painting.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {

namespace {

constexpr int kGap = 12;  // between the lines and the button or the figure
// What a page shows around a list that hugs its rows (its title, margins and the line under it):
// the list is at most as high as the page's view less this, so that page and list fit together.
constexpr int kPageChrome = 160;
// Rows a hugging list shows at least before it scrolls, and at most without a page around it.
constexpr int kFewRows = 4;
constexpr int kRowsWithoutPage = 10;
constexpr int kFocusPen = 2;

// The label is a source of font and palette for the painter: as a child with an object name it
// picks up the style sheet's rules without being shown. The parent owns it. Call `ensurePolished`
// before the first use of its font, or the style sheet may not have been applied yet.
QLabel* makeLook(const QString& objectName, QWidget* parent) {
  auto* look = new QLabel(parent);
  look->setObjectName(objectName);
  look->setAttribute(Qt::WA_DontShowOnScreen);
  look->hide();
  return look;
}

}  // namespace

// Paints through the list, which knows the rows' looks and where their parts go.
class ActionRowList::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(ActionRowList* list) : QStyledItemDelegate(list), list_(list) {}

  // Only the height counts here: in list mode the view stretches a row to the viewport's width.
  // The height has to be the same for all rows, because uniform item sizes let the view reuse one
  // row's answer.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, list_->rowHeight()}; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    list_->paintRow(painter, option, index);
  }

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The whole lines, when the row had to cut one.
    const QString whole = list_->cutLines(option, index);
    // Nothing was cut, so a tip left over from another row is taken down. Returning true also
    // keeps the base class from showing a tip of its own.
    if (whole.isEmpty()) {
      QToolTip::hideText();
      return true;
    }
    QToolTip::showText(event->globalPos(), plainToRichText(whole), view);
    return true;
  }

 private:
  ActionRowList* list_;
};

ActionRowList::ActionRowList(QWidget* parent) : QListView(parent) {
  delegate_ = new Delegate(this);
  setItemDelegate(delegate_);
  // One height for every row: the view lays out any number of rows without asking each for its size.
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // One button serves all rows: `buttonSize` measures texts with it and `paintRow` draws with its
  // style, so no row needs a widget.
  buttonLook_ = new QPushButton(this);
  buttonLook_->setAttribute(Qt::WA_DontShowOnScreen);
  buttonLook_->hide();
  buttonLook_->setFocusPolicy(Qt::NoFocus);
  shownTimer_ = new QTimer(this);
  shownTimer_->setSingleShot(true);
  // A single shot at interval 0 fires from the event loop, after the paint event is over, so a
  // slot may change the model without doing so in the middle of painting. Paints that come before
  // it fires are merged: rows 3 to 5 and then 8 to 9 give one `rowsShown(3, 9)`.
  shownTimer_->setInterval(0);
  connect(shownTimer_, &QTimer::timeout, this, [this] {
    if (pendingFirst_ < 0) return;
    // The pending range is emptied before the signal goes out, so paints caused by a slot start a
    // new range instead of being lost.
    const int first = std::exchange(pendingFirst_, -1);
    const int last = std::exchange(pendingLast_, -1);
    emit rowsShown(first, last);
  });
  // Leaves one unnamed look in place from the start; the measuring code takes `lineLooks_.first()`
  // without checking for an empty list.
  setLineLooks({QString()});
}

ActionRowList::~ActionRowList() = default;

void ActionRowList::setLineLooks(const QStringList& objectNames, const QString& figureObjectName) {
  qDeleteAll(lineLooks_);
  lineLooks_.clear();
  // The cap of four matches the four entries of `kRoles` in `linesOf`, which is indexed by look.
  // An empty list of names still yields one look below.
  for (const QString& name : objectNames.mid(0, 4)) lineLooks_.append(makeLook(name, this));
  if (lineLooks_.isEmpty()) lineLooks_.append(makeLook(QString(), this));
  delete figureLook_;
  figureLook_ = figureObjectName.isEmpty() ? nullptr : makeLook(figureObjectName, this);
  forgetSizes();
}

void ActionRowList::setButtonLook(const QString& objectName) {
  buttonLook_->setObjectName(objectName);
  forgetSizes();
}

void ActionRowList::setActionTexts(const QStringList& texts) {
  actionTexts_ = texts;
  forgetSizes();
}

void ActionRowList::setRowMargins(const QMargins& margins) {
  rowMargins_ = margins;
  forgetSizes();
}

void ActionRowList::setLineSpacing(int pixels) {
  lineSpacing_ = pixels;
  forgetSizes();
}

void ActionRowList::setFoldTextWidth(int pixels) {
  foldTextWidth_ = pixels;
  forgetSizes();
}

int ActionRowList::textWidth(int line, const QString& text) const {
  const QLabel* look = lineLooks_.value(std::clamp(line, 0, int(lineLooks_.size()) - 1));
  look->ensurePolished();
  // A pixel to spare: the advance is rounded.
  return QFontMetrics(look->font()).horizontalAdvance(previewLine(text)) + 1;
}

void ActionRowList::setFirstLineRows(int rows) {
  firstLineRows_ = std::max(1, rows);
  // Wrapped rows: the view says so (and lays its rows out again after a resize).
  setWordWrap(firstLineRows_ > 1);
  forgetSizes();
}

void ActionRowList::setFigureBesideFirstLine(bool on) {
  figureBesideFirstLine_ = on;
  viewport()->update();
}

void ActionRowList::setHugsRows(bool on) {
  hugs_ = on;
  // With a fixed vertical policy a layout gives the list exactly its size hint, which is
  // `hintHeight_` while hugging. The page has to be found before `refit`, since its height sets
  // the upper limit.
  setSizePolicy(sizePolicy().horizontalPolicy(), on ? QSizePolicy::Fixed : QSizePolicy::Expanding);
  followPage();
  refit();
}

// Anything that alters a row's size has to end here: the cached button sizes and the view's
// uniform row height would otherwise stay as they were. The layout is only scheduled, so several
// setters in a row cost one layout.
void ActionRowList::forgetSizes() {
  buttonSizes_.clear();
  scheduleDelayedItemsLayout();
  refit();
  viewport()->update();
}

// Sizes are cached by text because painting and hit testing ask for them again and again.
// Measuring changes the shared button's text and leaves it changed, so its text says nothing about
// a row; `paintRow` sets its own.
QSize ActionRowList::buttonSize(const QString& text) const {
  const auto known = buttonSizes_.constFind(text);
  if (known != buttonSizes_.constEnd()) return *known;
  buttonLook_->ensurePolished();
  buttonLook_->setText(text);
  const QSize size = buttonLook_->sizeHint();
  buttonSizes_.insert(text, size);
  return size;
}

int ActionRowList::widestButton() const {
  int widest = 0;
  for (const QString& text : actionTexts_) widest = std::max(widest, buttonSize(text).width());
  return widest;
}

// The room for all lines a row may hold, whether or not a given row fills them. With looks 16 and
// 14 high, two rows for the first line and a spacing of 2, that is 16 + 14 + 16 + 2 = 48.
int ActionRowList::linesHeight() const {
  int height = 0;
  for (const QLabel* look : lineLooks_) {
    look->ensurePolished();
    height += QFontMetrics(look->font()).height();
  }
  height += (firstLineRows_ - 1) * QFontMetrics(lineLooks_.first()->font()).height();
  return height + lineSpacing_ * int(lineLooks_.size() - 1);
}

// Splits the first line into the rows that are painted, at least one even for an empty text, which
// `cutLines` relies on. A text that fits, or a list without wrapping, gives a single row, elided
// if need be.
QStringList ActionRowList::firstLineRows(const QString& text, int width) const {
  const QFont font = lineLooks_.first()->font();
  const QFontMetrics metrics(font);
  if (firstLineRows_ <= 1 || width <= 0 || metrics.horizontalAdvance(text) <= width)
    return {metrics.elidedText(text, Qt::ElideRight, std::max(0, width))};
  // Wrapped at word ends; the last row the line may take ends with an ellipsis when text is left.
  QTextLayout layout(text, font);
  QTextOption wrap;
  wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(wrap);
  QStringList rows;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The line is broken at this call, so its start and length can be read only afterwards.
    line.setLineWidth(width);
    // The last permitted row takes all the text that is left and elides it. With three rows
    // allowed, rows 0 and 1 are added whole, and at size 2 the remainder goes in and the loop
    // ends.
    if (rows.size() == firstLineRows_ - 1) {
      rows.append(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
      break;
    }
    rows.append(text.mid(line.textStart(), line.textLength()));
  }
  layout.endLayout();
  return rows;
}

// Measured with the widest of the action texts rather than the row's own, so that all rows fold at
// the same width and keep one height. With side margins of 12, a widest button of 80 and a fold
// width of 120, a row of 235 leaves 119 and folds; one of 236 leaves 120 and does not.
bool ActionRowList::folds(int width) const {
  if (actionTexts_.isEmpty()) return false;
  return width - rowMargins_.left() - rowMargins_.right() - kGap - widestButton() < foldTextWidth_;
}

int ActionRowList::rowHeightAt(int width) const {
  const int lines = linesHeight();
  int buttons = 0;
  for (const QString& text : actionTexts_) buttons = std::max(buttons, buttonSize(text).height());
  int content = std::max(lines, buttons);
  if (figureLook_ != nullptr) {
    figureLook_->ensurePolished();
    content = std::max(content, QFontMetrics(figureLook_->font()).height());
  }
  // Folded, the heights add up instead of competing: lines of 48, a button of 30 and a spacing of
  // 2 make 80, where side by side the content would be 48.
  if (folds(width)) content = lines + lineSpacing_ + buttons;
  return rowMargins_.top() + content + rowMargins_.bottom();
}

bool ActionRowList::actionEnabled(const QModelIndex& index) const {
  const QVariant enabled = index.data(kActionEnabledRole);
  return !enabled.isValid() || enabled.toBool();
}

// Works out all positions as if read left to right and mirrors them at the end. A button takes
// precedence: a row that has one shows no figure.
ActionRowList::Parts ActionRowList::partsOf(const QRect& row, Qt::LayoutDirection direction,
                                            const QModelIndex& index) const {
  Parts parts;
  const QRect content = row.marginsRemoved(rowMargins_);
  const QString action = index.data(kActionRole).toString();
  const QString figure = figureLook_ != nullptr ? index.data(kFigureRole).toString() : QString();
  int linesRight = content.right();
  if (!action.isEmpty()) {
    const QSize button = buttonSize(action);
    if (folds(row.width())) {
      // `QRect::right()` is the last pixel inside, hence the + 1. With content from 12 to 287 and
      // a button 80 wide, the button covers 208 to 287; unfolded, the lines then end at 195 and
      // keep 184 pixels, which is 276 less the button and the gap of 12.
      parts.action = QRect(content.right() + 1 - button.width(), content.bottom() + 1 - button.height(),
                           button.width(), button.height());
      parts.lines = QRect(content.left(), content.top(), content.width(), linesHeight());
    } else {
      parts.action = QRect(content.right() + 1 - button.width(), content.center().y() - button.height() / 2,
                           button.width(), button.height());
      linesRight = parts.action.left() - kGap - 1;
    }
  } else if (!figure.isEmpty()) {
    const QFontMetrics metrics(figureLook_->font());
    // A pixel to spare: the advance is rounded, and the figure must not elide at its own width.
    const int width = std::min(metrics.horizontalAdvance(figure) + 2, content.width() / 2);
    // This width equals the one the lines get below, so the first line wraps here as it will in
    // `paintRow`, and the figure meets the line where it is painted. With content 48 high from y
    // 8, a block of 30 and a first font of 16, the middle is 8 + 9 + 8 = 25.
    const int block = blockHeight(linesOf(index), content.width() - width - kGap);
    const int middle = figureBesideFirstLine_ ? content.top() + (content.height() - block) / 2 +
                                                    QFontMetrics(lineLooks_.first()->font()).height() / 2
                                              : content.center().y();
    parts.figure = QRect(content.right() + 1 - width, middle - metrics.height() / 2, width, metrics.height());
    linesRight = parts.figure.left() - kGap - 1;
  }
  // Still null unless the row folded. The width stops at 0 when a button leaves no room, and
  // `paintRow` then draws no text.
  if (parts.lines.isNull()) parts.lines = QRect(content.left(), content.top(), std::max(0, linesRight - content.left() + 1),
                                                content.height());
  for (QRect* rect : {&parts.lines, &parts.action, &parts.figure}) {
    // In a right-to-left layout each part moves to the mirrored place within the row: in a row
    // from 0 to 299, a button at 208 to 287 goes to 12 to 91.
    if (!rect->isNull()) *rect = QStyle::visualRect(direction, row, *rect);
  }
  return parts;
}

QRect ActionRowList::actionRect(const QModelIndex& index) const {
  if (!index.isValid() || index.data(kActionRole).toString().isEmpty()) return {};
  return partsOf(visualRect(index), layoutDirection(), index).action;
}

// Each text carries the index of its look, so that leaving out an empty line does not shift the
// looks of those after it: without a second line the pairs are 0 and 2. The first line stays even
// when empty.
QList<std::pair<int, QString>> ActionRowList::linesOf(const QModelIndex& index) const {
  static constexpr int kRoles[] = {Qt::DisplayRole, kSecondLineRole, kThirdLineRole, kFourthLineRole};
  QList<std::pair<int, QString>> lines;
  for (int i = 0; i < lineLooks_.size(); ++i) {
    QString line = previewLine(index.data(kRoles[i]).toString());
    if (i == 0 || !line.isEmpty()) lines.append({i, std::move(line)});
  }
  return lines;
}

// The height the row's actual lines take, unlike `linesHeight`, which counts the room kept for
// them. Spacing goes between lines, not between the wrapped rows of the first.
int ActionRowList::blockHeight(const QList<std::pair<int, QString>>& lines, int width) const {
  int block = 0;
  for (const auto& [look, line] : lines) {
    const int rows = look == 0 ? int(firstLineRows(line, width).size()) : 1;
    block += (block > 0 ? lineSpacing_ : 0) + rows * QFontMetrics(lineLooks_.at(look)->font()).height();
  }
  return block;
}

void ActionRowList::paintRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  paintItemBackground(painter, option);
  const Parts parts = partsOf(option.rect, option.direction, index);
  // Lines under the first that are empty leave no gap; the rest stand in the middle of the row.
  const QList<std::pair<int, QString>> lines = linesOf(index);
  const int block = blockHeight(lines, parts.lines.width());
  const bool folded = folds(option.rect.width()) && !index.data(kActionRole).toString().isEmpty();
  // Folded lines start at the top, since the button stands below them. Otherwise the block is
  // centred: 30 pixels of lines in 48 start 9 down.
  int top = folded ? parts.lines.top() : parts.lines.top() + (parts.lines.height() - block) / 2;
  const Qt::Alignment leading = QStyle::visualAlignment(option.direction, Qt::AlignLeft) | Qt::AlignVCenter;
  painter->save();
  // Each text runs the way its own letters do, as a label's would; it starts at the row's leading edge.
  painter->setLayoutDirection(Qt::LayoutDirectionAuto);
  for (const auto& [lookIndex, line] : lines) {
    const QLabel* look = lineLooks_.at(lookIndex);
    const QFontMetrics metrics(look->font());
    const QStringList rows = lookIndex == 0 ? firstLineRows(line, parts.lines.width())
                                            : QStringList{metrics.elidedText(line, Qt::ElideRight, parts.lines.width())};
    painter->setFont(look->font());
    painter->setPen(look->palette().color(QPalette::WindowText));
    for (const QString& row : rows) {
      if (parts.lines.width() > 0) painter->drawText(QRect(parts.lines.left(), top, parts.lines.width(), metrics.height()), leading, row);
      top += metrics.height();
    }
    top += lineSpacing_;
  }
  if (!parts.figure.isNull()) {
    const QVariant colour = index.data(kFigureColourRole);
    painter->setFont(figureLook_->font());
    painter->setPen(colour.canConvert<QColor>() && colour.value<QColor>().isValid()
                        ? colour.value<QColor>()
                        : figureLook_->palette().color(QPalette::WindowText));
    const QString figure = index.data(kFigureRole).toString();
    painter->drawText(parts.figure, QStyle::visualAlignment(option.direction, Qt::AlignRight) | Qt::AlignVCenter,
                      QFontMetrics(figureLook_->font()).elidedText(figure, Qt::ElideLeft, parts.figure.width()));
  }
  painter->restore();

  const bool current = keyboardFocus_ && hasFocus() && index == currentIndex();
  if (!parts.action.isNull()) {
    QStyleOptionButton button;
    // The option starts from the shared hidden button, whose own state belongs to no row. The
    // flags that vary by row are therefore cleared and set again from the index.
    button.initFrom(buttonLook_);
    button.rect = parts.action;
    button.text = index.data(kActionRole).toString();
    button.direction = option.direction;
    button.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_Enabled);
    button.state |= QStyle::State_Raised;
    if (actionEnabled(index)) {
      button.state |= QStyle::State_Enabled;
      if (hovered_ == index && hoverOnButton_) button.state |= QStyle::State_MouseOver;
      if (pressed_ == index) button.state |= QStyle::State_Sunken;
    } else {
      button.palette.setCurrentColorGroup(QPalette::Disabled);
    }
    if (current) button.state |= QStyle::State_HasFocus;
    // Passing the hidden button as the widget lets the style sheet find the rules for its object
    // name.
    buttonLook_->style()->drawControl(QStyle::CE_PushButton, &button, painter, buttonLook_);
  }
  if (current) {
    // The keyboard's row: a ring around its button, or around the row without one.
    const QRect ring = !parts.action.isNull() ? parts.action.adjusted(-2, -2, 2, 2) : option.rect.adjusted(1, 1, -1, -1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(themeColor(isDarkItem(option)).brand, kFocusPen));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(ring).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter->restore();
  }
}

// Repeats the measuring of `paintRow` with the same parts and widths, so a tooltip appears for
// what the painting shortened. One cut line is enough for all lines to be returned. For a wrapped
// first line the last row decides, as `firstLineRows` elides nowhere else.
QString ActionRowList::cutLines(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const Parts parts = partsOf(option.rect, option.direction, index);
  const QList<std::pair<int, QString>> lines = linesOf(index);
  bool cut = false;
  QStringList whole;
  const int width = parts.lines.width();
  for (const auto& [look, line] : lines) {
    const QFontMetrics metrics(lineLooks_.at(look)->font());
    if (look == 0 && firstLineRows_ > 1) {
      const QStringList rows = firstLineRows(line, width);
      cut = cut || rows.constLast().endsWith(QChar(0x2026)) || metrics.horizontalAdvance(rows.constLast()) > width;
    } else {
      cut = cut || metrics.horizontalAdvance(line) > width;
    }
    whole.append(line);
  }
  return cut ? whole.join(u'\n') : QString();
}

bool ActionRowList::clickAction(int row) {
  if (model() == nullptr || row < 0 || row >= model()->rowCount(rootIndex())) return false;
  const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
  // Scrolling comes first because `actionRect` is in viewport coordinates and depends on the
  // scroll position.
  scrollTo(index);
  const QRect button = actionRect(index);
  // Only a button the mouse could reach on screen.
  if (button.isEmpty() || !viewport()->isVisible() || !viewport()->rect().contains(button)) return false;
  const QPointF at = button.center();
  const QPointF global = viewport()->mapToGlobal(at);
  // Real events are sent, so the click runs through the same handlers as the mouse's, and slots
  // called directly have run by the time this returns. True means the events were sent: a
  // greyed-out button gets them too, but emits nothing.
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport(), &release);
  return true;
}

void ActionRowList::setModel(QAbstractItemModel* model) {
  // Cuts just the connections made below; those of the base class are left to
  // `QListView::setModel`.
  for (const QMetaObject::Connection& connection : std::as_const(modelConnections_)) disconnect(connection);
  modelConnections_.clear();
  QListView::setModel(model);
  shownFirst_ = shownLast_ = -1;
  if (model == nullptr) return;
  // A reset starts the range of shown rows over, as a new model does. Inserted, removed or
  // rearranged rows leave that range alone and affect only the height.
  const auto changedWhole = [this] {
    shownFirst_ = shownLast_ = -1;
    hovered_ = QPersistentModelIndex();
    pressed_ = QPersistentModelIndex();
    refit();
  };
  modelConnections_ << connect(model, &QAbstractItemModel::modelReset, this, changedWhole)
                    << connect(model, &QAbstractItemModel::rowsInserted, this, &ActionRowList::refit)
                    << connect(model, &QAbstractItemModel::rowsRemoved, this, &ActionRowList::refit)
                    << connect(model, &QAbstractItemModel::layoutChanged, this, &ActionRowList::refit);
  refit();
}

QSize ActionRowList::sizeHint() const {
  const QSize base = QListView::sizeHint();
  return hugs_ ? QSize(base.width(), hintHeight_) : base;
}

QSize ActionRowList::minimumSizeHint() const {
  const QSize base = QListView::minimumSizeHint();
  // The minimum equals the hint, so a layout short of space cannot squeeze a hugging list below
  // its height.
  return hugs_ ? QSize(base.width(), hintHeight_) : base;
}

// With rows of 40 and a frame of 2 in total, three rows give 122. A hundred rows give 402 without
// a page, 442 in a page 600 high (600 - 160 = 440), and 162 in one 200 high, where the four-row
// minimum wins. The products are 64-bit because a very long model times its row height can exceed
// an int.
void ActionRowList::refit() {
  if (!hugs_) return;
  const qint64 rows = model() != nullptr ? model()->rowCount(rootIndex()) : 0;
  const int row = rowHeight();
  const int frame = 2 * frameWidth();
  qint64 most = qint64(kRowsWithoutPage) * row;
  if (pageViewport_ != nullptr) most = std::max<qint64>(qint64(kFewRows) * row, pageViewport_->height() - kPageChrome);
  const int height = int(std::min(rows * row, most)) + frame;
  // Stops the circle in which a new geometry causes a resize, and the resize calls `refit` again.
  if (height == hintHeight_) return;
  hintHeight_ = height;
  updateGeometry();
}

// Takes the nearest scroll area whose viewport holds the list; an area that has the list
// elsewhere, such as in its corner, is passed over. `showEvent` calls this again, as the list may
// have been given another parent since. The filter moves along, so one page at a time drives
// `refit`.
void ActionRowList::followPage() {
  QWidget* page = nullptr;
  for (QWidget* up = parentWidget(); up != nullptr && page == nullptr; up = up->parentWidget()) {
    auto* area = qobject_cast<QAbstractScrollArea*>(up);
    if (area != nullptr && area->viewport()->isAncestorOf(this)) page = area->viewport();
  }
  if (page == pageViewport_) return;
  if (pageViewport_ != nullptr) pageViewport_->removeEventFilter(this);
  pageViewport_ = page;
  if (page != nullptr) page->installEventFilter(this);
}

bool ActionRowList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pageViewport_ && event->type() == QEvent::Resize) refit();
  return QListView::eventFilter(watched, event);
}

void ActionRowList::showEvent(QShowEvent* event) {
  QListView::showEvent(event);
  if (hugs_) {
    followPage();
    refit();
  }
}

void ActionRowList::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  // Rows fold their button under their lines, or take it back beside them: all are laid out again.
  const int height = rowHeight();
  // The height changes only when the fold does or when a look has changed; other widths need no
  // new layout from here.
  if (height != laidOutRowHeight_) {
    laidOutRowHeight_ = height;
    scheduleDelayedItemsLayout();
  }
  refit();
}

void ActionRowList::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  if (model() == nullptr) return;
  const int rows = model()->rowCount(rootIndex());
  if (rows == 0) return;
  const QRect area = event->rect();
  // An area that begins below the last row has no index at its top, and nothing is recorded. If
  // just its bottom lies past the rows, the last row is taken: three rows of 40 in a view 400 high
  // report up to row 2.
  const QModelIndex first = indexAt(QPoint(area.left() + 1, area.top()));
  if (!first.isValid()) return;
  const QModelIndex last = indexAt(QPoint(area.left() + 1, area.bottom()));
  noteShown(first.row(), last.isValid() ? last.row() : rows - 1);
}

// Widens two ranges: the shown one, which lasts until the model changes whole, and the pending
// one, which is emptied with each signal. Both are plain spans, so rows between two separate
// paints count as shown.
void ActionRowList::noteShown(int first, int last) {
  shownFirst_ = shownFirst_ < 0 ? first : std::min(shownFirst_, first);
  shownLast_ = std::max(shownLast_, last);
  pendingFirst_ = pendingFirst_ < 0 ? first : std::min(pendingFirst_, first);
  pendingLast_ = std::max(pendingLast_, last);
  shownTimer_->start();
}

void ActionRowList::keyPressEvent(QKeyEvent* event) {
  showKeyboardFocus(true);
  const int key = event->key();
  const bool press = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
  const QModelIndex index = currentIndex();
  // Keys with a modifier, and presses on a row without an enabled button, go on to the base class
  // for its usual handling.
  if (press && event->modifiers() == Qt::NoModifier && index.isValid() &&
      !index.data(kActionRole).toString().isEmpty() && actionEnabled(index)) {
    event->accept();
    emit actionTriggered(index);
    return;
  }
  QListView::keyPressEvent(event);
}

void ActionRowList::setHover(const QModelIndex& index, bool onButton) {
  // Mouse moves within the same row and part end here, without a repaint. After that the old row
  // is updated before `hovered_` is overwritten, or its button would keep the hover look.
  if (hovered_ == index && hoverOnButton_ == onButton) return;
  if (hovered_.isValid()) viewport()->update(visualRect(hovered_));
  hovered_ = index;
  hoverOnButton_ = onButton;
  if (index.isValid()) viewport()->update(visualRect(index));
}

void ActionRowList::mousePressEvent(QMouseEvent* event) {
  showKeyboardFocus(false);
  const QModelIndex index = indexAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && index.isValid() && actionEnabled(index) &&
      actionRect(index).contains(event->position().toPoint())) {
    // The press is only remembered here; the action waits for the release. Making the row current
    // lets the keyboard carry on from it.
    pressed_ = index;
    setCurrentIndex(index);
    viewport()->update(visualRect(index));
    event->accept();
    return;
  }
  QListView::mousePressEvent(event);
}

void ActionRowList::mouseMoveEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  setHover(index, index.isValid() && actionRect(index).contains(event->position().toPoint()));
  QListView::mouseMoveEvent(event);
}

void ActionRowList::mouseReleaseEvent(QMouseEvent* event) {
  // `pressed_` is a persistent index, so it turns invalid if the row is removed while the button
  // is held, and the release then triggers nothing.
  if (event->button() != Qt::LeftButton || !pressed_.isValid()) {
    QListView::mouseReleaseEvent(event);
    return;
  }
  const QModelIndex index = pressed_;
  // Cleared before the signal, so that a slot which opens a dialog or changes the model does not
  // leave the button drawn as pressed.
  pressed_ = QPersistentModelIndex();
  viewport()->update(visualRect(index));
  event->accept();
  // Letting go off the button cancels the click. The enabled state is checked again, because the
  // model may have changed it since the press.
  if (indexAt(event->position().toPoint()) == index && actionRect(index).contains(event->position().toPoint()) &&
      actionEnabled(index)) {
    emit actionTriggered(index);
  }
}

void ActionRowList::leaveEvent(QEvent* event) {
  setHover(QModelIndex(), false);
  QListView::leaveEvent(event);
}

void ActionRowList::showKeyboardFocus(bool on) {
  if (keyboardFocus_ == on) return;
  keyboardFocus_ = on;
  viewport()->update();
}

void ActionRowList::focusInEvent(QFocusEvent* event) {
  QListView::focusInEvent(event);
  // The keyboard's row is marked once the keyboard brought the focus, not a click or a window.
  const Qt::FocusReason reason = event->reason();
  keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
  if (!currentIndex().isValid() && model() != nullptr && model()->rowCount(rootIndex()) > 0) {
    // If no row is current yet, the one at the top of the viewport is preferred to the model's
    // first, so a scrolled list stays where it is.
    const QModelIndex first = indexAt(QPoint(1, 1));
    setCurrentIndex(first.isValid() ? first : model()->index(0, modelColumn(), rootIndex()));
  }
  viewport()->update();
}

void ActionRowList::focusOutEvent(QFocusEvent* event) {
  QListView::focusOutEvent(event);
  viewport()->update();
}

void ActionRowList::changeEvent(QEvent* event) {
  QListView::changeEvent(event);
  // A new style sheet or font gives the looks new sizes.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) forgetSizes();
}

}  // namespace pellumo::desktop
