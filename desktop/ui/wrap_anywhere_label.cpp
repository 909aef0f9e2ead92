/*
 * Measures and paints a label's text through one shared QTextLayout routine, so that the height
 * promised to a parent layout fits the lines drawn later. heightForWidth() and paintEvent() both
 * shorten the text with laidOutText(), take off what surrounds it and hand the remaining width to
 * layOut(). Measured heights are cached in mutable members because measuring is const; painting
 * lays the text out afresh.
 */
#include "desktop/ui/wrap_anywhere_label.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace pellumo::desktop {
namespace {

constexpr int kMinimumLetters = 4;
// A label's text is short: of a longer one a bounded prefix is laid out.
constexpr int kLaidOutLetters = 2048;

// The text as a layout reads it: a bounded prefix, its line breaks as line separators.
QString laidOutText(const QString& text) {
  QString shown = text.left(kLaidOutLetters);
  // QTextLayout breaks a line at U+2028 but not at a newline character.
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return shown;
}

}  // namespace

WrapAnywhereLabel::WrapAnywhereLabel(QWidget* parent) : WrapAnywhereLabel(QString(), parent) {}

WrapAnywhereLabel::WrapAnywhereLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setText(text);
}

QMargins WrapAnywhereLabel::around() const {
  // The frame and a style sheet's padding as well as the contents margins: what contentsRect() leaves out.
  const QRect inner = contentsRect();
  // QRect::right() and bottom() name the last pixel inside, hence the extra 1: at width 100 with
  // an inner rect from 2 to 97, both sides come out as 2.
  const QMargins frame(inner.left(), inner.top(), width() - inner.right() - 1, height() - inner.bottom() - 1);
  return frame + QMargins(margin(), margin(), margin(), margin());
}

QSize WrapAnywhereLabel::minimumSizeHint() const {
  const QMargins margins = around();
  const int width = std::min(QLabel::minimumSizeHint().width(),
                             kMinimumLetters * fontMetrics().averageCharWidth() + margins.left() + margins.right());
  return {width, fontMetrics().height() + margins.top() + margins.bottom()};
}

int WrapAnywhereLabel::layOut(QTextLayout& layout, int width) const {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(layoutDirection());
  // visualAlignment() has already swapped left and right for a right-to-left label; AlignAbsolute
  // keeps the layout from swapping them back.
  option.setAlignment(QStyle::visualAlignment(layoutDirection(), alignment() & Qt::AlignHorizontal_Mask) |
                      Qt::AlignAbsolute);
  layout.setFont(font());
  layout.setTextOption(option);
  qreal y = 0;
  layout.beginLayout();
  // The width has to be set before height() is read, since it decides what falls on the line;
  // createLine() turns invalid once the text is used up.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1, width));
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return int(std::ceil(y));
}

int WrapAnywhereLabel::heightForWidth(int width) const {
  const QMargins margins = around();
  MeasuredFrom from{text(), font(), margins, layoutDirection(), alignment()};
  // A changed text, font, margin, direction or alignment makes all cached heights stale at once.
  if (!(from == measuredFrom_)) {
    measuredFrom_ = std::move(from);
    measured_.fill(Measured{});
  }
  for (const Measured& known : measured_) {
    if (known.known && known.width == width) return known.height;
  }
  QTextLayout layout(laidOutText(text()));
  const int lines = layOut(layout, width - margins.left() - margins.right());
  const int height = std::max(lines, fontMetrics().height()) + margins.top() + margins.bottom();
  // The slots are reused in a ring: a fifth width overwrites the oldest answer.
  measured_[nextMeasured_] = Measured{true, width, height};
  nextMeasured_ = (nextMeasured_ + 1) % measured_.size();
  return height;
}

void WrapAnywhereLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
  const int inset = margin();
  const QRect room = contentsRect().adjusted(inset, inset, -inset, -inset);
  QTextLayout layout(laidOutText(text()));
  const int height = layOut(layout, room.width());
  int top = room.top();
  // Text taller than the room starts at its top instead of above it.
  if (alignment() & Qt::AlignVCenter) top += std::max(0, (room.height() - height) / 2);
  if (alignment() & Qt::AlignBottom) top += std::max(0, room.height() - height);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  layout.draw(&painter, QPointF(room.left(), top));
}

}  // namespace pellumo::desktop
