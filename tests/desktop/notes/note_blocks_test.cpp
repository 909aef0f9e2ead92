/*
 * Pins the rules for a note stored as a JSON array of typed blocks: how title, preview and plain
 * text are derived, which arrays pass validation, how ids are repaired and how older title, body
 * and task notes turn into blocks. The functions under test are called directly on arrays built by
 * small helpers, so no fixture or shared state is involved and the tests can run in any order.
 * Title and preview are two views of one reading: the line taken as the title is left out of the
 * preview.
 */
#include "desktop/notes/note_blocks.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "desktop/notes/note_block_names.h"

namespace pellumo::desktop {
namespace {

// Empty text gives an empty runs array instead of one run with empty text, the same shape a blank
// line has after legacy conversion.
QJsonObject paragraph(const QString& text) {
  QJsonArray runs;
  if (!text.isEmpty()) runs.append(QJsonObject{{"text", text}});
  return {{"type", "paragraph"}, {"runs", runs}};
}
QJsonObject fileBlock(const QString& name, const QString& fileId = QStringLiteral("f1")) {
  return {{"type", "file"}, {"name", name}, {"file_id", fileId}};
}
QJsonObject typed(const QString& type) { return {{"type", type}}; }
// The copies are identical, file id included, so the 201 images refused below show that the file
// limit counts blocks and not distinct files.
QJsonArray repeat(const QJsonObject& block, int count) {
  QJsonArray blocks;
  for (int i = 0; i < count; ++i) blocks.append(block);
  return blocks;
}

// Title and preview lines are read from a bounded prefix of a block of any size, and read as the
// whole block's collapsed text would give them.
TEST(NoteBlocks, TitleAndPreviewOfHugeBlocksAreBoundedPrefixes) {
  const QString huge = QString(10 << 20, QLatin1Char('w'));
  QJsonArray runs;
  // White space ends one run and starts the next, so it has to collapse across run borders: " \n "
  // followed by "  " must still give a single space.
  for (int i = 0; i < 4; ++i) runs.append(QJsonObject{{"text", QStringLiteral("  run%1 \n ").arg(i)}});
  runs.append(QJsonObject{{"text", huge}});
  const QJsonObject many{{"type", "paragraph"}, {"runs", runs}};
  EXPECT_EQ(blocksTitle(QJsonArray{paragraph(huge), paragraph("second")}), QString(100, QLatin1Char('w')));
  const QString preview = blocksPreview(QJsonArray{paragraph("Title"), many});
  // The default limit of 1024 units applies to the text alone; the ellipsis comes on top. The
  // title above is cut at 100 with no ellipsis.
  EXPECT_EQ(preview.size(), 1024 + 1);
  EXPECT_TRUE(preview.startsWith(QStringLiteral("run0 run1 run2 run3 www")));
  EXPECT_TRUE(preview.endsWith(QChar(0x2026)));
  // "a  b" collapses to exactly 3 units, so nothing was cut and no ellipsis is added, even though
  // another block follows.
  EXPECT_EQ(blocksPreview(QJsonArray{paragraph("Title"), paragraph("a  b"), many}, 3), QStringLiteral("a b"));
  EXPECT_EQ(blocksPreview(QJsonArray{paragraph("Title"), paragraph("a  b c")}, 3), QStringLiteral("a b") + QChar(0x2026));
  // White space alone, however long, is no title.
  EXPECT_EQ(blocksTitle(QJsonArray{paragraph(QString(1 << 20, QLatin1Char(' '))), paragraph(" t ")}), QStringLiteral("t"));
  // The same lines as collapsing the whole text, at every cut.
  const QString spaced = QStringLiteral(" a  bb\t\tccc \n dddd  eeeee ");
  // The collapsed text has 19 units, so the range runs from a single letter to one past the end. A
  // cut right after a space keeps it: 2 units give "a ".
  for (qsizetype units = 1; units <= 20; ++units)
    EXPECT_EQ(blocksPreview(QJsonArray{paragraph("T"), paragraph(spaced)}, units).remove(QChar(0x2026)),
              collapseWhitespace(spaced).left(units))
        << units;
}

TEST(NoteBlockNames, ValuesAsStoredFilesAndTheServerKnowThem) {
  const QStringList blocks = {kNoteBlockParagraph, kNoteBlockFile,  kNoteBlockTime,    kNoteBlockTodo,
                              kNoteBlockImage,     kNoteBlockVideo, kNoteBlockVoice,   kNoteBlockBullet,
                              kNoteBlockDivider,   kNoteBlockHeading, kNoteBlockOrdered, kNoteBlockLocation};
  // The values are spelled out here so that changing a constant fails the test instead of passing
  // along with it.
  EXPECT_EQ(blocks.join(u','), "paragraph,file,time,todo,image,video,voice,bullet,divider,heading,ordered,location");
}

TEST(NoteBlocks, ContentPlainTextTitleAndPreview) {
  EXPECT_FALSE(blocksHaveContent(QJsonArray{typed("divider"), paragraph("   "), typed("divider")}));
  EXPECT_TRUE(blocksHaveContent(QJsonArray{QJsonObject{{"type", "time"}, {"time_ms", 5}}}));
  // An image counts as content even without a file id, though validation refuses such a block.
  EXPECT_TRUE(blocksHaveContent(QJsonArray{QJsonObject{{"type", "image"}}}));
  EXPECT_FALSE(blocksHaveContent(QJsonArray{}));

  // The name is trimmed, and the empty address leaves no separator behind.
  EXPECT_EQ(blockPlainText({{"type", "location"}, {"name", " Park "}, {"address", ""}}), "Park");
  EXPECT_EQ(blockPlainText({{"type", "heading"}, {"text", "H"}}), "H");
  EXPECT_EQ(blockPlainText({{"type", "bullet"}}), "");
  EXPECT_EQ(blockPlainText({{"type", "image"}, {"name", "x"}}), "");

  EXPECT_EQ(blocksTitle(QJsonArray{fileBlock("a.pdf"), paragraph("  Hello   world  ")}), "Hello world");
  EXPECT_EQ(blocksTitle(QJsonArray{paragraph(QString(150, QLatin1Char('x')))}), QString(100, QLatin1Char('x')));
  EXPECT_EQ(blocksTitle(QJsonArray{fileBlock("a.pdf")}), "");

  EXPECT_EQ(blocksPreview(QJsonArray{paragraph("Title"), typed("divider"), paragraph(""), paragraph("Second line")}),
            "Second line");
  // A file name can serve as preview but never as title, so here nothing is used up by a title
  // first.
  EXPECT_EQ(blocksPreview(QJsonArray{fileBlock("a.pdf")}), "a.pdf");
  EXPECT_EQ(blocksPreview(QJsonArray{paragraph("Only")}), "");

  // Plain text drops blank paragraphs but keeps the outer spaces of the others, unlike title and
  // preview.
  EXPECT_EQ(blocksPlainText(QJsonArray{paragraph(" a "), paragraph("   "), paragraph("b")}), " a \nb");
  EXPECT_EQ(collapseWhitespace(" \t a\n\r b \f"), "a b");
  // The first image decides: its missing id gives an empty result, and the search does not go on
  // to "f".
  EXPECT_EQ(firstImageFileId(QJsonArray{paragraph("x"), QJsonObject{{"type", "image"}}, QJsonObject{{"type", "image"}, {"file_id", "f"}}}), "");
  EXPECT_EQ(countImageBlocks(QJsonArray{QJsonObject{{"type", "image"}}, typed("video"), QJsonObject{{"type", "image"}}}), 2);
  EXPECT_TRUE(isFileBlockType("voice"));
  EXPECT_FALSE(isFileBlockType("location"));
  EXPECT_FALSE(isFileBlockType("Image"));
}

TEST(NoteBlocks, ValidationLimits) {
  const QJsonObject image{{"type", "image"}, {"file_id", "f"}};
  // Most rows come in pairs on either side of a limit. In the rows on total length each block is
  // exactly 5000 long, so only the sum can cause the refusal.
  struct Case {
    const char* name;
    QJsonArray blocks;
    int expected;
  } cases[] = {
      {"empty", QJsonArray{}, 0},
      {"2000 blocks", repeat(paragraph("x"), 2000), 0},
      {"2001 blocks", repeat(paragraph("x"), 2001), 1001},
      {"image without file id", QJsonArray{QJsonObject{{"type", "image"}}}, 1001},
      {"200 files", repeat(image, 200), 0},
      {"201 files", repeat(image, 201), 1001},
      {"block of 5000", QJsonArray{paragraph(QString(5000, QLatin1Char('a')))}, 0},
      {"block of 5001", QJsonArray{paragraph(QString(5001, QLatin1Char('a')))}, 1001},
      {"55000 in total", repeat(paragraph(QString(5000, QLatin1Char('a'))), 11), 1001},
      {"50000 in total", repeat(paragraph(QString(5000, QLatin1Char('a'))), 10), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(validateNoteBlocks(c.blocks), c.expected) << c.name;
}

TEST(NoteBlocks, EnsureBlockIdsKeepsTheFirstAndReplacesBadOnes) {
  // Anchored, because an unanchored pattern would also accept 16 fitting characters inside a
  // longer id.
  static const QRegularExpression base36(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-z]{16}")));
  // In order: a first use, a duplicate, one character too long, the longest id allowed, a value
  // that is no object, and an id that is no string.
  const QJsonArray blocks{QJsonObject{{"id", "a"}}, QJsonObject{{"id", "a"}}, QJsonObject{{"id", QString(65, 'x')}},
                          QJsonObject{{"id", QString(64, 'y')}}, QJsonValue(3), QJsonObject{{"id", 7}}};
  const QJsonArray fixed = ensureBlockIds(blocks);
  // The bare number is turned into an object with an id, not dropped, so positions stay the same.
  ASSERT_EQ(fixed.size(), 6);
  EXPECT_EQ(fixed[0].toObject()["id"].toString(), "a");
  EXPECT_TRUE(base36.match(fixed[1].toObject()["id"].toString()).hasMatch());
  EXPECT_TRUE(base36.match(fixed[2].toObject()["id"].toString()).hasMatch());
  EXPECT_EQ(fixed[3].toObject()["id"].toString(), QString(64, 'y'));
  EXPECT_TRUE(base36.match(fixed[4].toObject()["id"].toString()).hasMatch());
  EXPECT_TRUE(base36.match(fixed[5].toObject()["id"].toString()).hasMatch());
  EXPECT_NE(randomBase36(), randomBase36());
}

TEST(NoteBlocks, LegacyNotesBecomeBlocks) {
  // The title equals the first body line, so no heading is added: two lines and one task make
  // three blocks. The empty list of checked flags leaves the task unchecked.
  const QJsonArray same = legacyNoteBlocks("Shopping", "Shopping\nmilk", {"eggs"}, {});
  ASSERT_EQ(same.size(), 3);
  EXPECT_EQ(blockPlainText(same[0].toObject()), "Shopping");
  EXPECT_EQ(blockPlainText(same[1].toObject()), "milk");
  EXPECT_EQ(same[2].toObject()["type"].toString(), "todo");
  EXPECT_EQ(same[2].toObject()["text"].toString(), "eggs");
  EXPECT_FALSE(same[2].toObject()["checked"].toBool());

  // A title that differs from the first line becomes a heading in front, which moves the task to
  // index 3.
  const QJsonArray titled = legacyNoteBlocks("List", "Shopping\nmilk", {"eggs"}, {true});
  ASSERT_EQ(titled.size(), 4);
  EXPECT_EQ(titled[0].toObject()["type"].toString(), "heading");
  EXPECT_EQ(titled[0].toObject()["level"].toInt(), 2);
  EXPECT_EQ(titled[0].toObject()["text"].toString(), "List");
  EXPECT_TRUE(titled[3].toObject()["checked"].toBool());

  const QJsonArray gap = legacyNoteBlocks("", "a\n\nb", {}, {});
  ASSERT_EQ(gap.size(), 3);
  // The blank line survives as an empty paragraph, keeping the gap between "a" and "b".
  EXPECT_TRUE(gap[1].toObject()["runs"].toArray().isEmpty());
  // This also fails if ids are missing altogether, since both would then read as equal empty
  // strings.
  EXPECT_NE(gap[0].toObject()["id"].toString(), gap[2].toObject()["id"].toString());
}

}  // namespace
}  // namespace pellumo::desktop
