// The layout of a note's text. Qt's own document layout moves every paragraph below an edit; in a
// long note that is most of a keystroke's cost. The note layout lays a keystroke out in place when
// its paragraph keeps the lines it had (as tall, as wide), which leaves every other paragraph where
// it is or, when the paragraph gained or lost lines, moves them without laying them out again; Qt's
// own bookkeeping (paragraph positions it notes for drawing, the note's height, widths) catches up
// once typing pauses. Anything else is laid out by Qt as before.
#pragma once

class QTextDocument;
class QWidget;

namespace pellumo::desktop {

// Puts the note layout in place of the document's Qt layout, keeping its paint device and cursor
// width. For a text area that wraps at its width (the note editor's); `viewport` shows the note
// (without it, paragraphs below an edit are left to Qt to move).
void installNoteDocumentLayout(QTextDocument* doc, const QWidget* viewport);

// Edits the note layout of `doc` laid out in place so far; -1 when `doc` has another layout.
[[nodiscard]] int noteLayoutInPlaceEdits(const QTextDocument* doc);
// Whether Qt's own bookkeeping in the note layout of `doc` still waits to catch up.
[[nodiscard]] bool noteLayoutBehind(const QTextDocument* doc);

}  // namespace pellumo::desktop
