/*
 * Shows a post's text read-only and selectable, without scroll bars, at the full height the text
 * needs. heightForWidth lays the text out in a separate document and keeps the last result in
 * keptWidth_ and keptHeight_; sizeHint uses the same measurement. A change of font, style or
 * direction has to reset keptWidth_ and call updateGeometry, or the parent layout would go on with
 * the old height. Both the shown and the measured document are filled from text_.
 */
#include "desktop/moments/moment_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "desktop/ui/reading_direction.h"

namespace pellumo::desktop {

namespace {

// The widest the text asks to be: a card is laid out at the width its column gives.
constexpr int kTextHintWidth = 360;
constexpr int kTextMinWidth = 64;

}  // namespace

MomentTextView::MomentTextView(const QString& text, QWidget* parent) : QTextEdit(parent), text_(text) {
  setObjectName(QStringLiteral("momentText"));
  setReadOnly(true);
  setAcceptRichText(false);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setContextMenuPolicy(Qt::NoContextMenu);
  setFocusPolicy(Qt::ClickFocus);
  viewport()->setAutoFillBackground(false);
  viewport()->setCursor(Qt::IBeamCursor);
  document()->setDocumentMargin(0);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag layouts would not ask heightForWidth and would keep to the size hint's
  // height.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setPlainText(text_);
  applyDirection();
}

void MomentTextView::applyDirection() {
  QTextOption option = document()->defaultTextOption();
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document()->setDefaultTextOption(option);
  // A post is outside text: each of its paragraphs reads in its own direction, whatever the page's.
  followParagraphDirections(document(), layoutDirection());
  // No real width is -1, so the next heightForWidth measures again.
  keptWidth_ = -1;
  updateGeometry();
}

int MomentTextView::heightForWidth(int width) const {
  if (width == keptWidth_) return keptHeight_;
  const int frame = 2 * frameWidth();
  // Measured on a copy: the shown document keeps the width it is shown at.
  QTextDocument measure;
  // Font, margin, wrapping and paragraph directions must match the shown document; a difference in
  // any of them could break lines elsewhere and give a wrong height.
  measure.setDefaultFont(font());
  measure.setDocumentMargin(0);
  measure.setDefaultTextOption(document()->defaultTextOption());
  measure.setPlainText(text_);
  followParagraphDirections(&measure, layoutDirection());
  // At least 1, because a negative text width would tell QTextDocument not to wrap at all.
  measure.setTextWidth(std::max(1, width - frame));
  keptWidth_ = width;
  // Rounded up so that a fractional height does not cut the last line.
  keptHeight_ = int(std::ceil(measure.size().height())) + frame;
  return keptHeight_;
}

QSize MomentTextView::sizeHint() const {
  const QFontMetrics metrics(font());
  int widest = 0;
  // The hint is capped at 360 pixels, so an estimate will do: the first 1440 UTF-16 units are
  // looked at, at most 360 of each line, which bounds the cost for a long post.
  for (const QString& line : QStringView(text_).left(4 * kTextHintWidth).toString().split(QLatin1Char('\n'))) {
    widest = std::max(widest, metrics.horizontalAdvance(line.left(kTextHintWidth)));
    if (widest >= kTextHintWidth) break;
  }
  // Without a frame, a widest line of 200 gives 201, one of 20 is raised to 64 and one of 500 is
  // cut to 360.
  const int width = std::clamp(widest + 2 * frameWidth() + 1, kTextMinWidth, kTextHintWidth);
  return QSize(width, heightForWidth(width));
}

QSize MomentTextView::minimumSizeHint() const {
  return QSize(kTextMinWidth, QFontMetrics(font()).height() + 2 * frameWidth());
}

// Reads the lines as currently laid out, so the result depends on the width the shown document has
// now. A block not laid out yet has no lines and adds nothing.
int MomentTextView::widestLine() const {
  qreal widest = 0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    if (layout == nullptr) continue;
    for (int i = 0; i < layout->lineCount(); ++i) widest = std::max(widest, layout->lineAt(i).naturalTextWidth());
  }
  return int(std::ceil(widest)) + 2 * frameWidth();
}

bool MomentTextView::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
      // The height kept for the old font or style is dropped before QTextEdit handles the event.
      keptWidth_ = -1;
      updateGeometry();
      break;
    case QEvent::LayoutDirectionChange:
      applyDirection();
      break;
    default:
      break;
  }
  return QTextEdit::event(event);
}

// An ignored wheel event travels on to the parent widget; accepting it would stop the scrolling
// whenever the pointer is over a post.
void MomentTextView::wheelEvent(QWheelEvent* event) {
  // The whole text is shown: the wheel scrolls the feed.
  event->ignore();
}

}  // namespace pellumo::desktop
