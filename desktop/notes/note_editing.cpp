/*
 * Editing commands for a note's text document, all working through a QTextCursor or a position.
 * Queries report the heading, list, character style, object or to-do marker at a place; the style
 * and list commands rewrite the selected paragraphs one by one. The insert commands share one
 * path: open an edit block, get an empty paragraph, mark its block format with a kind, fill it,
 * then let a common last step add a plain paragraph and close the edit block. Paragraphs marked
 * with a kind are skipped by the list and paragraph style commands.
 */
#include "desktop/notes/note_editing.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>

#include <vector>

namespace pellumo::desktop {
namespace {

// Tests only that the kind is set, whatever its value, so dividers, time lines and objects all
// count.
bool hasKind(const QTextBlock& block) { return block.blockFormat().hasProperty(kBlockKindProperty); }

// A paragraph counts as soon as the selection reaches its start. With "ab" at 0 and "cd" at 3,
// selecting 0 to 3 gives both, though no character of "cd" is selected.
std::vector<QTextBlock> selectionBlocks(const QTextCursor& cursor) {
  QTextDocument* doc = cursor.document();
  std::vector<QTextBlock> blocks;
  QTextBlock block = doc->findBlock(cursor.selectionStart());
  const int end = cursor.selectionEnd();
  for (; block.isValid() && block.position() <= end; block = block.next()) {
    blocks.push_back(block);
    if (!cursor.hasSelection()) break;
  }
  return blocks;
}

void removeFromList(const QTextBlock& block) {
  if (QTextList* list = block.textList()) list->remove(block);
}

void setFormatAt(QTextDocument* doc, const QTextBlock& block, const QTextBlockFormat& format) {
  QTextCursor cursor(doc);
  cursor.setPosition(block.position());
  cursor.setBlockFormat(format);
}

// The block length counts the paragraph separator, so the text ends one position earlier: "abc" at
// 10 has length 4 and ends at 13. The block's own character format is set as well, since an empty
// paragraph has no characters to carry the style.
void mergeIntoBlock(QTextDocument* doc, const QTextBlock& block, const QTextCharFormat& format) {
  QTextCursor cursor(doc);
  const int start = block.position();
  const int end = block.position() + block.length() - 1;
  cursor.setPosition(start);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  if (end > start) cursor.mergeCharFormat(format);
  cursor.clearSelection();
  cursor.setBlockCharFormat(format);
}

}  // namespace

int currentHeadingLevel(const QTextCursor& cursor) {
  const int level = cursor.blockFormat().headingLevel();
  return level == 1 || level == 2 ? level : 0;
}

bool currentListKind(const QTextCursor& cursor, NoteListKind& kind) {
  const QTextList* list = cursor.currentList();
  if (!list) return false;
  kind = listKindOf(list);
  return true;
}

// Counts a heading of any level, so a level 3 heading is special here while currentHeadingLevel
// gives 0 for it.
bool isSpecialBlock(const QTextBlock& block) { return block.blockFormat().headingLevel() > 0 || hasKind(block); }

// With a mixed selection, the one character whose format the cursor reports decides for all of it.
bool isCharStyleOn(const QTextCursor& cursor, NoteCharStyle style) {
  const QTextCharFormat format = cursor.charFormat();
  switch (style) {
    case kNoteCharBold: return format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() >= 600;
    case kNoteCharItalic: return format.fontItalic();
    case kNoteCharUnderline: return format.fontUnderline();
  }
  return false;
}

// Writes to the output only on success; on false the caller's object is unchanged.
bool objectBlockAt(const QTextDocument* doc, int position, QJsonObject& block) {
  if (position < 0 || position >= doc->characterCount()) return false;
  const QTextBlock text = doc->findBlock(position);
  if (!text.isValid() || text.blockFormat().property(kBlockKindProperty).toString() != QLatin1String("object")) return false;
  const QJsonObject json = objectBlockJson(text);
  if (json.isEmpty()) return false;
  block = json;
  return true;
}

QTextBlock todoMarkerAt(const QTextDocument* doc, const QPointF& point) {
  QAbstractTextDocumentLayout* layout = doc->documentLayout();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    if (block.blockFormat().marker() == QTextBlockFormat::MarkerType::NoMarker) continue;
    const QTextLayout* textLayout = block.layout();
    if (!textLayout || textLayout->lineCount() < 1) continue;
    const QRectF bounds = layout->blockBoundingRect(block);
    const QTextLine line = textLayout->lineAt(0);
    const QRectF natural = line.naturalTextRect();
    const qreal top = bounds.top() + line.y();
    if (point.y() < top || point.y() > top + natural.height()) continue;
    const qreal size = line.height() + 6;
    const qreal left = bounds.left() + natural.left();
    const bool rtl = block.textDirection() == Qt::RightToLeft;
    if (!rtl && point.x() >= left - size && point.x() <= left) return block;
    const qreal right = left + natural.width();
    if (rtl && point.x() >= right && point.x() <= right + size) return block;
  }
  return QTextBlock();
}

void toggleList(QTextCursor& cursor, NoteListKind kind) {
  QTextDocument* doc = cursor.document();
  cursor.beginEditBlock();
  const QTextList* current = cursor.currentList();
  // Decided once, from the cursor's own list, so a mixed selection goes the same way throughout.
  const bool off = current && listKindOf(current) == kind;
  QTextList* made = nullptr;
  for (const QTextBlock& block : selectionBlocks(cursor)) {
    if (hasKind(block)) continue;
    removeFromList(block);
    // Read after the removal, because QTextList::remove adds the list's indent to the paragraph;
    // the reset to 0 undoes that.
    QTextBlockFormat format = block.blockFormat();
    format.setIndent(0);
    format.setHeadingLevel(0);
    format.setMarker(!off && kind == kNoteListTodo ? QTextBlockFormat::MarkerType::Unchecked
                                                   : QTextBlockFormat::MarkerType::NoMarker);
    format.clearProperty(QTextFormat::ObjectIndex);
    setFormatAt(doc, block, format);
    if (off) continue;
    // One list serves the whole selection, even across a skipped divider: numbered paragraphs on
    // either side of it become 1 and 2.
    if (made) {
      made->add(block);
    } else {
      QTextCursor at(doc);
      at.setPosition(block.position());
      made = at.createList(noteListFormat(kind));
    }
  }
  cursor.endEditBlock();
}

void setBlockStyle(QTextCursor& cursor, NoteBlockStyle style, const NoteDocStyle& docStyle) {
  QTextDocument* doc = cursor.document();
  cursor.beginEditBlock();
  for (const QTextBlock& block : selectionBlocks(cursor)) {
    if (hasKind(block)) continue;
    QTextBlockFormat format = block.blockFormat();
    QTextCharFormat chars;
    if (style == kNoteStyleH1 || style == kNoteStyleH2) {
      removeFromList(block);
      // Leaving the list changed the block format, so the copy taken above is stale and would
      // bring the old indent and list membership back.
      format = block.blockFormat();
      format.clearProperty(QTextFormat::ObjectIndex);
      format.setHeadingLevel(style == kNoteStyleH1 ? 1 : 2);
      format.setMarker(QTextBlockFormat::MarkerType::NoMarker);
      format.setIndent(0);
      chars = headingCharFormat(style == kNoteStyleH1 ? 1 : 2, docStyle);
    } else {
      // Only the heading level goes; a list item stays in its list with its marker and indent.
      format.setHeadingLevel(0);
      chars = bodyCharFormat(docStyle);
    }
    setFormatAt(doc, block, format);
    mergeIntoBlock(doc, block, chars);
  }
  cursor.endEditBlock();
}

void toggleCharStyle(QTextCursor& cursor, NoteCharStyle style) {
  const bool on = isCharStyleOn(cursor, style);
  QTextCharFormat format;
  switch (style) {
    // A merge can overwrite a property but not remove it, so switching off writes an explicit
    // normal value.
    case kNoteCharBold: format.setFontWeight(on ? 400 : 700); break;
    case kNoteCharItalic: format.setFontItalic(!on); break;
    case kNoteCharUnderline:
      format.setUnderlineStyle(on ? QTextCharFormat::NoUnderline : QTextCharFormat::SingleUnderline);
      break;
  }
  cursor.mergeCharFormat(format);
}

// Moving to the paragraph's end first drops the selection without deleting it and keeps text after
// the cursor from being split off. An empty paragraph is reused unless it has a kind, as a divider
// is empty too.
void prepareEmptyBlock(QTextCursor& cursor) {
  cursor.movePosition(QTextCursor::EndOfBlock);
  const QTextBlock block = cursor.block();
  if (!block.text().isEmpty() || hasKind(block)) cursor.insertBlock(plainBlockFormat());
  removeFromList(cursor.block());
  // Must follow the list removal, which writes an indent into the block format.
  cursor.setBlockFormat(plainBlockFormat());
}

namespace {

// Closes the edit block that the calling insert command opened, so each insertion is one undo
// step. The new paragraph gets plain formats, so typing goes on outside the special one and
// without its muted colour.
void finishInsert(QTextCursor& cursor, const NoteDocStyle& docStyle) {
  cursor.movePosition(QTextCursor::EndOfBlock);
  cursor.insertBlock(plainBlockFormat(), bodyCharFormat(docStyle));
  cursor.endEditBlock();
}

}  // namespace

void insertDivider(QTextCursor& cursor, const NoteDocStyle& docStyle) {
  cursor.beginEditBlock();
  prepareEmptyBlock(cursor);
  QTextBlockFormat format = plainBlockFormat();
  format.setProperty(kBlockKindProperty, QStringLiteral("divider"));
  format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
  cursor.setBlockFormat(format);
  finishInsert(cursor, docStyle);
}

void insertTimeBlock(QTextCursor& cursor, qint64 timeMs, const QString& label, const NoteDocStyle& docStyle) {
  cursor.beginEditBlock();
  prepareEmptyBlock(cursor);
  QTextBlockFormat format = plainBlockFormat();
  format.setProperty(kBlockKindProperty, QStringLiteral("time"));
  // Time and label are kept in the block format, apart from the visible text, so they do not
  // depend on parsing it.
  format.setProperty(kTimeMsProperty, timeMs);
  format.setProperty(kTimeLabelProperty, label);
  cursor.setBlockFormat(format);
  QTextCharFormat chars = bodyCharFormat(docStyle);
  chars.setForeground(QBrush(docStyle.mutedColor));
  cursor.insertText(label, chars);
  finishInsert(cursor, docStyle);
}

void insertObjectBlock(QTextCursor& cursor, const QJsonObject& block, const NoteObjectRenderer& renderer, int width,
                       const NoteDocStyle& docStyle) {
  cursor.beginEditBlock();
  prepareEmptyBlock(cursor);
  QTextBlockFormat format = plainBlockFormat();
  format.setProperty(kBlockKindProperty, QStringLiteral("object"));
  const QJsonValue id = block.value(QStringLiteral("id"));
  // A missing or non-string id is stored as an empty string.
  format.setProperty(kBlockIdProperty, id.isString() ? id.toString() : QString());
  cursor.setBlockFormat(format);
  cursor.insertImage(objectImageFormat(cursor.document(), block, renderer, width));
  finishInsert(cursor, docStyle);
}

}  // namespace pellumo::desktop
