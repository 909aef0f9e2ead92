/*
 * Turns a note's JSON block array into text, answers questions about it and fills in its ids,
 * keeping no state between calls. Nearly everything rests on one mapping from a block's type to
 * its plain text. Title and preview lines share a collector that takes that text in pieces and
 * stops early, so a long block is not flattened for a short line. The conversion of older notes
 * builds bare blocks first, compares their title line with the stored title, and lets the id pass
 * finish them.
 */
#include "desktop/notes/note_blocks.h"

#include <QRandomGenerator64>
#include <QRegularExpression>
#include <QSet>
#include <QStringView>

#include <functional>

#include "desktop/notes/note_block_names.h"

namespace pellumo::desktop {
namespace {

QString runsText(const QJsonObject& block) {
  QString text;
  const QJsonArray runs = block.value(QStringLiteral("runs")).toArray();
  for (const QJsonValue& run : runs) text += run.toObject().value(QStringLiteral("text")).toString();
  return text;
}

QString typeOf(const QJsonObject& block) { return block.value(QStringLiteral("type")).toString(); }

// What collapseWhitespace breaks at ("\s" without Unicode properties).
bool isCollapsedSpace(QChar c) {
  const char16_t u = c.unicode();
  return u == u' ' || u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r';
}

// collapseWhitespace over a text given in pieces, stopping once `maxUnits` units are out: a title
// or preview line of a block of any length costs its prefix.
class CollapsedPrefix {
 public:
  explicit CollapsedPrefix(qsizetype maxUnits) : maxUnits_(maxUnits) {}

  // False once full.
  bool add(QStringView piece) {
    for (const QChar c : piece) {
      // Being full does not end the scan: it goes on until a non-space character proves that
      // something was left out. With a limit of 2, "ab  " gives "ab" with more_ false, while "ab
      // c" gives "ab" with more_ true.
      if (full()) {
        if (!isCollapsedSpace(c)) more_ = true;
        if (more_) return false;
        continue;
      }
      if (isCollapsedSpace(c)) {
        // A gap is only noted here and written when a further character arrives, so leading and
        // trailing white space vanish. The flag outlives the call, so a gap spread over two runs
        // still becomes one space.
        spacePending_ = !text_.isEmpty();
        continue;
      }
      if (spacePending_) {
        text_ += u' ';
        spacePending_ = false;
        // The space itself may take the last unit, leaving c without room. With a limit of 3, "ab
        // cd" gives "ab " with more_ set.
        if (full()) {
          more_ = true;
          return false;
        }
      }
      text_ += c;
    }
    return !more_;
  }
  [[nodiscard]] bool full() const { return text_.size() >= maxUnits_; }
  [[nodiscard]] bool more() const { return more_; }
  [[nodiscard]] const QString& text() const { return text_; }

 private:
  qsizetype maxUnits_;
  QString text_;
  bool spacePending_ = false;
  bool more_ = false;
};

// The pieces blockPlainText joins, handed out one by one until `take` has had enough.
void forEachTextPiece(const QJsonObject& block, const std::function<bool(QStringView)>& take) {
  const QString type = typeOf(block);
  if (type == kNoteBlockParagraph || type == kNoteBlockOrdered || type == kNoteBlockBullet) {
    // Runs are passed on singly instead of joined. Each view points into a temporary string, so
    // `take` must copy what it needs before it returns.
    const QJsonArray runs = block.value(QStringLiteral("runs")).toArray();
    for (const QJsonValue& run : runs)
      if (!take(run.toObject().value(QStringLiteral("text")).toString())) return;
    return;
  }
  // The other kinds hold one text each, of no more than a few fields.
  take(blockPlainText(block));
}

QString collapsedBlockText(const QJsonObject& block, qsizetype maxUnits, bool* more = nullptr) {
  CollapsedPrefix prefix(maxUnits);
  forEachTextPiece(block, [&prefix](QStringView piece) { return prefix.add(piece); });
  if (more) *more = prefix.more();
  return prefix.text();
}

// Index of the block that gives the title line, -1 when none does.
int titleBlockIndex(const QJsonArray& blocks) {
  for (int i = 0; i < blocks.size(); ++i) {
    const QJsonObject block = blocks.at(i).toObject();
    const QString type = typeOf(block);
    // File names and locations have plain text but never give the title; blocksPreview may still
    // show them.
    if (type == kNoteBlockFile || type == kNoteBlockLocation) continue;
    // One unit is enough to tell whether a block has any text.
    if (!collapsedBlockText(block, 1).isEmpty()) return i;
  }
  return -1;
}

}  // namespace

bool isFileBlockType(const QString& type) {
  return type == kNoteBlockImage || type == kNoteBlockVideo || type == kNoteBlockVoice || type == kNoteBlockFile;
}

QString randomBase36() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  QString id;
  id.reserve(16);
  for (int i = 0; i < 16; ++i) {
    // Keeps 32 random bits in a 64-bit variable, so the product below cannot overflow. Multiplying
    // by 36 and dropping the low 32 bits scales the draw to 0..35: a draw of 2147483648 gives 18,
    // the digit 'i'.
    const quint64 draw = quint32(QRandomGenerator64::global()->generate());
    id += QLatin1Char(kDigits[(draw * 36u) >> 32]);
  }
  return id;
}

QString blockPlainText(const QJsonObject& block) {
  const QString type = typeOf(block);
  if (type == kNoteBlockParagraph || type == kNoteBlockOrdered || type == kNoteBlockBullet) return runsText(block);
  if (type == kNoteBlockHeading || type == kNoteBlockTodo) return block.value(QStringLiteral("text")).toString();
  if (type == kNoteBlockLocation) {
    const QString name = block.value(QStringLiteral("name")).toString();
    const QString address = block.value(QStringLiteral("address")).toString();
    // Trimming removes the joining space when either part is empty.
    return (name + QLatin1Char(' ') + address).trimmed();
  }
  if (type == kNoteBlockFile) return block.value(QStringLiteral("name")).toString();
  // Types without text of their own, such as images or dividers, end here, as does an unknown
  // type.
  return QString();
}

QString firstImageFileId(const QJsonArray& blocks) {
  for (const QJsonValue& value : blocks) {
    const QJsonObject block = value.toObject();
    // The first image block decides, even if its file_id is empty.
    if (typeOf(block) == kNoteBlockImage) return block.value(QStringLiteral("file_id")).toString();
  }
  return QString();
}

int countImageBlocks(const QJsonArray& blocks) {
  int count = 0;
  for (const QJsonValue& value : blocks)
    if (typeOf(value.toObject()) == kNoteBlockImage) ++count;
  return count;
}

bool blocksHaveContent(const QJsonArray& blocks) {
  for (const QJsonValue& value : blocks) {
    const QJsonObject block = value.toObject();
    const QString type = typeOf(block);
    // These count as content whatever their fields hold. A divider does not, having no text
    // either.
    if (isFileBlockType(type) || type == kNoteBlockLocation || type == kNoteBlockTime) return true;
    if (!blockPlainText(block).trimmed().isEmpty()) return true;
  }
  return false;
}

int validateNoteBlocks(const QJsonArray& blocks) {
  if (blocks.size() > kNoteMaxBlocks) return kNoteInvalidCode;
  qint64 total = 0;
  int files = 0;
  for (const QJsonValue& value : blocks) {
    const QJsonObject block = value.toObject();
    // Lengths are those of blockPlainText, so a location counts as its joined, trimmed line and an
    // image counts as 0. A value exactly at a limit passes.
    const qsizetype length = blockPlainText(block).size();
    if (length > kNoteMaxBlockText) return kNoteInvalidCode;
    total += length;
    if (!isFileBlockType(typeOf(block))) continue;
    if (block.value(QStringLiteral("file_id")).toString().isEmpty()) return kNoteInvalidCode;
    ++files;
  }
  if (total > kNoteMaxTotalText || files > kNoteMaxFileBlocks) return kNoteInvalidCode;
  return 0;
}

QString collapsedPrefix(QStringView text, qsizetype maxUnits) {
  CollapsedPrefix prefix(maxUnits);
  prefix.add(text);
  return prefix.text();
}

QString collapseWhitespace(const QString& text) {
  // Static, so the pattern is built once. isCollapsedSpace must accept the same characters, or
  // title lines and this function would disagree.
  static const QRegularExpression separators(QStringLiteral("\\s+"));
  // Skipping empty parts drops white space at both ends: "  a \n b " becomes "a b".
  return text.split(separators, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

QString blocksTitle(const QJsonArray& blocks) {
  const int index = titleBlockIndex(blocks);
  if (index < 0) return QString();
  return collapsedBlockText(blocks.at(index).toObject(), kNoteTitleUnits);
}

QString blocksPreview(const QJsonArray& blocks, qsizetype maxUnits) {
  // With no title block the index is -1, so the search starts at block 0. Otherwise blocks before
  // the title, such as a leading file, are passed over.
  for (int i = titleBlockIndex(blocks) + 1; i < blocks.size(); ++i) {
    bool more = false;
    const QString text = collapsedBlockText(blocks.at(i).toObject(), maxUnits, &more);
    if (!text.isEmpty()) return more ? text + QChar(0x2026) : text;
  }
  return QString();
}

QString blocksPlainText(const QJsonArray& blocks) {
  QStringList lines;
  for (const QJsonValue& value : blocks) {
    const QString text = blockPlainText(value.toObject());
    // Blank blocks add no line; the others keep their own white space.
    if (!text.trimmed().isEmpty()) lines.append(text);
  }
  return lines.join(QLatin1Char('\n'));
}

QJsonArray ensureBlockIds(const QJsonArray& blocks) {
  QSet<QString> seen;
  QJsonArray result;
  for (const QJsonValue& value : blocks) {
    QJsonObject block = value.toObject();
    QString id = block.value(QStringLiteral("id")).toString();
    // The first block with an id keeps it and a later duplicate gets a new one. A missing or
    // non-string id reads as empty, and an element that is not an object becomes a block holding
    // only an id.
    if (id.isEmpty() || id.size() > kNoteMaxBlockIdLength || seen.contains(id)) {
      id = randomBase36();
      while (seen.contains(id)) id = randomBase36();
      block.insert(QStringLiteral("id"), id);
    }
    seen.insert(id);
    result.append(block);
  }
  return result;
}

QJsonArray legacyNoteBlocks(const QString& title, const QString& body, const QStringList& taskTexts,
                            const QList<bool>& taskChecked) {
  QJsonArray bodyBlocks;
  // Splitting an empty body would still give one line, hence one empty paragraph.
  if (!body.isEmpty()) {
    for (const QString& line : body.split(QLatin1Char('\n'))) {
      QJsonArray runs;
      // A blank line stays as a paragraph with no runs, which preserves the spacing of the body.
      if (!line.isEmpty()) runs.append(QJsonObject{{QStringLiteral("text"), line}});
      bodyBlocks.append(QJsonObject{{QStringLiteral("type"), kNoteBlockParagraph}, {QStringLiteral("runs"), runs}});
    }
  }
  QJsonArray result;
  const QString trimmed = title.trimmed();
  // A title that merely repeats the body's first text line gets no heading: "Milk" with the body
  // "Milk\neggs" yields two paragraphs.
  if (!trimmed.isEmpty() && trimmed != blocksTitle(bodyBlocks)) {
    result.append(QJsonObject{{QStringLiteral("type"), kNoteBlockHeading},
                              {QStringLiteral("level"), 2},
                              {QStringLiteral("text"), trimmed}});
  }
  for (const QJsonValue& block : bodyBlocks) result.append(block);
  for (int i = 0; i < taskTexts.size(); ++i) {
    // taskChecked may be shorter than taskTexts; tasks beyond its end are unchecked.
    const bool checked = i < taskChecked.size() && taskChecked.at(i);
    result.append(QJsonObject{{QStringLiteral("type"), kNoteBlockTodo},
                              {QStringLiteral("text"), taskTexts.at(i)},
                              {QStringLiteral("checked"), checked}});
  }
  return ensureBlockIds(result);
}

}  // namespace pellumo::desktop
