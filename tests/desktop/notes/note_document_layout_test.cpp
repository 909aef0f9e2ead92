// The note layout against Qt's own: after each edit of a series, a note text area and a plain
// QTextEdit holding the same note place every paragraph and line alike, draw every part of the
// note alike, find the same positions under the pointer and keep the same note.
#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "desktop/notes/note_document.h"
#include "desktop/notes/note_document_layout.h"
#include "desktop/notes/note_text_edit.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {
namespace {

// An empty text gives a paragraph with no runs at all rather than one run holding an empty string,
// and the "bold" key is present only when it is true.
QJsonObject paragraph(const QString& text, bool bold = false) {
  QJsonObject run{{"text", text}};
  if (bold) run.insert("bold", true);
  return {{"type", "paragraph"}, {"runs", text.isEmpty() ? QJsonArray{} : QJsonArray{run}}};
}

// Tiny paragraphs (Qt's drawing stops by the positions it noted, so these are the first a stale
// position would hide), paragraphs that wrap, lists, checked items, headings, dividers, cards and
// right-to-left text.
QJsonArray mixedNote(int count) {
  QJsonArray blocks;
  for (int i = 0; i < count; ++i) {
    const QString n = QString::number(i);
    // The edit steps in the test pick paragraphs by number and count on this order. For example
    // 119 % 9 = 2 is a paragraph that wraps, 120 % 9 = 3 a list item and 121 % 9 = 4 a checked
    // item, so a changed cycle changes what those steps exercise.
    switch (i % 9) {
      case 0: blocks.append(paragraph(QString())); break;
      case 1: blocks.append(paragraph(QStringLiteral("x"))); break;
      case 2:
        blocks.append(paragraph(QStringLiteral("A longer paragraph %1 that wraps over more than one line in a narrow "
                                               "text area, with a few more words")
                                    .arg(n)));
        break;
      case 3: blocks.append(QJsonObject{{"type", "bullet"}, {"runs", QJsonArray{QJsonObject{{"text", "point " + n}}}}}); break;
      case 4: blocks.append(QJsonObject{{"type", "todo"}, {"text", "task " + n}, {"checked", i % 2 == 1}}); break;
      // Odd numbers are checked: 4 is open, 13 is checked, and so is 121, which the steps type
      // into.
      case 5: blocks.append(paragraph(QStringLiteral("yy"))); break;
      case 6: blocks.append(QJsonObject{{"type", "heading"}, {"level", 2}, {"text", "Heading " + n}}); break;
      case 7:
        // Every ninth entry takes turns over a cycle of 27: 7 is a divider, 16 a numbered item, 25
        // a card, then 34 is a divider again.
        if (i % 27 == 7) blocks.append(QJsonObject{{"type", "divider"}});
        else if (i % 27 == 16) blocks.append(QJsonObject{{"type", "ordered"}, {"runs", QJsonArray{QJsonObject{{"text", "step " + n}}}}});
        else blocks.append(QJsonObject{{"type", "image"}, {"file_id", "f" + n}, {"width", 800}, {"height", 600}});
        break;
      default:
        // Right-to-left text comes once in 45 entries, at 8, 53, 98 and so on. The step that types
        // Hebrew letters relies on 53 being one of them.
        blocks.append(i % 45 == 8 ? paragraph(QStringLiteral("\u05e9\u05dc\u05d5\u05dd %1").arg(n)) : paragraph("bold " + n, true));
        break;
    }
  }
  return blocks;
}

NoteDocStyle layoutStyle() {
  NoteDocStyle style;
  style.mutedColor = QColor("#999999");
  return style;
}

// Both text areas must go through the same settings, since a difference in font, margin or width
// would show up as a layout difference.
void prepare(QTextEdit* edit, const QJsonArray& blocks) {
  edit->setAcceptRichText(false);
  edit->setFrameShape(QFrame::NoFrame);
  edit->document()->setDocumentMargin(24);
  QFont font = edit->font();
  // A size in pixels does not depend on the screen's resolution, so the steps that expect a
  // certain number of new lines wrap less differently from one machine to another.
  font.setPixelSize(16);
  edit->setFont(font);
  edit->resize(420, 320);
  // A flat grey picture, 40 high and as wide as asked, stands for every card whatever its JSON
  // says, so both documents get identical pixels to draw.
  const NoteObjectRenderer cards = [](const QJsonObject&, int width) {
    QImage image(width, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::gray);
    return image;
  };
  blocksToDocument(edit->document(), blocks, layoutStyle(), cards, 300);
  edit->show();
  // The events of showing and sizing have to be handled before the size is asked for, because the
  // text wraps at the width they settle.
  QCoreApplication::processEvents();
  (void)edit->document()->documentLayout()->documentSize();
}

// Twelve significant digits keep small shifts visible, as in 1234.015625, while rounding noise in
// the last bits of a double drops out.
QString number(qreal value) { return QString::number(value, 'g', 12); }

QString rectText(const QRectF& rect) {
  return number(rect.x()) + ',' + number(rect.y()) + ' ' + number(rect.width()) + 'x' + number(rect.height());
}

// Every paragraph's place and every line's place, width and text, and the note's size.
QStringList placesOf(const QTextDocument* doc) {
  const QAbstractTextDocumentLayout* layout = doc->documentLayout();
  QStringList places{QStringLiteral("size ") + number(layout->documentSize().width()) + 'x' +
                     number(layout->documentSize().height())};
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    places << QStringLiteral("block %1 at %2").arg(block.blockNumber()).arg(rectText(layout->blockBoundingRect(block)));
    const QTextLayout* lines = block.layout();
    for (int i = 0; i < lines->lineCount(); ++i) {
      const QTextLine line = lines->lineAt(i);
      places << QStringLiteral("  line %1 at %2 text %3+%4 natural %5")
                    .arg(i)
                    .arg(rectText(line.rect()))
                    .arg(line.textStart())
                    .arg(line.textLength())
                    .arg(number(line.naturalTextWidth()));
    }
  }
  return places;
}

// Entries are compared in order and only the first mismatch is returned, with an empty string
// meaning equal. The size comes first in the list, so a wrong total height is reported before the
// paragraph that caused it.
std::string firstDifference(const QStringList& ours, const QStringList& qts) {
  for (int i = 0; i < qMin(ours.size(), qts.size()); ++i)
    if (ours[i] != qts[i]) return (ours[i] + QStringLiteral("  but Qt: ") + qts[i]).toStdString();
  if (ours.size() != qts.size()) return "a different number of places";
  return std::string();
}

// Blocks read back get fresh ids where the note had none.
QJsonArray withoutIds(QJsonArray blocks) {
  // The iterator walks the function's own copy, and toObject() gives another copy, so the changed
  // object has to be written back.
  for (auto it = blocks.begin(); it != blocks.end(); ++it) {
    QJsonObject block = it->toObject();
    block.remove("id");
    *it = block;
  }
  return blocks;
}

// Draws the strip of the document that ends at `bottom`. With bottom 500 and height 120 the
// painter moves by -380, so document rows 380 to 500 land on image rows 0 to 120. Near the top of
// the note the strip begins above the document and that part stays white.
QImage band(QTextDocument* doc, qreal bottom, int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.translate(0, height - bottom);
  doc->drawContents(&painter, QRectF(0, bottom - height, width, height));
  return image;
}

class NoteDocumentLayoutTest : public ::testing::Test {
 protected:
  NoteDocumentLayoutTest() {
    qtApp();
    prepare(&note, mixedNote(240));
    prepare(&qt, mixedNote(240));
  }

  // Both text areas get the same edit.
  void edit(const std::function<void(QTextEdit*)>& change) {
    change(&note);
    change(&qt);
  }

  // Areas drawn from the top of the note down, each ending inside a paragraph (where Qt's drawing
  // would stop too early, the paragraph at the bottom of the area is missing) or starting a little
  // above one (where it would start too late, the end of the paragraph above is missing).
  void expectTheSameDrawing(const std::string& step) {
    const int width = note.viewport()->width();
    int differing = 0;
    for (QTextBlock block = note.document()->begin(); block.isValid(); block = block.next()) {
      const QRectF rect = note.document()->documentLayout()->blockBoundingRect(block);
      // For a paragraph at 1000 that is 20 high the strips end at 1010 and 1090. With a height of
      // 120 they cover 890 to 1010, which stops halfway through it, and 970 to 1090, which starts
      // 30 above it. The minimum of 1 keeps the first strip reaching into a very flat paragraph.
      for (const qreal bottom : {rect.top() + qMax<qreal>(1, rect.height() / 2), rect.top() + 90}) {
        if (band(note.document(), bottom, width, 120) != band(qt.document(), bottom, width, 120)) {
          // Only the first differing strip is reported, since one misplaced paragraph can spoil
          // many strips after it.
          if (++differing == 1) ADD_FAILURE() << step << ": drawn differently near paragraph " << block.blockNumber();
        }
      }
    }
    // The last strip ends exactly at the note's end, which the strips tied to paragraphs need not
    // reach.
    const qreal end = note.document()->documentLayout()->documentSize().height();
    EXPECT_EQ(band(note.document(), end, width, 200), band(qt.document(), end, width, 200)) << step;
  }

  void expectTheSameLayout(const std::string& step) {
    EXPECT_EQ(firstDifference(placesOf(note.document()), placesOf(qt.document())), std::string()) << step;
    expectTheSameDrawing(step);
  }

  // Both are reached as QTextEdit*, so one change function can drive either of them.
  NoteTextEdit note;
  QTextEdit qt;
};

// A negative block number means the last paragraph and a negative offset the end of the paragraph.
// The length of a block counts its separator, hence the -1 that keeps the cursor before it.
void placeCursor(QTextEdit* edit, int blockNumber, int offset) {
  const QTextBlock block =
      blockNumber < 0 ? edit->document()->lastBlock() : edit->document()->findBlockByNumber(blockNumber);
  QTextCursor cursor(block);
  cursor.setPosition(offset < 0 ? block.position() + block.length() - 1 : block.position() + offset);
  edit->setTextCursor(cursor);
}

// The paragraph is looked up when the returned function runs, not when the step is built, so its
// number refers to the note as the earlier steps left it.
std::function<void(QTextEdit*)> typing(int blockNumber, int offset, const QString& text) {
  return [=](QTextEdit* edit) {
    placeCursor(edit, blockNumber, offset);
    for (const QChar c : text) {
      // Each character is sent as its own key press, so "abc" makes three edits, as real typing
      // does. The event carries only the text and no key code, which lets it deliver Hebrew
      // letters too.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(edit, &press);
    }
  };
}

// The cursor is placed once and then moves with the keys, so repeated Backspace from the end
// erases backwards through the paragraph.
std::function<void(QTextEdit*)> keys(int blockNumber, int offset, Qt::Key key, int times) {
  return [=](QTextEdit* edit) {
    placeCursor(edit, blockNumber, offset);
    for (int i = 0; i < times; ++i) QTest::keyClick(edit, key);
  };
}

// The change, which must leave the paragraph with `lines` more lines (fewer when negative).
std::function<void(QTextEdit*)> changingLines(int blockNumber, int lines, const std::function<void(QTextEdit*)>& change) {
  return [=](QTextEdit* edit) {
    // The paragraph is found again by number on each count, so the change must not add or remove
    // paragraphs above it.
    const auto count = [&] { return edit->document()->findBlockByNumber(blockNumber).layout()->lineCount(); };
    const int before = count();
    change(edit);
    EXPECT_EQ(count() - before, lines) << "paragraph " << blockNumber;
  };
}

TEST_F(NoteDocumentLayoutTest, EditsLayOutDrawAndKeepTheNoteAsQtsOwnLayoutDoes) {
  // Without an equal start, later differences could not be blamed on an edit, so the test stops
  // here.
  ASSERT_EQ(firstDifference(placesOf(note.document()), placesOf(qt.document())), std::string());
  struct Step {
    const char* name;
    std::function<void(QTextEdit*)> change;
    // Keystrokes the note layout lays out in place (-1: not checked).
    int inPlace = -1;
  };
  // The steps build on one another and their order matters: the 85 Backspaces take away the 85
  // characters typed just before. An expected count is the number of keystrokes, such as 29 for
  // the item that wraps.
  const std::vector<Step> steps{
      {"typing in a paragraph in the middle", typing(118, -1, QStringLiteral("abc"))},
      {"typing at the top while the middle is still behind", typing(1, 0, QStringLiteral("Qq"))},
      {"typing near the end", typing(235, -1, QStringLiteral("e"))},
      {"erasing in a list item", keys(120, -1, Qt::Key_Backspace, 2)},
      {"typing in a checked item", typing(121, -1, QStringLiteral("zz"))},
      // The paragraphs below move without being laid out again.
      {"typing until a paragraph wraps anew",
       changingLines(119, 2, typing(119, -1, QStringLiteral(" and more words, quite a few of them, to wrap it onto two more lines of the text area"))),
       85},
      {"erasing until it is two lines shorter", changingLines(119, -2, keys(119, -1, Qt::Key_Backspace, 85)), 85},
      {"typing until a one-line item wraps",
       changingLines(121, 1, typing(121, -1, QStringLiteral(" with words enough to wrap it"))), 29},
      {"typing in a paragraph below the moved ones", typing(137, -1, QStringLiteral("q")), 1},
      {"typing until two paragraphs wrap, one after the other",
       [](QTextEdit* edit) {
         // The first paragraph's new line pushes the second one down, so the second then wraps
         // after having been moved. Each text has 26 characters, which makes the 52 expected
         // below.
         changingLines(128, 1, typing(128, -1, QStringLiteral(" and more words to wrap it")))(edit);
         changingLines(146, 1, typing(146, -1, QStringLiteral(" and more words to wrap it")))(edit);
       },
       52},
      // Near the end Qt moves them, so that the note's end it notes stays right.
      {"typing until a paragraph near the end wraps",
       changingLines(227, 1, typing(227, -1, QStringLiteral(" and more words to wrap it")))},
      {"typing right-to-left text", typing(53, -1, QStringLiteral("\u05d0\u05d1"))},
      {"a word made bold",
       [](QTextEdit* edit) {
         QTextCursor cursor(edit->document()->findBlockByNumber(2));
         // Selects the first four characters, "A lo". Only the format changes, yet the wider
         // letters can still alter the wrapping.
         cursor.setPosition(cursor.position() + 4, QTextCursor::KeepAnchor);
         QTextCharFormat bold;
         bold.setFontWeight(700);
         cursor.mergeCharFormat(bold);
       }},
      {"undoing twice",
       [](QTextEdit* edit) {
         // What is undone depends on the steps before this one, so a step inserted above changes
         // what is tested here.
         edit->undo();
         edit->undo();
       }},
      {"a paragraph split in two", keys(101, 10, Qt::Key_Return, 1)},
      {"typing in an empty paragraph", typing(180, 0, QStringLiteral("m"))},
      {"erasing across paragraphs",
       [](QTextEdit* edit) {
         QTextCursor cursor(edit->document()->findBlockByNumber(150));
         // The selection runs through the first character of the third paragraph, so one Backspace
         // removes two paragraph breaks and joins what is left.
         cursor.setPosition(edit->document()->findBlockByNumber(152).position() + 1, QTextCursor::KeepAnchor);
         edit->setTextCursor(cursor);
         QTest::keyClick(edit, Qt::Key_Backspace);
       }},
      {"typing, then a narrower text area",
       [](QTextEdit* edit) {
         typing(200, -1, QStringLiteral("w"))(edit);
         // The resize follows the keystroke with no event loop in between, so the new width
         // arrives before any pause in typing.
         edit->resize(360, 320);
       }},
      {"typing at the very end", typing(-1, -1, QStringLiteral("end"))},
  };
  for (const Step& step : steps) {
    // The counter keeps adding up over the whole test, so a step is judged by how much it grows.
    const int before = noteLayoutInPlaceEdits(note.document());
    edit(step.change);
    if (step.inPlace >= 0) {
      EXPECT_EQ(noteLayoutInPlaceEdits(note.document()) - before, step.inPlace) << step.name;
    }
    expectTheSameLayout(step.name);
  }
  // Most keystrokes were laid out in place, and Qt's text area has its own layout.
  EXPECT_GE(noteLayoutInPlaceEdits(note.document()), 12);
  EXPECT_EQ(noteLayoutInPlaceEdits(qt.document()), -1);

  // No layout comparison comes between this typing and the hit tests, so the positions are asked
  // for straight after an edit.
  edit(typing(60, -1, QStringLiteral("later")));
  const QAbstractTextDocumentLayout* ours = note.document()->documentLayout();
  const QAbstractTextDocumentLayout* qts = qt.document()->documentLayout();
  for (qreal y = 0; y < qts->documentSize().height(); y += 17) {
    // The points cover the left margin of 24, the text itself and, at 400, a place beyond the text
    // area, now 360 wide. A fuzzy hit gives the nearest position for those as well.
    for (const qreal x : {10.0, 60.0, 200.0, 400.0})
      ASSERT_EQ(ours->hitTest(QPointF(x, y), Qt::FuzzyHit), qts->hitTest(QPointF(x, y), Qt::FuzzyHit)) << x << ',' << y;
  }
  edit(typing(119, -1, QStringLiteral(" pause")));
  // This has to be checked before the wait below, which runs the event loop and so lets the
  // catching up happen.
  EXPECT_TRUE(noteLayoutBehind(note.document()));
  // Once typing pauses, Qt's own layout catches up.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !noteLayoutBehind(note.document()); }, 5000));
  EXPECT_EQ(note.document()->idealWidth(), qt.document()->idealWidth());
  expectTheSameLayout("after the pause");
  // Equal places do not prove equal content, so the blocks read back from both documents are
  // compared too.
  EXPECT_EQ(withoutIds(documentToBlocks(note.document())), withoutIds(documentToBlocks(qt.document())));
}

}  // namespace
}  // namespace pellumo::desktop::test
