#include "desktop/notes/note_document_layout.h"

#include <QBasicTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimerEvent>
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

class NoteDocumentLayout : public QTextDocumentLayout {
 public:
  explicit NoteDocumentLayout(QTextDocument* doc) : QTextDocumentLayout(doc) {}

  [[nodiscard]] int inPlaceEdits() const { return inPlaceEdits_; }
  [[nodiscard]] bool behind() const { return behindFrom_ >= 0; }

  void draw(QPainter* painter, const PaintContext& context) override;
  [[nodiscard]] int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;

 protected:
  void documentChanged(int from, int oldLength, int length) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  [[nodiscard]] bool layOutInPlace(int from, int oldLength, int length);
  void catchUp();
  [[nodiscard]] QTextBlock lastBlockFrom(qreal y) const;

  int blockCount_ = -1;
  // Qt's own notes (paragraph positions, widths) are behind from here on (-1: they are not);
  // positions after it moved on by at most typed_ and back by at most erased_ characters.
  int behindFrom_ = -1;
  int typed_ = 0;
  int erased_ = 0;
  int inPlaceEdits_ = 0;
  QBasicTimer catchUpTimer_;
};

void NoteDocumentLayout::documentChanged(int from, int oldLength, int length) {
  if (layOutInPlace(from, oldLength, length)) return;
  // Qt starts from the position it noted last before `from`: it must not be one that moved.
  if (behindFrom_ >= 0 && behindFrom_ < from) {
    const int extra = from - behindFrom_;
    from = behindFrom_;
    oldLength += extra;
    length += extra;
  }
  behindFrom_ = -1;
  typed_ = 0;
  erased_ = 0;
  catchUpTimer_.stop();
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
  std::vector<NoteLineShape> shapes;
  shapes.reserve(size_t(layout->lineCount()));
  for (int i = 0; i < layout->lineCount(); ++i) {
    const QTextLine line = layout->lineAt(i);
    // A line wider than its room was placed by Qt's fallback for long words.
    if (line.naturalTextWidth() > line.width()) return false;
    shapes.push_back({line.x(), line.y(), line.width(), line.height(), line.ascent(), line.descent(), line.leading()});
  }

  // As Qt does before it lays a paragraph out again.
  QTextBlock edited = block;
  edited.clearLayout();
  layout->setTextOption(layout->textOption());
  bool same = true;
  size_t made = 0;
  layout->beginLayout();
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    if (made == shapes.size()) {
      same = false;
      break;
    }
    const NoteLineShape& shape = shapes[made++];
    line.setLeadingIncluded(true);
    line.setLineWidth(shape.width);
    line.setPosition(QPointF(shape.x, shape.y));
    if (!keepsItsShape(line, shape)) {
      same = false;
      break;
    }
  }
  layout->endLayout();
  // Otherwise Qt lays the paragraph out again, and the ones below it.
  if (!same || made != shapes.size()) return false;

  // What Qt repaints for such an edit: the band between the neighbouring paragraphs.
  const QTextBlock above = block.previous();
  const QTextBlock below = block.next();
  const qreal top = above.isValid() ? blockBoundingRect(above).bottom() : 0;
  const qreal bottom = below.isValid() ? blockBoundingRect(below).top() : qreal(INT_MAX);
  behindFrom_ = behindFrom_ < 0 ? from : qMin(behindFrom_, from);
  typed_ = typed;
  erased_ = erased;
  ++inPlaceEdits_;
  catchUpTimer_.start(kNoteLayoutCatchUpMs, this);
  emit update(QRectF(0, top, qreal(INT_MAX), qMax<qreal>(0, bottom - top)));
  return true;
}

void NoteDocumentLayout::catchUp() {
  catchUpTimer_.stop();
  if (behindFrom_ < 0) return;
  const int from = qMax(0, qMin(behindFrom_, document()->characterCount() - 2));
  behindFrom_ = -1;
  typed_ = 0;
  erased_ = 0;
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
  // below it; since then those positions moved by up to typed_ characters on or erased_ back, so
  // drawing starts and stops that many characters further out (the painter's clip keeps the
  // picture). Where that passes an end of the note, Qt catches up first.
  if (!context.clip.isValid()) {
    catchUp();
    QTextDocumentLayout::draw(painter, context);
    return;
  }
  const QTextDocument* doc = document();
  PaintContext wider = context;
  if (erased_ > 0) {
    const QTextBlock first = lastBlockFrom(context.clip.top());
    const QTextBlock start = doc->findBlock(first.position() - erased_ - 1);
    wider.clip.setTop(start.isValid() ? qMin(context.clip.top(), blockBoundingRect(start).top() - 1) : -1);
  }
  if (typed_ > 0) {
    const QTextBlock last = lastBlockFrom(context.clip.bottom());
    const QTextBlock reach = doc->findBlock(last.position() + last.length() + typed_);
    if (!reach.isValid() || !reach.next().isValid()) {
      catchUp();
      QTextDocumentLayout::draw(painter, context);
      return;
    }
    wider.clip.setBottom(qMax(context.clip.bottom(), blockBoundingRect(reach).bottom() + 1));
  }
  QTextDocumentLayout::draw(painter, wider);
}

int NoteDocumentLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
  // Qt finds the paragraph under a point from the positions it noted.
  const_cast<NoteDocumentLayout*>(this)->catchUp();
  return QTextDocumentLayout::hitTest(point, accuracy);
}

}  // namespace

void installNoteDocumentLayout(QTextDocument* doc) {
  QAbstractTextDocumentLayout* qtLayout = doc->documentLayout();
  auto* layout = new NoteDocumentLayout(doc);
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
