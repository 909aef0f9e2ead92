// Pure functions over a note's block array: plain text, title and preview lines, content and
// limit checks, id completion and the conversion of notes kept in the older plain form.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace pellumo::desktop {

// Limits of one block array, counted in UTF-16 code units without trimming.
inline constexpr int kNoteMaxBlocks = 2000;
inline constexpr int kNoteMaxBlockText = 5000;
inline constexpr int kNoteMaxTotalText = 50000;
inline constexpr int kNoteMaxFileBlocks = 200;
inline constexpr int kNoteMaxBlockIdLength = 64;
// The shared code of a local validation failure.
inline constexpr int kNoteInvalidCode = 1001;

[[nodiscard]] bool isFileBlockType(const QString& type);
// 16 characters of [0-9a-z].
[[nodiscard]] QString randomBase36();
[[nodiscard]] QString blockPlainText(const QJsonObject& block);
[[nodiscard]] QString firstImageFileId(const QJsonArray& blocks);
[[nodiscard]] int countImageBlocks(const QJsonArray& blocks);
[[nodiscard]] bool blocksHaveContent(const QJsonArray& blocks);
// 0 within the limits, otherwise kNoteInvalidCode.
[[nodiscard]] int validateNoteBlocks(const QJsonArray& blocks);
[[nodiscard]] QString collapseWhitespace(const QString& text);
// collapseWhitespace(text).left(maxUnits), reading no more of the text than that needs.
[[nodiscard]] QString collapsedPrefix(QStringView text, qsizetype maxUnits);
// The title line: the first block with text, its white space collapsed, cut to kNoteTitleUnits.
inline constexpr qsizetype kNoteTitleUnits = 100;
[[nodiscard]] QString blocksTitle(const QJsonArray& blocks);
// The next block with text after the title's, its white space collapsed: at most `maxUnits` units,
// "…" after them when it goes on. Both read no more of a block than they return.
[[nodiscard]] QString blocksPreview(const QJsonArray& blocks, qsizetype maxUnits = 1024);
[[nodiscard]] QString blocksPlainText(const QJsonArray& blocks);
// A copy in which every block is an object with a unique id of 1 to 64 characters.
[[nodiscard]] QJsonArray ensureBlockIds(const QJsonArray& blocks);
[[nodiscard]] QJsonArray legacyNoteBlocks(const QString& title, const QString& body, const QStringList& taskTexts,
                                          const QList<bool>& taskChecked);

}  // namespace pellumo::desktop
