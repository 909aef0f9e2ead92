/*
 * Converts a note between its JSON block list and an editable QTextDocument, and keeps the
 * document's styling in line with its content. Loading gives each JSON block one text block and
 * stores what plain text cannot show (the id, the kind, a time value, a card's JSON) in format
 * properties; saving reads those properties back, so an edit that drops them changes what is
 * saved. The polish functions can run after an edit: they restyle to-do items and set block
 * directions, writing only where something differs and joining the user's last undo step. Card
 * pictures are document resources that can be redrawn without editing the text.
 */
#include "desktop/notes/note_document.h"

#include <QDateTime>
#include <QImage>
#include <QJsonDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <QUrl>

#include "desktop/host/json_values.h"
#include "desktop/notes/note_block_names.h"
#include "desktop/notes/note_blocks.h"
#include "desktop/ui/reading_direction.h"

namespace pellumo::desktop {
namespace {

// Values of kBlockKindProperty for blocks that are more than text. They live only in the
// document's formats, and documentToBlocks tests them before it looks at lists and headings.
const QString kKindObject = QStringLiteral("object");
const QString kKindTime = QStringLiteral("time");
const QString kKindDivider = QStringLiteral("divider");
// Qt keeps this character in the text where an inline image stands, so it must be stripped before
// text is saved or tested for being empty.
constexpr QChar kObjectChar(0xFFFC);
constexpr QChar kLineSeparator(0x2028);

// Plain text only: a line break stays inside its paragraph instead of splitting the block.
QString textForDocument(QString text) {
  // The pair goes first: "a\r\nb" becomes one separator, while replacing the single characters
  // first would make two.
  text.replace(QStringLiteral("\r\n"), QString(kLineSeparator));
  text.replace(QLatin1Char('\r'), kLineSeparator);
  text.replace(QLatin1Char('\n'), kLineSeparator);
  text.replace(QChar(QChar::ParagraphSeparator), kLineSeparator);
  return text;
}

// The way back from textForDocument. Line breaks come out as "\n" whatever they were before, and
// image placeholders vanish, so a block holding only a card yields an empty string.
QString textFromDocument(QString text) {
  text.remove(kObjectChar);
  text.replace(kLineSeparator, QLatin1Char('\n'));
  return text;
}

// Builds on the body format, so size and weight are set explicitly; italic and underline are
// written even when false.
QTextCharFormat runFormat(const QJsonObject& run, const NoteDocStyle& style) {
  QTextCharFormat format = bodyCharFormat(style);
  if (run.value(QStringLiteral("bold")).toBool()) format.setFontWeight(700);
  format.setFontItalic(run.value(QStringLiteral("italic")).toBool());
  format.setUnderlineStyle(run.value(QStringLiteral("underline")).toBool() ? QTextCharFormat::SingleUnderline
                                                                            : QTextCharFormat::NoUnderline);
  return format;
}

QTextCharFormat mutedFormat(const NoteDocStyle& style) {
  QTextCharFormat format = bodyCharFormat(style);
  format.setForeground(QBrush(style.mutedColor));
  return format;
}

// An edit that joins the user's last undo step, opened at the first change only.
class JoinedEdit {
 public:
  explicit JoinedEdit(QTextDocument* doc) : cursor_(doc) {}
  // Closes the edit block only if cursor() opened one, as begin and end must pair up. Restyling
  // shows as finished only once this object goes out of scope.
  ~JoinedEdit() {
    if (open_) cursor_.endEditBlock();
  }
  // Every change must go through here. A pass that finds nothing to change never calls it and
  // leaves the undo history alone; otherwise one undo takes back the user's edit and the restyling
  // together.
  QTextCursor& cursor() {
    if (!open_) {
      cursor_.joinPreviousEditBlock();
      open_ = true;
    }
    return cursor_;
  }

 private:
  QTextCursor cursor_;
  bool open_ = false;
};

// The look needs both the strike-out and the muted colour. The property test comes first because
// foreground() returns a default brush when none is set, and its black could equal a black muted
// colour.
bool hasCheckedLook(const QTextCharFormat& format, const QColor& muted) {
  return format.fontStrikeOut() && format.hasProperty(QTextFormat::ForegroundBrush) &&
         format.foreground().color() == muted;
}

// Brings one to-do item in line with its marker: first settles the marker, then strikes out and
// mutes the text, or undoes that. Blocks outside a to-do list are left alone.
void syncTodoBlock(const QTextBlock& block, const NoteDocStyle& style, JoinedEdit& edit) {
  const QTextList* list = block.textList();
  if (!list || listKindOf(list) != kNoteListTodo) return;
  QTextBlockFormat format = block.blockFormat();
  QTextBlockFormat::MarkerType marker = format.marker();
  const bool emptyText = textFromDocument(block.text()).isEmpty();
  // A block that just joined the list has no marker yet, and one split off the end of a checked
  // item inherits its tick with no text. Both start unchecked.
  if (marker == QTextBlockFormat::MarkerType::NoMarker || (marker == QTextBlockFormat::MarkerType::Checked && emptyText)) {
    format.setMarker(QTextBlockFormat::MarkerType::Unchecked);
    QTextCursor& cursor = edit.cursor();
    cursor.setPosition(block.position());
    // setBlockFormat replaces the whole format, list membership included, so it is given an edited
    // copy of the block's own format, which keeps the id and the list.
    cursor.setBlockFormat(format);
    marker = QTextBlockFormat::MarkerType::Unchecked;
  }
  const bool checked = marker == QTextBlockFormat::MarkerType::Checked;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (!fragment.isValid()) continue;
    const QTextCharFormat current = fragment.charFormat();
    const bool looks = hasCheckedLook(current, style.mutedColor);
    // Fragments that already look right are skipped, which keeps a settled document free of new
    // edits.
    if (looks == checked) continue;
    QTextCharFormat next = current;
    if (checked) {
      next.setFontStrikeOut(true);
      next.setForeground(QBrush(style.mutedColor));
    } else {
      next.setFontStrikeOut(false);
      next.clearForeground();
    }
    QTextCursor& cursor = edit.cursor();
    cursor.setPosition(fragment.position());
    cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
    cursor.setCharFormat(next);
  }
}

// Sets the block's direction from its own text, with `fallback` handed on for text that does not
// decide it. A format without the property counts as left to right, so ordinary left-to-right
// blocks are not rewritten.
void directBlock(const QTextBlock& block, Qt::LayoutDirection fallback, JoinedEdit& edit) {
  const Qt::LayoutDirection wanted = ownDirection(block.text(), fallback);
  const QTextBlockFormat format = block.blockFormat();
  const Qt::LayoutDirection current =
      format.hasProperty(QTextFormat::LayoutDirection) ? format.layoutDirection() : Qt::LeftToRight;
  if (current == wanted) return;
  QTextBlockFormat next = format;
  next.setLayoutDirection(wanted);
  QTextCursor& cursor = edit.cursor();
  cursor.setPosition(block.position());
  cursor.setBlockFormat(next);
}

// Visits the blocks from the one containing `from` up to and including one that starts at `to`; a
// negative `to` means the end. With blocks at 0, 10 and 20, the range 12 to 20 visits those at 10
// and 20. A `from` past the end falls back to the whole document from its start.
template <typename Fn>
void forBlocks(QTextDocument* doc, int from, int to, Fn&& fn) {
  QTextBlock block = from <= 0 ? doc->begin() : doc->findBlock(from);
  if (!block.isValid()) block = doc->begin();
  for (; block.isValid(); block = block.next()) {
    if (to >= 0 && block.position() > to) break;
    fn(block);
  }
}

// Empty for paragraphs, headings and list items, which carry no kind.
QString blockKind(const QTextBlockFormat& format) { return format.property(kBlockKindProperty).toString(); }

}  // namespace

QTextBlockFormat plainBlockFormat() {
  QTextBlockFormat format;
  format.setHeadingLevel(0);
  format.setBottomMargin(4.0);
  return format;
}

QTextCharFormat bodyCharFormat(const NoteDocStyle& style) {
  QTextCharFormat format;
  format.setProperty(QTextFormat::FontPixelSize, style.bodyPx);
  format.setFontWeight(400);
  return format;
}

QTextCharFormat headingCharFormat(int level, const NoteDocStyle& style) {
  QTextCharFormat format;
  format.setProperty(QTextFormat::FontPixelSize, level == 1 ? style.h1Px : style.h2Px);
  format.setFontWeight(700);
  return format;
}

QTextListFormat noteListFormat(NoteListKind kind) {
  QTextListFormat format;
  format.setIndent(1);
  format.setStyle(kind == kNoteListOrdered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
  // Bullet and to-do lists share the disc style, so this property is what tells them apart.
  format.setProperty(kTodoListProperty, kind == kNoteListTodo);
  return format;
}

// The to-do property is tested before the style, since a to-do list would otherwise read as a
// bullet list. No list at all also gives bullet, so callers that care check for null first.
NoteListKind listKindOf(const QTextList* list) {
  if (!list) return kNoteListBullet;
  const QTextListFormat format = list->format();
  if (format.boolProperty(kTodoListProperty)) return kNoteListTodo;
  return format.style() == QTextListFormat::ListDecimal ? kNoteListOrdered : kNoteListBullet;
}

void insertRuns(QTextCursor& cursor, const QJsonArray& runs, const NoteDocStyle& style) {
  for (const QJsonValue& value : runs) {
    const QJsonObject run = value.toObject();
    const QString text = textForDocument(run.value(QStringLiteral("text")).toString());
    if (!text.isEmpty()) cursor.insertText(text, runFormat(run, style));
  }
}

// Registers the rendered card as an image resource and returns the format that shows it. The
// block's whole JSON travels in the format, and saving and redrawing both read it from there, so
// it must stay on the image.
QTextImageFormat objectImageFormat(QTextDocument* doc, const QJsonObject& block, const NoteObjectRenderer& renderer,
                                   int width) {
  static int counter = 0;
  const QImage image = renderer ? renderer(block, width) : QImage();
  // A new name per call gives two cards with equal JSON separate pictures, so replacing one leaves
  // the other.
  const QString name = QStringLiteral("pellumo-note-object:%1").arg(++counter);
  doc->addResource(QTextDocument::ImageResource, QUrl(name), image);
  QTextImageFormat format;
  format.setName(name);
  format.setProperty(kObjectJsonProperty, QString::fromUtf8(QJsonDocument(block).toJson(QJsonDocument::Compact)));
  return format;
}

// Replaces the whole content, undo history included. Blocks are written in order at a single
// cursor inside one edit block.
void blocksToDocument(QTextDocument* doc, const QJsonArray& blocks, const NoteDocStyle& style,
                      const NoteObjectRenderer& renderer, int width) {
  doc->clear();
  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  cursor.setBlockFormat(plainBlockFormat());
  cursor.setBlockCharFormat(bodyCharFormat(style));
  QTextList* list = nullptr;
  int listKind = -1;
  bool first = true;
  for (const QJsonValue& value : blocks) {
    const QJsonObject block = value.toObject();
    // A cleared document already holds one empty block, which the first note block fills;
    // inserting there too would leave a blank line on top. The plain format also keeps a new block
    // out of the list before it.
    if (!first) cursor.insertBlock(plainBlockFormat(), bodyCharFormat(style));
    first = false;
    const QString type = block.value(QStringLiteral("type")).toString();
    QTextBlockFormat format = plainBlockFormat();
    format.setProperty(kBlockIdProperty, jsonIdExact(block.value(QStringLiteral("id"))));
    int kind = -1;
    if (type == kNoteBlockOrdered) kind = kNoteListOrdered;
    if (type == kNoteBlockBullet) kind = kNoteListBullet;
    if (type == kNoteBlockTodo) kind = kNoteListTodo;
    if (kind >= 0) {
      if (kind == kNoteListTodo)
        format.setMarker(block.value(QStringLiteral("checked")).toBool() ? QTextBlockFormat::MarkerType::Checked
                                                                         : QTextBlockFormat::MarkerType::Unchecked);
      // Must come before the block joins a list, since setting a block format afterwards would
      // take it out again.
      cursor.setBlockFormat(format);
      // Neighbours of the same kind share one list, so numbering runs on. Ordered, ordered,
      // paragraph, ordered shows 1, 2, the paragraph, then 1 again.
      if (list && listKind == kind) {
        list->add(cursor.block());
      } else {
        list = cursor.createList(noteListFormat(static_cast<NoteListKind>(kind)));
        listKind = kind;
      }
      if (kind == kNoteListTodo)
        cursor.insertText(textForDocument(block.value(QStringLiteral("text")).toString()), bodyCharFormat(style));
      else
        insertRuns(cursor, block.value(QStringLiteral("runs")).toArray(), style);
      continue;
    }
    list = nullptr;
    listKind = -1;
    if (type == kNoteBlockHeading) {
      // Only two levels exist here: 1 stays 1, and a missing level or a 3 becomes 2.
      const int level = block.value(QStringLiteral("level")).toInt(0) == 1 ? 1 : 2;
      format.setHeadingLevel(level);
      cursor.setBlockFormat(format);
      cursor.insertText(textForDocument(block.value(QStringLiteral("text")).toString()), headingCharFormat(level, style));
    } else if (type == kNoteBlockDivider) {
      // The kind marks the block for saving; the ruler width below is what draws the line.
      format.setProperty(kBlockKindProperty, kKindDivider);
      format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
      cursor.setBlockFormat(format);
    } else if (type == kNoteBlockTime) {
      const qint64 ms = static_cast<qint64>(block.value(QStringLiteral("time_ms")).toDouble());
      const QString label = style.formatTime ? style.formatTime(ms)
                                             : QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODate);
      format.setProperty(kBlockKindProperty, kKindTime);
      format.setProperty(kTimeMsProperty, ms);
      // The label is kept beside the time so that saving can tell whether the user has edited the
      // visible text.
      format.setProperty(kTimeLabelProperty, label);
      cursor.setBlockFormat(format);
      cursor.insertText(textForDocument(label), mutedFormat(style));
    } else if (isFileBlockType(type) || type == kNoteBlockLocation) {
      format.setProperty(kBlockKindProperty, kKindObject);
      format.setAlignment(Qt::AlignLeft);
      cursor.setBlockFormat(format);
      cursor.insertImage(objectImageFormat(doc, block, renderer, width));
    } else {
      // Paragraphs, and any type not matched above, are shown by their runs and saved as
      // paragraphs.
      cursor.setBlockFormat(format);
      insertRuns(cursor, block.value(QStringLiteral("runs")).toArray(), style);
    }
  }
  cursor.endEditBlock();
  // These passes edit the document, so the undo stacks and the modified flag are reset after them;
  // otherwise a freshly opened note could be undone to nothing or look changed.
  syncTodoStyles(doc, style);
  applyBlockDirections(doc, style.direction);
  doc->clearUndoRedoStacks();
  doc->setModified(false);
}

// Gathers neighbouring fragments into runs for as long as bold, italic and underline stay the
// same. Fragments that differ only in colour or strike-out merge, so the checked look never
// reaches the saved runs. Flags are written only when true.
QJsonArray blockRuns(const QTextBlock& block) {
  QJsonArray runs;
  QString gathered;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  auto emitRun = [&] {
    if (gathered.isEmpty()) return;
    QJsonObject run{{QStringLiteral("text"), gathered}};
    if (bold) run.insert(QStringLiteral("bold"), true);
    if (italic) run.insert(QStringLiteral("italic"), true);
    if (underline) run.insert(QStringLiteral("underline"), true);
    runs.append(run);
    gathered.clear();
  };
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (!fragment.isValid()) continue;
    const QString text = textFromDocument(fragment.text());
    if (text.isEmpty()) continue;
    const QTextCharFormat format = fragment.charFormat();
    // Weights from 600 up count as bold; a fragment with no weight set does not.
    const bool b = format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() >= 600;
    const bool i = format.fontItalic();
    const bool u = format.fontUnderline();
    // The finished run is emitted before the flags change, because emitRun reads them. Bold "Hi "
    // followed by bold italic "you" gives two runs.
    if ((b != bold || i != italic || u != underline) && !gathered.isEmpty()) emitRun();
    bold = b;
    italic = i;
    underline = u;
    gathered += text;
  }
  // The last run has no following change to emit it.
  emitRun();
  return runs;
}

// Returns the JSON of the first card image in the block, or an empty object when the image has
// been deleted.
QJsonObject objectBlockJson(const QTextBlock& block) {
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextCharFormat format = it.fragment().charFormat();
    if (!format.isImageFormat() || !format.hasProperty(kObjectJsonProperty)) continue;
    return QJsonDocument::fromJson(format.stringProperty(kObjectJsonProperty).toUtf8()).object();
  }
  return QJsonObject();
}

// The id on the block format wins over one already in `json`; without one, `json` is returned
// unchanged.
QJsonObject withBlockId(QJsonObject json, const QTextBlockFormat& format) {
  const QString id = format.stringProperty(kBlockIdProperty);
  if (!id.isEmpty()) json.insert(QStringLiteral("id"), id);
  return json;
}

QJsonArray documentToBlocks(const QTextDocument* doc) {
  QJsonArray result;
  // Text typed next to a card or divider is saved as a paragraph after it. It gets no id here,
  // because the block's id belongs to the card or divider; ensureBlockIds sees it at the end.
  auto appendTextBeside = [&result](const QTextBlock& block, const QString& text) {
    if (text.trimmed().isEmpty()) return;
    result.append(QJsonObject{{QStringLiteral("type"), kNoteBlockParagraph}, {QStringLiteral("runs"), blockRuns(block)}});
  };
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    const QTextBlockFormat format = block.blockFormat();
    const QString kind = blockKind(format);
    const QString text = textFromDocument(block.text());
    if (kind == kKindObject) {
      const QJsonObject json = objectBlockJson(block);
      // A card whose image was deleted is dropped, while text left in its block is still saved.
      if (!json.isEmpty()) result.append(withBlockId(json, format));
      appendTextBeside(block, text);
      continue;
    }
    if (kind == kKindDivider) {
      result.append(withBlockId(QJsonObject{{QStringLiteral("type"), kNoteBlockDivider}}, format));
      appendTextBeside(block, text);
      continue;
    }
    // Holds only while the visible text equals the stored label. Once the user edits it, the block
    // falls through and is saved as ordinary text under the same id.
    if (kind == kKindTime && format.stringProperty(kTimeLabelProperty) == text) {
      result.append(withBlockId(QJsonObject{{QStringLiteral("type"), kNoteBlockTime},
                                            {QStringLiteral("time_ms"), double(format.property(kTimeMsProperty).toLongLong())}},
                                format));
      continue;
    }
    QJsonObject json;
    if (const QTextList* list = block.textList()) {
      const NoteListKind listKind = listKindOf(list);
      if (listKind == kNoteListTodo) {
        json = {{QStringLiteral("type"), kNoteBlockTodo},
                {QStringLiteral("text"), text},
                {QStringLiteral("checked"), format.marker() == QTextBlockFormat::MarkerType::Checked}};
      } else {
        json = {{QStringLiteral("type"), listKind == kNoteListOrdered ? kNoteBlockOrdered : kNoteBlockBullet},
                {QStringLiteral("runs"), blockRuns(block)}};
      }
    } else if (format.headingLevel() == 1 || format.headingLevel() == 2) {
      json = {{QStringLiteral("type"), kNoteBlockHeading},
              {QStringLiteral("level"), format.headingLevel()},
              {QStringLiteral("text"), text}};
    } else {
      json = {{QStringLiteral("type"), kNoteBlockParagraph}, {QStringLiteral("runs"), blockRuns(block)}};
    }
    result.append(withBlockId(json, format));
  }
  // Trims blank paragraphs off the end only: heading, blank, blank is saved as just the heading.
  // Blank ones in the middle stay, and an empty list item at the end stops the trimming. A note
  // with nothing but blanks becomes an empty array.
  while (!result.isEmpty()) {
    const QJsonObject last = result.last().toObject();
    if (last.value(QStringLiteral("type")).toString() != kNoteBlockParagraph ||
        !last.value(QStringLiteral("runs")).toArray().isEmpty())
      break;
    result.removeLast();
  }
  return ensureBlockIds(result);
}

// Redraws the cards of one file, or every card when `fileId` is empty, and returns how many were
// drawn. Each picture is replaced under its existing resource name, so no format changes and no
// undo step arises.
int refreshObjectImages(QTextDocument* doc, const NoteObjectRenderer& renderer, int width, const QString& fileId) {
  // One relayout for every card replaced, not one per card.
  int dirtyFrom = -1;
  int dirtyTo = -1;
  int rendered = 0;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    if (blockKind(block.blockFormat()) != kKindObject) continue;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat format = fragment.charFormat();
      if (!format.isImageFormat() || !format.hasProperty(kObjectJsonProperty)) continue;
      const QJsonObject json = QJsonDocument::fromJson(format.stringProperty(kObjectJsonProperty).toUtf8()).object();
      if (!fileId.isEmpty() && json.value(QStringLiteral("file_id")).toString() != fileId) continue;
      const QImage image = renderer ? renderer(json, width) : QImage();
      doc->addResource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()), image);
      ++rendered;
      if (dirtyFrom < 0) dirtyFrom = fragment.position();
      dirtyTo = fragment.position() + fragment.length();
    }
  }
  // A replaced resource does not repaint by itself. One span covers the first to the last card:
  // cards at 5 and 40, one character each, mark 36 characters from position 5.
  if (dirtyFrom >= 0) doc->markContentsDirty(dirtyFrom, dirtyTo - dirtyFrom);
  return rendered;
}

void syncTodoStyles(QTextDocument* doc, const NoteDocStyle& style) {
  JoinedEdit edit(doc);
  forBlocks(doc, 0, -1, [&](const QTextBlock& block) { syncTodoBlock(block, style, edit); });
}

void applyBlockDirections(QTextDocument* doc, Qt::LayoutDirection direction) {
  JoinedEdit edit(doc);
  forBlocks(doc, 0, -1, [&](const QTextBlock& block) { directBlock(block, direction, edit); });
}

// Both passes join the same previous undo step, though each opens its own edit.
void polishNoteDocument(QTextDocument* doc, const NoteDocStyle& style) {
  syncTodoStyles(doc, style);
  applyBlockDirections(doc, style.direction);
}

// The cheaper form for a known range, in a single walk. Each helper reads the block's format
// afresh, so the direction is added to the new marker instead of overwriting it.
void polishNoteRange(QTextDocument* doc, const NoteDocStyle& style, int from, int to) {
  JoinedEdit edit(doc);
  forBlocks(doc, from, to, [&](const QTextBlock& block) {
    syncTodoBlock(block, style, edit);
    directBlock(block, style.direction, edit);
  });
}

}  // namespace pellumo::desktop
