// The rich-text form of notes: round trips, the markup-injection table and the editing commands.
#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>

#include <gtest/gtest.h>

#include "desktop/notes/note_blocks.h"
#include "desktop/notes/note_document.h"
#include "desktop/notes/note_editing.h"
#include "desktop/ui/reading_direction.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {
namespace {

// Turns JSON arrays of note blocks into a QTextDocument and back, and runs the editing commands on
// such documents. Most tests load blocks with blocksToDocument, sometimes move a cursor and edit,
// then check either the blocks that documentToBlocks reads back or the formats, lists and layout
// of the document itself. The small builders below make the blocks, a style and a renderer that
// draws grey boxes. Each test owns its document, so no text state passes from one test to another.
QJsonObject run(const QString& text, bool bold = false) {
  QJsonObject r{{"text", text}};
  // The key is left out rather than written as false, because the tests compare whole JSON objects
  // and a false value does not equal a missing one.
  if (bold) r.insert("bold", true);
  return r;
}
QJsonObject para(const QString& id, const QJsonArray& runs) { return {{"id", id}, {"type", "paragraph"}, {"runs", runs}}; }
QJsonObject listItem(const QString& id, const QString& type, const QString& text) {
  return {{"id", id}, {"type", type}, {"runs", QJsonArray{run(text)}}};
}

NoteDocStyle style() {
  NoteDocStyle s;
  s.mutedColor = QColor("#999999");
  return s;
}

// Ignores the block and gives a box as wide as asked and 40 pixels high, so object blocks load
// without files or real card drawing.
NoteObjectRenderer boxRenderer() {
  return [](const QJsonObject&, int width) {
    QImage image(width, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::gray);
    return image;
  };
}

// Pass a document to look at it after the trip. Without one a local document is used, which is
// gone on return; the blocks returned are plain JSON values and outlive it.
QJsonArray roundTrip(const QJsonArray& blocks, QTextDocument* doc = nullptr) {
  QTextDocument local;
  QTextDocument* target = doc ? doc : &local;
  blocksToDocument(target, blocks, style(), boxRenderer(), 300);
  return documentToBlocks(target);
}

// Walks the blocks and collects the distinct list objects. Items of one list share a pointer and
// count once, and blocks outside lists have none and are skipped.
int listCount(const QTextDocument& doc) {
  QSet<QTextList*> lists;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    if (b.textList()) lists.insert(b.textList());
  return lists.size();
}

class NoteDocument : public ::testing::Test {
 protected:
  // Runs before each test body, so the application object exists by the time a test lays out text
  // or draws an image.
  NoteDocument() { qtApp(); }
};

TEST_F(NoteDocument, RoundTripsKeepWhatTheFormatCarries) {
  const QJsonObject image{{"id", "img1"}, {"type", "image"}, {"file_id", "f1"}, {"width", 640}, {"height", 480}};
  struct Case {
    const char* name;
    QJsonArray in;
    QJsonArray out;
  };
  const QList<Case> cases = {
      {"paragraph with a bold word", QJsonArray{para("p1", {run("Hi", true), run(" there")})},
       QJsonArray{para("p1", {run("Hi", true), run(" there")})}},
      {"adjacent runs with one look merge", QJsonArray{para("p1", {run("a"), run("b")})}, QJsonArray{para("p1", {run("ab")})}},
      {"heading level 3 reads as 2",
       QJsonArray{QJsonObject{{"id", "h"}, {"type", "heading"}, {"level", 3}, {"text", "T"}}},
       QJsonArray{QJsonObject{{"id", "h"}, {"type", "heading"}, {"level", 2}, {"text", "T"}}}},
      {"heading level 1 stays",
       QJsonArray{QJsonObject{{"id", "h"}, {"type", "heading"}, {"level", 1}, {"text", "T"}}},
       QJsonArray{QJsonObject{{"id", "h"}, {"type", "heading"}, {"level", 1}, {"text", "T"}}}},
      {"checked empty todo comes back unchecked",
       QJsonArray{QJsonObject{{"id", "t"}, {"type", "todo"}, {"text", ""}, {"checked", true}}},
       QJsonArray{QJsonObject{{"id", "t"}, {"type", "todo"}, {"text", ""}, {"checked", false}}}},
      {"checked todo stays checked",
       QJsonArray{QJsonObject{{"id", "t"}, {"type", "todo"}, {"text", "x"}, {"checked", true}}},
       QJsonArray{QJsonObject{{"id", "t"}, {"type", "todo"}, {"text", "x"}, {"checked", true}}}},
      {"object keeps every field", QJsonArray{image}, QJsonArray{image}},
      {"divider and time", QJsonArray{QJsonObject{{"id", "d"}, {"type", "divider"}},
                                      QJsonObject{{"id", "tm"}, {"type", "time"}, {"time_ms", 1700000000000.0}}},
       QJsonArray{QJsonObject{{"id", "d"}, {"type", "divider"}},
                  QJsonObject{{"id", "tm"}, {"type", "time"}, {"time_ms", 1700000000000.0}}}},
      {"trailing empty paragraphs go, inner ones stay",
       QJsonArray{para("a", {run("x")}), para("b", {}), para("c", {run("y")}), para("d", {}), para("e", {})},
       QJsonArray{para("a", {run("x")}), para("b", {}), para("c", {run("y")})}},
      {"unknown type becomes a paragraph with its id",
       QJsonArray{QJsonObject{{"id", "u"}, {"type", "sparkle"}, {"runs", QJsonArray{run("s")}}, {"extra", 1}}},
       QJsonArray{para("u", {run("s")})}},
      {"a line break stays inside its paragraph", QJsonArray{para("p", {run("one\ntwo")})},
       QJsonArray{para("p", {run("one\ntwo")})}},
  };
  // Every row gets a fresh document, and EXPECT lets the later rows run after one fails; the row's
  // name tells which it was.
  for (const Case& c : cases) EXPECT_EQ(roundTrip(c.in), c.out) << c.name;
}

// A block id sent as a number past 2^53 comes back with every digit, so the server matches the block.
TEST_F(NoteDocument, ANumericBlockIdKeepsEveryDigit) {
  // Parsed from text so that the integer arrives whole. 9007199254740993 is 2^53 + 1, which a
  // double cannot hold and would round to 9007199254740992.
  const QJsonObject block =
      QJsonDocument::fromJson(R"({"id":9007199254740993,"type":"paragraph","runs":[{"text":"a"}]})").object();
  const QJsonArray back = roundTrip(QJsonArray{block});
  ASSERT_EQ(back.size(), 1);
  // The id comes back as a string. toString gives an empty string for a JSON number, so this
  // checks the type as well as the digits.
  EXPECT_EQ(back[0].toObject().value(QStringLiteral("id")).toString(), QStringLiteral("9007199254740993"));
}

// Items a and b share one list, the paragraph ends it, c starts a second bullet list, and d
// directly after it starts a third because its kind differs: three lists from four items.
TEST_F(NoteDocument, ListsSplitAtOtherBlocksAndKinds) {
  QTextDocument doc;
  const QJsonArray blocks{listItem("a", "bullet", "a"), listItem("b", "bullet", "b"), para("p", {run("p")}),
                          listItem("c", "bullet", "c"), listItem("d", "ordered", "d")};
  EXPECT_EQ(roundTrip(blocks, &doc), blocks);
  EXPECT_EQ(listCount(doc), 3);
}

// The text is inserted with explicit weights instead of being loaded from blocks, so only the
// reading side is tested: 600 reads as bold, 500 does not, and a run that is not bold has no such
// key at all.
TEST_F(NoteDocument, BoldIsAWeightOfSixHundredOrMore) {
  QTextDocument doc;
  QTextCursor cursor(&doc);
  QTextCharFormat semi;
  semi.setFontWeight(600);
  cursor.insertText(QStringLiteral("A"), semi);
  QTextCharFormat medium;
  medium.setFontWeight(500);
  cursor.insertText(QStringLiteral("B"), medium);
  const QJsonArray runs = blockRuns(doc.begin());
  ASSERT_EQ(runs.size(), 2);
  EXPECT_TRUE(runs.at(0).toObject().value("bold").toBool());
  EXPECT_FALSE(runs.at(1).toObject().contains("bold"));
}

// Two blocks go in and three come out. A time block whose label was changed can no longer stand
// for its time, so it reads as a paragraph under its old id; text typed in a picture's block
// becomes a paragraph of its own after the picture.
TEST_F(NoteDocument, EditedTimeLabelReadsAsParagraphAndTextBesideAPictureFollowsIt) {
  QTextDocument doc;
  blocksToDocument(&doc,
                   QJsonArray{QJsonObject{{"id", "tm"}, {"type", "time"}, {"time_ms", 0}},
                              QJsonObject{{"id", "img"}, {"type", "image"}, {"file_id", "f"}}},
                   style(), boxRenderer(), 200);
  QTextCursor cursor(doc.begin());
  cursor.movePosition(QTextCursor::EndOfBlock);
  cursor.insertText(QStringLiteral("!"));
  // The picture is the last block and is itself a character in it, so the end of the block lies
  // behind the picture.
  cursor.setPosition(doc.lastBlock().position());
  cursor.movePosition(QTextCursor::EndOfBlock);
  cursor.insertText(QStringLiteral("beside"));
  const QJsonArray out = documentToBlocks(&doc);
  ASSERT_EQ(out.size(), 3);
  EXPECT_EQ(out.at(0).toObject().value("type").toString(), "paragraph");
  EXPECT_EQ(out.at(0).toObject().value("id").toString(), "tm");
  // Only the end is compared, since the label before it depends on the time zone of the machine.
  EXPECT_TRUE(out.at(0).toObject().value("runs").toArray().at(0).toObject().value("text").toString().endsWith("!"));
  EXPECT_EQ(out.at(1).toObject().value("id").toString(), "img");
  EXPECT_EQ(out.at(2).toObject().value("type").toString(), "paragraph");
  // The split-off paragraph needs an id of its own; with the picture's id, two blocks of the note
  // would share one.
  EXPECT_FALSE(out.at(2).toObject().value("id").toString().isEmpty());
  EXPECT_NE(out.at(2).toObject().value("id").toString(), "img");
}

TEST_F(NoteDocument, TimeWithoutFormatterShowsIsoLocalTime) {
  QTextDocument doc;
  blocksToDocument(&doc, QJsonArray{QJsonObject{{"type", "time"}, {"time_ms", 0}}}, style(), {}, 100);
  // The expected text is worked out in the local time zone too, so the test holds wherever it
  // runs.
  EXPECT_EQ(doc.begin().text(), QDateTime::fromMSecsSinceEpoch(0).toString(Qt::ISODate));
}

// A text document finds its pictures by name. A name used twice could bring up the picture
// registered earlier, so even the same block at the same width gets a new one.
TEST_F(NoteDocument, EveryLoadNamesObjectPicturesAfresh) {
  QTextDocument doc;
  const QJsonObject image{{"id", "i"}, {"type", "image"}, {"file_id", "f"}};
  const QTextImageFormat a = objectImageFormat(&doc, image, boxRenderer(), 10);
  const QTextImageFormat b = objectImageFormat(&doc, image, boxRenderer(), 10);
  EXPECT_NE(a.name(), b.name());
  EXPECT_TRUE(a.name().startsWith("pellumo-note-object:"));
}

TEST_F(NoteDocument, DirectionFollowsTheFirstStrongLetter) {
  QTextDocument doc;
  NoteDocStyle s = style();
  // The fallback is set against the Latin paragraph on purpose: "hello" must win over it, while
  // "123" has no strong letter and must take it.
  s.direction = Qt::RightToLeft;
  blocksToDocument(&doc, QJsonArray{para("a", {run("مرحبا hello")}), para("b", {run("hello")}), para("c", {run("123")})},
                   s, {}, 100);
  QTextBlock block = doc.begin();
  EXPECT_EQ(block.blockFormat().layoutDirection(), Qt::RightToLeft);
  block = block.next();
  // Left to right is also what an unset direction means.
  EXPECT_NE(block.blockFormat().layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(block.textDirection(), Qt::LeftToRight);
  block = block.next();
  EXPECT_EQ(block.blockFormat().layoutDirection(), Qt::RightToLeft);
  // The same rule asked directly, this time with a right-to-left word against a left-to-right
  // fallback.
  EXPECT_EQ(ownDirection(QStringLiteral("שלום"), Qt::LeftToRight), Qt::RightToLeft);
}

// Notes come from other devices and other users: their text never turns into markup, links or
// pictures that read local files.
TEST_F(NoteDocument, MarkupInNoteTextStaysText) {
  // Tags, Markdown, an entity, 7000 characters of opened tables and a right-to-left override
  // character: each has to come back letter for letter.
  const QStringList texts = {
      QStringLiteral("<img src=\"file:///etc/hostname\">"),
      QStringLiteral("<a href=\"file:///\">x</a>"),
      QStringLiteral("**x**"),
      QStringLiteral("&amp;"),
      QStringLiteral("<table>").repeated(1000),
      QStringLiteral("title \u202Egnp.exe"),
  };
  QJsonArray blocks;
  int i = 0;
  for (const QString& text : texts) {
    const QString id = QString::number(++i);
    blocks.append(para("p" + id, {run(text)}));
    blocks.append(QJsonObject{{"id", "h" + id}, {"type", "heading"}, {"level", 1}, {"text", text}});
    blocks.append(QJsonObject{{"id", "t" + id}, {"type", "todo"}, {"text", text}, {"checked", false}});
    blocks.append(QJsonObject{{"id", "f" + id}, {"type", "file"}, {"file_id", text}, {"name", text}});
  }
  QTextDocument doc;
  blocksToDocument(&doc, blocks, style(), boxRenderer(), 200);
  EXPECT_EQ(documentToBlocks(&doc), blocks);
  // toHtml escapes the characters of the text, so a tag found in its output stands for a real
  // picture or link in the document and not for typed letters.
  const QString html = doc.toHtml();
  static const QRegularExpression images(QStringLiteral("<img[^>]*src=\"([^\"]*)\""));
  int pictures = 0;
  for (auto it = images.globalMatch(html); it.hasNext();) {
    ++pictures;
    EXPECT_TRUE(it.next().captured(1).startsWith(QLatin1String("pellumo-note-object:")));
  }
  EXPECT_EQ(pictures, texts.size());
  // Counted again without the pattern, so that an image tag with no source, which the pattern
  // would miss, also shows up.
  EXPECT_EQ(html.count(QStringLiteral("<img")), texts.size());
  EXPECT_FALSE(html.contains(QStringLiteral("<a ")));
}

// ---- editing commands ----

QTextCursor selectAll(QTextDocument& doc) {
  QTextCursor cursor(&doc);
  cursor.select(QTextCursor::Document);
  return cursor;
}

// The same cursor serves both toggles, so its selection must still cover all three paragraphs
// after the first one for the second to take the whole list back.
TEST_F(NoteDocument, ListToggleMakesOneListAndTakesItBack) {
  QTextDocument doc;
  blocksToDocument(&doc, QJsonArray{para("a", {run("a")}), para("b", {run("b")}), para("c", {run("c")})}, style(), {}, 100);
  QTextCursor cursor = selectAll(doc);
  toggleList(cursor, kNoteListBullet);
  EXPECT_EQ(listCount(doc), 1);
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) EXPECT_NE(b.textList(), nullptr);
  toggleList(cursor, kNoteListBullet);
  EXPECT_EQ(listCount(doc), 0);
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    // Leaving the list is not enough: an indent or marker left in the block format would still
    // show the paragraph as an item.
    EXPECT_EQ(b.blockFormat().indent(), 0);
    EXPECT_EQ(b.blockFormat().marker(), QTextBlockFormat::MarkerType::NoMarker);
  }
  // Loading leaves nothing to undo, so an available step comes from the toggles.
  EXPECT_TRUE(doc.isUndoAvailable());
}

TEST_F(NoteDocument, BulletsTurnedTodoBecomeOneUncheckedChecklist) {
  QTextDocument doc;
  blocksToDocument(&doc, QJsonArray{listItem("a", "bullet", "a"), listItem("b", "bullet", "b")}, style(), {}, 100);
  QTextCursor cursor = selectAll(doc);
  toggleList(cursor, kNoteListTodo);
  const QJsonArray out = documentToBlocks(&doc);
  ASSERT_EQ(out.size(), 2);
  for (const QJsonValue& v : out) {
    EXPECT_EQ(v.toObject().value("type").toString(), "todo");
    EXPECT_FALSE(v.toObject().value("checked").toBool());
  }
  EXPECT_EQ(listCount(doc), 1);
}

// The selection covers both blocks, but only the paragraph becomes a heading; the time block keeps
// its kind. The second half applies the body style to a bullet, which changes the text weight and
// leaves the item in its list.
TEST_F(NoteDocument, HeadingStyleSkipsTimeBlocksAndBodyKeepsListMembership) {
  QTextDocument doc;
  blocksToDocument(&doc, QJsonArray{para("p", {run("text")}), QJsonObject{{"id", "t"}, {"type", "time"}, {"time_ms", 5}}},
                   style(), {}, 100);
  QTextCursor cursor = selectAll(doc);
  setBlockStyle(cursor, kNoteStyleH1, style());
  const QJsonArray out = documentToBlocks(&doc);
  EXPECT_EQ(out.at(0).toObject().value("type").toString(), "heading");
  EXPECT_EQ(out.at(1).toObject().value("type").toString(), "time");

  QTextDocument list;
  blocksToDocument(&list, QJsonArray{listItem("a", "bullet", "a")}, style(), {}, 100);
  QTextCursor inList(&list);
  setBlockStyle(inList, kNoteStyleBody, style());
  EXPECT_NE(list.begin().textList(), nullptr);
  EXPECT_EQ(inList.charFormat().fontWeight(), 400);
}

TEST_F(NoteDocument, InsertCommandsEndInAFreshParagraphOutsideLists) {
  struct Case {
    const char* name;
    QJsonArray start;
    int expectedBlocks;
  };
  // A new document already has one empty block. The divider takes that block and a fresh paragraph
  // follows, which makes 2; a block with text is kept, so text, divider and paragraph make 3.
  const QList<Case> cases = {
      {"empty paragraph is reused", QJsonArray{}, 2},
      {"paragraph with text gets the divider after it", QJsonArray{para("p", {run("x")})}, 3},
  };
  for (const Case& c : cases) {
    QTextDocument doc;
    blocksToDocument(&doc, c.start, style(), {}, 100);
    // The cursor stands before the text, yet the divider must go after the paragraph and not split
    // it.
    QTextCursor cursor(&doc);
    insertDivider(cursor, style());
    EXPECT_EQ(doc.blockCount(), c.expectedBlocks) << c.name;
    EXPECT_TRUE(cursor.block().text().isEmpty()) << c.name;
    EXPECT_EQ(cursor.block().previous().blockFormat().property(kBlockKindProperty).toString(), "divider") << c.name;
  }
  QTextDocument doc;
  blocksToDocument(&doc, QJsonArray{listItem("a", "bullet", "a")}, style(), {}, 100);
  QTextCursor cursor(&doc);
  // Starts inside a bullet. Neither the time block nor the paragraph behind it may inherit the
  // list.
  insertTimeBlock(cursor, 42, QStringLiteral("now"), style());
  const QTextBlock time = cursor.block().previous();
  EXPECT_EQ(time.blockFormat().property(kBlockKindProperty).toString(), "time");
  EXPECT_EQ(time.textList(), nullptr);
  EXPECT_EQ(cursor.block().textList(), nullptr);
}

// Position 0 is a divider and gives false; the picture gives true and fills in its block as JSON;
// a position past the end gives false instead of failing.
TEST_F(NoteDocument, ObjectBlockAtFindsCardsOnly) {
  QTextDocument doc;
  blocksToDocument(&doc,
                   QJsonArray{QJsonObject{{"id", "d"}, {"type", "divider"}},
                              QJsonObject{{"id", "i"}, {"type", "image"}, {"file_id", "f"}}},
                   style(), boxRenderer(), 100);
  QJsonObject block;
  EXPECT_FALSE(objectBlockAt(&doc, 0, block));
  EXPECT_TRUE(objectBlockAt(&doc, doc.lastBlock().position(), block));
  EXPECT_EQ(block.value("file_id").toString(), "f");
  EXPECT_FALSE(objectBlockAt(&doc, 10000, block));
}

TEST_F(NoteDocument, TodoBoxHitsBesideTheFirstLineOnly) {
  QTextDocument doc;
  // Narrow enough that twenty words wrap, since the test needs a second line to compare with.
  doc.setTextWidth(120);
  blocksToDocument(&doc, QJsonArray{QJsonObject{{"id", "t"}, {"type", "todo"}, {"text", QString("word ").repeated(20)}}},
                   style(), {}, 100);
  // Asking for the size makes the layout run; before that the block may have no lines to read.
  doc.documentLayout()->documentSize();
  const QTextBlock block = doc.begin();
  const QRectF bounds = doc.documentLayout()->blockBoundingRect(block);
  const QTextLine first = block.layout()->lineAt(0);
  ASSERT_GT(block.layout()->lineCount(), 1);
  // The point tested is taken from the first line: 3 pixels left of its text at mid-height hits
  // the box. The same x beside the second line and a point 20 pixels into the text must both miss.
  const qreal left = bounds.left() + first.naturalTextRect().left();
  const qreal y = bounds.top() + first.y() + first.height() / 2;
  EXPECT_TRUE(todoMarkerAt(&doc, QPointF(left - 3, y)).isValid());
  const QTextLine second = block.layout()->lineAt(1);
  EXPECT_FALSE(todoMarkerAt(&doc, QPointF(left - 3, bounds.top() + second.y() + second.height() / 2)).isValid());
  EXPECT_FALSE(todoMarkerAt(&doc, QPointF(left + 20, y)).isValid());
}

TEST_F(NoteDocument, CardRefreshLeavesTheDocumentUnchanged) {
  QTextDocument doc;
  blocksToDocument(&doc,
                   QJsonArray{QJsonObject{{"id", "a"}, {"type", "image"}, {"file_id", "fa"}},
                              QJsonObject{{"id", "b"}, {"type", "image"}, {"file_id", "fb"}}},
                   style(), boxRenderer(), 100);
  int changes = 0;
  // Connected after loading, so the counter sees only what the refresh does.
  QObject::connect(&doc, &QTextDocument::contentsChanged, [&] { ++changes; });
  int rendered = 0;
  QStringList files;
  // Given the file id fb, the refresh draws one of the two cards again. It must not count as an
  // edit: no change signal, no undo step and no modified flag, or a finished download would make a
  // note look edited.
  const int refreshed = refreshObjectImages(&doc, [&](const QJsonObject& block, int width) {
    ++rendered;
    files << block.value("file_id").toString();
    return boxRenderer()(block, width);
  }, 100, QStringLiteral("fb"));
  EXPECT_EQ(rendered, 1);
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(files, QStringList{"fb"});
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(doc.isUndoAvailable());
  EXPECT_FALSE(doc.isModified());
}

}  // namespace
}  // namespace pellumo::desktop::test
