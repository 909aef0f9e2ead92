#include "desktop/notes/note_document_layout.h"

#include <QBasicTimer>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimerEvent>
#include <QWidget>
#include <QtMath>
#include <QtGui/private/qtextdocumentlayout_p.h>

#include <climits>
#include <vector>

namespace pellumo::desktop {
namespace {

// Qt's layout catches up this long after the last edit laid out in place.
constexpr int kNoteLayoutCatchUpMs = 400;
// Drawing reaches as many characters beyond the drawn area as were typed or erased in place (see
// draw); past this many, Qt's layout catches up at once.
constexpr int kNoteLayoutMostChanged = 256;
// Paragraphs below an edit that gains or loses lines move in place by at most this many pixels in
// all; Qt's own notes of the note's height lag behind meanwhile, so the note's end must lie at
// least a text area's height plus this far below the edit (out of sight, past the scroll range).
constexpr qreal kNoteLayoutMostShift = 512;

struct NoteLineShape {
  qreal x = 0;
  qreal y = 0;
  qreal width = 0;
  qreal height = 0;
  qreal ascent = 0;
  qreal descent = 0;
  qreal leading = 0;
};

// Qt places a line from its block's format, its paragraph's direction, the frame's width and the
// heights of the lines above it: a line that measures as before goes where it was.
bool keepsItsShape(const QTextLine& line, const NoteLineShape& shape) {
  return line.height() == shape.height && line.ascent() == shape.ascent && line.descent() == shape.descent &&
         line.leading() == shape.leading && line.naturalTextWidth() <= shape.width;
}

NoteLineShape shapeOf(const QTextLine& line) {
  return {line.x(), line.y(), line.width(), line.height(), line.ascent(), line.descent(), line.leading()};
}

// How far Qt moves down from a line to the next one in a paragraph of `format` (single or
// proportional line height), in its own 1/64 pixel steps.
qreal lineStep(const QTextBlockFormat& format, const NoteLineShape& line) {
  return qRound(format.lineHeight(qCeil(line.ascent + line.descent + line.leading), 1.0) * 64) / 64.0;
}

class NoteDocumentLayout : public QTextDocumentLayout {
 public:
  NoteDocumentLayout(QTextDocument* doc, const QWidget* viewport) : QTextDocumentLayout(doc), viewport_(viewport) {}

  [[nodiscard]] int inPlaceEdits() const { return inPlaceEdits_; }
  [[nodiscard]] bool behind() const { return behindFrom_ >= 0; }

  void draw(QPainter* painter, const PaintContext& context) override;
  [[nodiscard]] int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
  [[nodiscard]] QSizeF documentSize() const override;
  [[nodiscard]] QRectF frameBoundingRect(QTextFrame* frame) const override;

 protected:
  void documentChanged(int from, int oldLength, int length) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  [[nodiscard]] bool layOutInPlace(int from, int oldLength, int length);
  [[nodiscard]] bool mayMoveTextBelow(const QTextBlock& block, qreal shift) const;
  void moveTextBelow(const QTextBlock& block, qreal shift);
  void forgetBehind();
  void catchUp();
  [[nodiscard]] QTextBlock lastBlockFrom(qreal y) const;

  int blockCount_ = -1;
  // Qt's own notes (paragraph positions, widths) are behind from here on (-1: they are not);
  // positions after it moved on by at most typed_ and back by at most erased_ characters.
  int behindFrom_ = -1;
  int typed_ = 0;
  int erased_ = 0;
  // The paragraphs after behindFrom_ moved down by at most shiftedDown_ and up by at most
  // shiftedUp_ pixels from where Qt noted them.
  qreal shiftedDown_ = 0;
  qreal shiftedUp_ = 0;
  int inPlaceEdits_ = 0;
  QBasicTimer catchUpTimer_;
  QPointer<const QWidget> viewport_;
};

void NoteDocumentLayout::forgetBehind() {
  behindFrom_ = -1;
  typed_ = 0;
  erased_ = 0;
  shiftedDown_ = 0;
  shiftedUp_ = 0;
  catchUpTimer_.stop();
}

void NoteDocumentLayout::documentChanged(int from, int oldLength, int length) {
  if (layOutInPlace(from, oldLength, length)) return;
  // Qt starts from the position it noted last before `from`: it must not be one that moved.
  if (behindFrom_ >= 0 && behindFrom_ < from) {
    const int extra = from - behindFrom_;
    from = behindFrom_;
    oldLength += extra;
    length += extra;
  }
  forgetBehind();
  QTextDocumentLayout::documentChanged(from, oldLength, length);
  blockCount_ = document()->blockCount();
}

bool NoteDocumentLayout::layOutInPlace(int from, int oldLength, int length) {
  QTextDocument* doc = document();
  // Paragraphs added or removed, a layout Qt has not finished, frames (tables, floats) and pages
  // are Qt's to lay out.
  if (blockCount_ != doc->blockCount() || layoutStatus() != 100) return false;
  if (!doc->rootFrame()->childFrames().isEmpty()) return false;
  if (doc->pageSize().width() <= 0 || doc->pageSize().height() >= 0) return false;
  const int typed = typed_ + qMax(0, length - oldLength);
  const int erased = erased_ + qMax(0, oldLength - length);
  if (typed + erased > kNoteLayoutMostChanged) return false;
  // The edit stays inside one paragraph and leaves its end (and so its block format) alone.
  const QTextBlock block = doc->findBlock(from);
  if (!block.isValid() || !block.isVisible() || from + length >= block.position() + block.length()) return false;
  // Drawing the last paragraph has Qt catch up at once (see draw): Qt lays it out once instead.
  if (!block.next().isValid()) return false;
  QTextLayout* layout = block.layout();
  if (!layout || layout->lineCount() == 0 || layout->textOption().textDirection() != block.textDirection())
    return false;
  const QTextBlockFormat format = block.blockFormat();
  const int heightType = format.lineHeightType();
  if (heightType != QTextBlockFormat::SingleHeight && heightType != QTextBlockFormat::ProportionalHeight) return false;
  std::vector<NoteLineShape> shapes;
  shapes.reserve(size_t(layout->lineCount()));
  for (int i = 0; i < layout->lineCount(); ++i) {
    const QTextLine line = layout->lineAt(i);
    // A line wider than its room was placed by Qt's fallback for long words.
    if (line.naturalTextWidth() > line.width()) return false;
    shapes.push_back(shapeOf(line));
    // Lines Qt placed otherwise than one step apart (floats, pages) stay Qt's to place.
    if (i > 0 && shapes[size_t(i)].y != shapes[size_t(i) - 1].y + lineStep(format, shapes[size_t(i) - 1])) return false;
  }
  // A line added below the first takes the room of the lines after the first (the first may be
  // indented).
  const bool roomKnown = shapes.size() > 1 || format.textIndent() == 0;
  const NoteLineShape room = shapes.size() > 1 ? shapes[1] : shapes[0];

  // As Qt does before it lays a paragraph out again.
  QTextBlock edited = block;
  edited.clearLayout();
  layout->setTextOption(layout->textOption());
  bool same = true;
  size_t made = 0;
  NoteLineShape last;
  layout->beginLayout();
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLeadingIncluded(true);
    if (made < shapes.size()) {
      const NoteLineShape& shape = shapes[made];
      line.setLineWidth(shape.width);
      line.setPosition(QPointF(shape.x, shape.y));
      same = keepsItsShape(line, shape);
    } else {
      line.setLineWidth(room.width);
      line.setPosition(QPointF(room.x, last.y + lineStep(format, last)));
      same = roomKnown && line.naturalTextWidth() <= room.width;
    }
    if (!same) break;
    last = shapeOf(line);
    ++made;
  }
  layout->endLayout();
  // Otherwise Qt lays the paragraph out again, and the ones below it.
  if (!same || made == 0) return false;
  const NoteLineShape& oldLast = shapes.back();
  const qreal shift = made == shapes.size() ? 0 : (last.y + lineStep(format, last)) - (oldLast.y + lineStep(format, oldLast));
  if (shift != 0 && !mayMoveTextBelow(block, shift)) return false;

  // What Qt repaints for such an edit: the band between the neighbouring paragraphs, or all below
  // when they move.
  const QTextBlock above = block.previous();
  const QTextBlock below = block.next();
  const qreal top = above.isValid() ? blockBoundingRect(above).bottom() : 0;
  const qreal bottom = below.isValid() ? blockBoundingRect(below).top() : qreal(INT_MAX);
  if (shift != 0) moveTextBelow(block, shift);
  behindFrom_ = behindFrom_ < 0 ? from : qMin(behindFrom_, from);
  typed_ = typed;
  erased_ = erased;
  ++inPlaceEdits_;
  catchUpTimer_.start(kNoteLayoutCatchUpMs, this);
  emit update(QRectF(0, top, qreal(INT_MAX), shift != 0 ? qreal(INT_MAX) : qMax<qreal>(0, bottom - top)));
  return true;
}

// The note's end, as Qt noted it, stays out of sight: the text below the paragraph is taller than
// the text area by a margin the moves so far leave.
bool NoteDocumentLayout::mayMoveTextBelow(const QTextBlock& block, qreal shift) const {
  if (!viewport_) return false;
  const qreal moved = shiftedDown_ + shiftedUp_ + qAbs(shift);
  if (moved > kNoteLayoutMostShift) return false;
  const qreal below = QTextDocumentLayout::dynamicDocumentSize().height() - blockBoundingRect(block).bottom();
  return below - moved >= viewport_->height() + kNoteLayoutMostShift;
}

void NoteDocumentLayout::moveTextBelow(const QTextBlock& block, qreal shift) {
  for (QTextBlock next = block.next(); next.isValid(); next = next.next()) {
    QTextLayout* layout = next.layout();
    layout->setPosition(layout->position() + QPointF(0, shift));
  }
  if (shift > 0)
    shiftedDown_ += shift;
  else
    shiftedUp_ -= shift;
}

void NoteDocumentLayout::catchUp() {
  if (behindFrom_ < 0) return;
  const int from = qMax(0, qMin(behindFrom_, document()->characterCount() - 2));
  forgetBehind();
  QTextDocumentLayout::documentChanged(from, 1, 1);
  blockCount_ = document()->blockCount();
}

void NoteDocumentLayout::timerEvent(QTimerEvent* event) {
  if (event->timerId() != catchUpTimer_.timerId()) {
    QTextDocumentLayout::timerEvent(event);
    return;
  }
  catchUp();
}

QTextBlock NoteDocumentLayout::lastBlockFrom(qreal y) const {
  const QTextDocument* doc = document();
  int low = 0;
  int high = doc->blockCount() - 1;
  while (low < high) {
    const int middle = (low + high + 1) / 2;
    if (blockBoundingRect(doc->findBlockByNumber(middle)).top() <= y)
      low = middle;
    else
      high = middle - 1;
  }
  return doc->findBlockByNumber(low);
}

void NoteDocumentLayout::draw(QPainter* painter, const PaintContext& context) {
  if (behindFrom_ < 0) {
    QTextDocumentLayout::draw(painter, context);
    return;
  }
  // Qt draws from the paragraph position it noted last above the area down to the first it noted
  // below it; since then those positions moved by up to typed_ characters on or erased_ back, and
  // their paragraphs by up to shiftedDown_ or shiftedUp_ pixels, so drawing starts and stops that
  // much further out (the painter's clip keeps the picture). Where that passes an end of the note,
  // Qt catches up first.
  const bool moved = shiftedDown_ > 0 || shiftedUp_ > 0;
  if (!context.clip.isValid() ||
      (moved && context.clip.bottom() + kNoteLayoutMostShift >= QTextDocumentLayout::dynamicDocumentSize().height())) {
    catchUp();
    QTextDocumentLayout::draw(painter, context);
    return;
  }
  const QTextDocument* doc = document();
  qreal top = context.clip.top();
  if (erased_ > 0) {
    const QTextBlock first = lastBlockFrom(top);
    const QTextBlock start = doc->findBlock(first.position() - erased_ - 1);
    top = start.isValid() ? qMin(top, blockBoundingRect(start).top() - 1) : -1;
  }
  qreal bottom = context.clip.bottom();
  if (typed_ > 0) {
    const QTextBlock last = lastBlockFrom(bottom);
    const QTextBlock reach = doc->findBlock(last.position() + last.length() + typed_);
    if (!reach.isValid() || !reach.next().isValid()) {
      catchUp();
      QTextDocumentLayout::draw(painter, context);
      return;
    }
    bottom = qMax(bottom, blockBoundingRect(reach).bottom() + 1);
  }
  PaintContext wider = context;
  wider.clip.setTop(top - shiftedDown_);
  wider.clip.setBottom(bottom + shiftedUp_);
  QTextDocumentLayout::draw(painter, wider);
}

int NoteDocumentLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
  // Qt finds the paragraph under a point from the positions it noted.
  const_cast<NoteDocumentLayout*>(this)->catchUp();
  return QTextDocumentLayout::hitTest(point, accuracy);
}

QSizeF NoteDocumentLayout::documentSize() const {
  return QTextDocumentLayout::documentSize() + QSizeF(0, shiftedDown_ - shiftedUp_);
}

QRectF NoteDocumentLayout::frameBoundingRect(QTextFrame* frame) const {
  QRectF rect = QTextDocumentLayout::frameBoundingRect(frame);
  if (frame == document()->rootFrame()) rect.setHeight(rect.height() + shiftedDown_ - shiftedUp_);
  return rect;
}

}  // namespace

void installNoteDocumentLayout(QTextDocument* doc, const QWidget* viewport) {
  QAbstractTextDocumentLayout* qtLayout = doc->documentLayout();
  auto* layout = new NoteDocumentLayout(doc, viewport);
  layout->setPaintDevice(qtLayout->paintDevice());
  if (const auto* stock = qobject_cast<const QTextDocumentLayout*>(qtLayout)) layout->setCursorWidth(stock->cursorWidth());
  doc->setDocumentLayout(layout);
}

int noteLayoutInPlaceEdits(const QTextDocument* doc) {
  const auto* layout = dynamic_cast<const NoteDocumentLayout*>(doc->documentLayout());
  return layout ? layout->inPlaceEdits() : -1;
}

bool noteLayoutBehind(const QTextDocument* doc) {
  const auto* layout = dynamic_cast<const NoteDocumentLayout*>(doc->documentLayout());
  return layout && layout->behind();
}

}  // namespace pellumo::desktop
