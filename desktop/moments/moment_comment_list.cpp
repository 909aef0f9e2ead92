/*
 * Lays out, paints and handles input for a stack of wrapped comment lines within one widget. Size
 * queries, hit tests and painting share one cached layout, which layOut builds for a given width
 * and dropLayout discards when the texts, font, style or direction change. Mouse and keyboard
 * handlers work with line indexes, but the signals carry comment ids, so receivers do not depend
 * on positions.
 */
#include "desktop/moments/moment_comment_list.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "desktop/ui/reading_direction.h"

namespace pellumo::desktop {

namespace {

// The widest a line asks to be: a card is laid out at the width its column gives.
constexpr int kCommentHintWidth = 360;
// The narrowest the list asks for: a few letters per line.
constexpr int kCommentMinTextWidth = 48;

}  // namespace

MomentCommentList::MomentCommentList(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("momentComments"));
  setAttribute(Qt::WA_StyledBackground);
  setAttribute(Qt::WA_Hover);
  // Hovering needs move events while no button is held, which Qt sends only with tracking on.
  setMouseTracking(true);
  // Focus comes by Tab and not by a click, so pressing a line leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Defined here because the header only forward-declares QTextLayout, and the unique_ptr members
// need the complete type to delete it.
MomentCommentList::~MomentCommentList() = default;

void MomentCommentList::setLines(QList<Line> lines) {
  lines_ = std::move(lines);
  // The indexes refer to the old lines. A press begun before the change must not activate a new
  // line on release, so it is forgotten too.
  hovered_ = -1;
  pressed_ = -1;
  current_ = 0;
  dropLayout();
}

QStringList MomentCommentList::texts() const {
  QStringList texts;
  texts.reserve(lines_.size());
  for (const Line& line : lines_) texts.append(line.text);
  return texts;
}

QString MomentCommentList::commentId(int index) const {
  return index >= 0 && index < lines_.size() ? lines_.at(index).commentId : QString();
}

// Sets both widths to -1, meaning not computed, and tells the parent layout to ask for the sizes
// again.
void MomentCommentList::dropLayout() {
  laid_.clear();
  laidWidth_ = -1;
  laidHeight_ = 0;
  hintWidth_ = -1;
  updateGeometry();
  update();
}

void MomentCommentList::layOut(int width) const {
  // Only the width and the line count are compared, so a change of text or font has to go through
  // dropLayout.
  if (width == laidWidth_ && laid_.size() == size_t(lines_.size())) return;
  laid_.clear();
  laid_.reserve(size_t(lines_.size()));
  // A widget 200 wide leaves 184 for text; the floor of 1 keeps the line width positive in a very
  // narrow one.
  const int textWidth = std::max(1, width - 2 * kPadX);
  QTextOption option;
  // Breaks inside a word only when the word alone is wider than the line.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  const QFont font = this->font();
  int top = 0;
  for (const Line& line : lines_) {
    // A comment reads in its own direction, whatever the page's. A text layout aligns visually:
    // the leading side is the right one right to left.
    const Qt::LayoutDirection direction = ownDirection(line.text, layoutDirection());
    option.setTextDirection(direction);
    option.setAlignment(direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    Laid entry;
    entry.layout = std::make_unique<QTextLayout>(line.text, font);
    entry.layout->setTextOption(option);
    entry.layout->setCacheEnabled(true);
    qreal y = 0;
    entry.layout->beginLayout();
    for (QTextLine textLine = entry.layout->createLine(); textLine.isValid(); textLine = entry.layout->createLine()) {
      // The width must be set before the height is read, as the line is filled with text at this
      // step.
      textLine.setLineWidth(textWidth);
      textLine.setPosition(QPointF(0, y));
      y += textLine.height();
    }
    entry.layout->endLayout();
    entry.top = top;
    // At least one font line high, rounded up: two text lines of 17.5 each give 35, plus 8 of
    // padding, so 43. Rows follow each other without gaps, in the order lineAt searches.
    entry.height = int(std::ceil(std::max<qreal>(y, QFontMetrics(font).height()))) + 2 * kPadY;
    top += entry.height;
    laid_.push_back(std::move(entry));
  }
  laidWidth_ = width;
  laidHeight_ = top;
}

// There is a single cached layout, so asking about another width replaces it; lineRect, lineAt and
// painting therefore call layOut with the real width first.
int MomentCommentList::heightForWidth(int width) const {
  layOut(width);
  return laidHeight_;
}

QSize MomentCommentList::sizeHint() const {
  if (hintWidth_ < 0) {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const Line& line : lines_) {
      // A long text is wider than the hint anyway: only its start is measured.
      widest = std::max(widest, metrics.horizontalAdvance(line.text.left(kCommentHintWidth)));
      if (widest >= kCommentHintWidth) break;
    }
    // A widest line of 500 is held to 360, which gives a hint of 376 with the padding.
    hintWidth_ = std::min(widest, kCommentHintWidth) + 2 * kPadX;
  }
  return QSize(hintWidth_, heightForWidth(hintWidth_));
}

// 48 plus padding makes 64 wide, and one unwrapped line high. An empty list asks for no height.
QSize MomentCommentList::minimumSizeHint() const {
  const int width = kCommentMinTextWidth + 2 * kPadX;
  return QSize(width, lines_.isEmpty() ? 0 : QFontMetrics(font()).height() + 2 * kPadY);
}

// An index without a line gives an empty rectangle, which update() ignores; setHovered relies on
// this when it passes -1.
QRect MomentCommentList::lineRect(int index) const {
  if (index < 0 || index >= lines_.size()) return QRect();
  layOut(width());
  const Laid& entry = laid_.at(size_t(index));
  return QRect(0, entry.top, width(), entry.height);
}

int MomentCommentList::lineAt(const QPoint& pos) const {
  if (pos.x() < 0 || pos.x() >= width()) return -1;
  layOut(width());
  // Finds the first row whose bottom lies below the point. With rows 25 high, y = 25 belongs to
  // row 1, since a row's bottom edge is exclusive.
  const auto after = std::upper_bound(laid_.cbegin(), laid_.cend(), pos.y(),
                                      [](int y, const Laid& entry) { return y < entry.top + entry.height; });
  if (after == laid_.cend() || pos.y() < after->top) return -1;
  return int(after - laid_.cbegin());
}

int MomentCommentList::widestLine() const {
  layOut(width());
  qreal widest = 0;
  for (const Laid& entry : laid_) {
    for (int i = 0; i < entry.layout->lineCount(); ++i) widest = std::max(widest, entry.layout->lineAt(i).naturalTextWidth());
  }
  return int(std::ceil(widest)) + 2 * kPadX;
}

bool MomentCommentList::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
      dropLayout();
      break;
    case QEvent::Resize:
      // The layout is not dropped here, as layOut compares the width itself at the next use.
      update();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void MomentCommentList::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  // A QWidget subclass with its own paintEvent has to draw this primitive for a style sheet
  // background to appear.
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
  layOut(width());
  const QColor text = palette().color(foregroundRole());
  QColor hover = text;
  hover.setAlpha(20);
  painter.setPen(text);
  const QRect clip = event->rect();
  for (size_t i = 0; i < laid_.size(); ++i) {
    const Laid& entry = laid_.at(i);
    const QRect row(0, entry.top, width(), entry.height);
    if (!row.intersects(clip)) continue;
    if (int(i) == hovered_) painter.fillRect(row, hover);
    entry.layout->draw(&painter, QPointF(kPadX, entry.top + kPadY));
    if (hasFocus() && int(i) == current_) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = row.adjusted(1, 1, -1, -1);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
  }
}

void MomentCommentList::setHovered(int index) {
  if (index == hovered_) return;
  // The old row's rectangle is taken before the index changes, so just the two affected rows are
  // repainted.
  const QRect before = lineRect(hovered_);
  hovered_ = index;
  update(before);
  update(lineRect(hovered_));
}

void MomentCommentList::mousePressEvent(QMouseEvent* event) {
  // Any other button, or a point outside the lines, counts as no press and goes to the base class.
  pressed_ = event->button() == Qt::LeftButton ? lineAt(event->position().toPoint()) : -1;
  if (pressed_ < 0) {
    QWidget::mousePressEvent(event);
    return;
  }
  current_ = pressed_;
  event->accept();
}

void MomentCommentList::mouseReleaseEvent(QMouseEvent* event) {
  const int pressed = pressed_;
  pressed_ = -1;
  // A line is activated only when press and release fall on the same one; dragging off it cancels
  // the click.
  if (event->button() != Qt::LeftButton || pressed < 0 || lineAt(event->position().toPoint()) != pressed) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  emit lineActivated(lines_.at(pressed).commentId);
}

void MomentCommentList::mouseMoveEvent(QMouseEvent* event) {
  setHovered(lineAt(event->position().toPoint()));
  QWidget::mouseMoveEvent(event);
}

void MomentCommentList::leaveEvent(QEvent* event) {
  setHovered(-1);
  QWidget::leaveEvent(event);
}

void MomentCommentList::contextMenuEvent(QContextMenuEvent* event) {
  const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
  // The menu key has no meaningful pointer position, so it uses the current line and opens at that
  // row's centre. With no lines, current_ is 0 and fails the range check below.
  const int index = keyboard ? current_ : lineAt(event->pos());
  if (index < 0 || index >= lines_.size()) {
    event->ignore();
    return;
  }
  event->accept();
  const QPoint at = keyboard ? mapToGlobal(lineRect(index).center()) : event->globalPos();
  // The menu runs its own event loop, in which this list may be rebuilt away.
  const QString id = lines_.at(index).commentId;
  emit lineMenuRequested(id, at);
}

void MomentCommentList::keyPressEvent(QKeyEvent* event) {
  if (lines_.isEmpty()) {
    QWidget::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
      // The empty list was turned away above, so the upper bound is at least 0, as std::clamp
      // requires.
      const int next = std::clamp(current_ + (event->key() == Qt::Key_Down ? 1 : -1), 0, count() - 1);
      // At the first or last line the key goes on to the base class, which leaves it unaccepted so
      // that a parent can use it.
      if (next == current_) break;
      const QRect before = lineRect(current_);
      current_ = next;
      update(before);
      update(lineRect(current_));
      event->accept();
      return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      event->accept();
      emit lineActivated(commentId(current_));
      return;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace pellumo::desktop
