// The rich-text form of a note: fills a QTextDocument from note blocks and reads it back, keeps the
// object cards, the checklist look and the direction of each paragraph in step with the content.
// Every text enters through QTextCursor::insertText; the only image names are generated ones.
#pragma once

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTextFormat>

#include <functional>

class QImage;
class QTextBlock;
class QTextCursor;
class QTextDocument;
class QTextList;

namespace pellumo::desktop {

struct NoteDocStyle {
  QColor textColor;
  QColor mutedColor;
  QColor dividerColor;
  int bodyPx = 16;
  int h1Px = 22;
  int h2Px = 18;
  std::function<QString(qint64 ms)> formatTime;
  Qt::LayoutDirection direction = Qt::LeftToRight;
};

// The card picture of an object block at a width; may be empty.
using NoteObjectRenderer = std::function<QImage(const QJsonObject& block, int width)>;

enum NoteListKind { kNoteListOrdered = 0, kNoteListBullet = 1, kNoteListTodo = 2 };

inline constexpr int kBlockIdProperty = QTextFormat::UserProperty + 0x65;
inline constexpr int kBlockKindProperty = QTextFormat::UserProperty + 0x66;
inline constexpr int kTimeMsProperty = QTextFormat::UserProperty + 0x67;
inline constexpr int kTimeLabelProperty = QTextFormat::UserProperty + 0x68;
inline constexpr int kObjectJsonProperty = QTextFormat::UserProperty + 0x69;
inline constexpr int kTodoListProperty = QTextFormat::UserProperty + 0x6A;

[[nodiscard]] QTextBlockFormat plainBlockFormat();
[[nodiscard]] QTextCharFormat bodyCharFormat(const NoteDocStyle& style);
[[nodiscard]] QTextCharFormat headingCharFormat(int level, const NoteDocStyle& style);
[[nodiscard]] QTextListFormat noteListFormat(NoteListKind kind);
[[nodiscard]] NoteListKind listKindOf(const QTextList* list);

void blocksToDocument(QTextDocument* doc, const QJsonArray& blocks, const NoteDocStyle& style,
                      const NoteObjectRenderer& renderer, int width);
[[nodiscard]] QJsonArray documentToBlocks(const QTextDocument* doc);
// Renders the object cards again, only those of `fileId` when it is not empty, and gives how many
// it rendered. Neither dirties the document nor adds an undo step.
[[nodiscard]] int refreshObjectImages(QTextDocument* doc, const NoteObjectRenderer& renderer, int width,
                                      const QString& fileId = QString());
void polishNoteDocument(QTextDocument* doc, const NoteDocStyle& style);
// The same, limited to the blocks from `from` to `to` (positions), for keystrokes.
void polishNoteRange(QTextDocument* doc, const NoteDocStyle& style, int from, int to);
void syncTodoStyles(QTextDocument* doc, const NoteDocStyle& style);
void applyBlockDirections(QTextDocument* doc, Qt::LayoutDirection direction);
void insertRuns(QTextCursor& cursor, const QJsonArray& runs, const NoteDocStyle& style);
[[nodiscard]] QJsonArray blockRuns(const QTextBlock& block);
[[nodiscard]] QTextImageFormat objectImageFormat(QTextDocument* doc, const QJsonObject& block,
                                                 const NoteObjectRenderer& renderer, int width);
[[nodiscard]] QJsonObject objectBlockJson(const QTextBlock& block);
[[nodiscard]] QJsonObject withBlockId(QJsonObject json, const QTextBlockFormat& format);

}  // namespace pellumo::desktop
