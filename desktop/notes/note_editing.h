// Editing commands of the note document: lists, block and character styles, dividers, time stamps
// and object cards, and the state the editor's tools show. Each command is one undo step and keeps
// the document readable by documentToBlocks.
#pragma once

#include <QJsonObject>
#include <QPointF>

#include "desktop/notes/note_document.h"

class QTextBlock;
class QTextCursor;
class QTextDocument;

namespace pellumo::desktop {

enum NoteBlockStyle { kNoteStyleBody = 0, kNoteStyleH1 = 1, kNoteStyleH2 = 2 };
enum NoteCharStyle { kNoteCharBold = 0, kNoteCharItalic = 1, kNoteCharUnderline = 2 };

[[nodiscard]] int currentHeadingLevel(const QTextCursor& cursor);
[[nodiscard]] bool currentListKind(const QTextCursor& cursor, NoteListKind& kind);
// A heading, or an object, time or divider block.
[[nodiscard]] bool isSpecialBlock(const QTextBlock& block);
[[nodiscard]] bool isCharStyleOn(const QTextCursor& cursor, NoteCharStyle style);
[[nodiscard]] bool objectBlockAt(const QTextDocument* doc, int position, QJsonObject& block);
// The checklist item whose box contains the point (document coordinates); invalid when none.
[[nodiscard]] QTextBlock todoMarkerAt(const QTextDocument* doc, const QPointF& point);

void toggleList(QTextCursor& cursor, NoteListKind kind);
void setBlockStyle(QTextCursor& cursor, NoteBlockStyle style, const NoteDocStyle& docStyle);
void toggleCharStyle(QTextCursor& cursor, NoteCharStyle style);
void insertDivider(QTextCursor& cursor, const NoteDocStyle& docStyle);
void insertTimeBlock(QTextCursor& cursor, qint64 timeMs, const QString& label, const NoteDocStyle& docStyle);
void insertObjectBlock(QTextCursor& cursor, const QJsonObject& block, const NoteObjectRenderer& renderer, int width,
                       const NoteDocStyle& docStyle);
void prepareEmptyBlock(QTextCursor& cursor);

}  // namespace pellumo::desktop
