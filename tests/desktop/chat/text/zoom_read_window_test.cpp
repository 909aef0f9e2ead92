/*
 * Drives ZoomReadWindow with synthetic key, wheel and mouse events and reads the result from its
 * font size, style sheet and visibility. Short texts are checked through textLabel(), long ones
 * through readerView(), where the label is null. The reader tests compare copied and selected text
 * with the source string, since the document splits it into paragraphs of its own.
 */
#include "desktop/chat/text/zoom_read_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QPointer>
#include <QTest>
#include <QWheelEvent>

#include "desktop/chat/text/text_reader_view.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class ZoomReadWindowTest : public ::testing::Test {
protected:
    // Widgets can only be constructed once a QApplication exists, so this runs ahead of each test
    // body.
    void SetUp() override { test::qtApp(); }
};

// Puts dy in the angle delta and leaves the pixel delta empty. sendEvent delivers before it
// returns, so the new font size can be read at once and the event may live on the stack.
void ctrlWheel(QWidget* target, int dy) {
    QWheelEvent e(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, dy), Qt::NoButton,
                  Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

TEST_F(ZoomReadWindowTest, KeysZoomWithinLimits) {
    auto* w = new ZoomReadWindow(QStringLiteral("text"), QStringLiteral("Enlarge"));
    EXPECT_EQ(w->fontPx(), 32);
    // Ten steps of 4 take 32 to 72.
    for (int i = 0; i < 10; ++i) QTest::keyClick(w, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(w->fontPx(), 72);
    QTest::keyClick(w, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(w->fontPx(), 68);
    QTest::keyClick(w, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(w->fontPx(), 72);
    // Twenty steps down from 72 would give -8, so the result of 16 shows the lower limit.
    for (int i = 0; i < 20; ++i) QTest::keyClick(w, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(w->fontPx(), 16);
    QTest::keyClick(w, Qt::Key_Plus);
    EXPECT_EQ(w->fontPx(), 16) << "without Ctrl nothing zooms";
    EXPECT_TRUE(w->textLabel()->styleSheet().contains(QStringLiteral("font-size: 16px")));
    delete w;
}

TEST_F(ZoomReadWindowTest, WheelStepsByFourAndZeroDeltaIgnored) {
    auto* w = new ZoomReadWindow(QStringLiteral("text"), QStringLiteral("Enlarge"));
    // Only the sign of the delta counts: 720 adds one step of 4, and -15 takes one step off again.
    ctrlWheel(w->textLabel(), 720);
    EXPECT_EQ(w->fontPx(), 36);
    ctrlWheel(w->textLabel(), -15);
    EXPECT_EQ(w->fontPx(), 32);
    ctrlWheel(w->textLabel(), 0);
    EXPECT_EQ(w->fontPx(), 32);
    delete w;
}

TEST_F(ZoomReadWindowTest, EscAndDoubleClickWithoutSelectionClose) {
    // QPointer turns null when the window is destroyed, which tells deletion apart from mere
    // hiding.
    QPointer<ZoomReadWindow> w = new ZoomReadWindow(QStringLiteral("a few words"), QStringLiteral("Enlarge"));
    w->show();
    w->textLabel()->setSelection(0, 3);
    QTest::mouseDClick(w->textLabel(), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(w) << "a double-click with a selection goes to the label";
    EXPECT_TRUE(w->isVisible());
    QTest::keyClick(w, Qt::Key_Escape);
    // Closing only schedules the deletion, and no event loop runs here to carry it out, so the
    // deferred delete is flushed by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w);
}

TEST_F(ZoomReadWindowTest, PlainTextOnly) {
    // The window lives on the stack but has WA_DeleteOnClose set, so it must not be closed in this
    // test.
    ZoomReadWindow w(QStringLiteral("<b>bold</b>"), QStringLiteral("Enlarge"));
    EXPECT_EQ(w.textLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(w.testAttribute(Qt::WA_DeleteOnClose));
}

// A text of any length opens in a reader that holds it whole, in paragraphs of bounded length,
// and copies back exactly what the sender wrote.
TEST_F(ZoomReadWindowTest, LongTextOpensWholeInBoundedParagraphs) {
    QString megabyte;
    while (megabyte.size() < (1 << 20)) megabyte += QStringLiteral("lorem ipsum dolor sit amet ");
    // Each emoji is a surrogate pair, giving 100000 units without a line break, and a cut at an
    // odd index would split a pair.
    QString emoji;
    for (int i = 0; i < 50000; ++i) emoji += QStringLiteral("\U0001F984");
    QString lines;
    for (int i = 0; i < 10000; ++i) lines += QStringLiteral("line %1\r\n").arg(i);
    // The last text has no space to break at, then holds U+2029, the character Qt itself uses
    // between paragraphs in selected text, so it has to be told apart from the reader's own
    // breaks.
    const QString texts[] = {megabyte, emoji, lines, QString(1 << 20, u'w') + QStringLiteral("\u2029end\n")};
    for (const QString& text : texts) {
        ZoomReadWindow w(text, QStringLiteral("Enlarge"));
        w.show();
        QCoreApplication::processEvents();
        ASSERT_EQ(w.textLabel(), nullptr);
        TextReaderView* reader = w.readerView();
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->objectName(), QStringLiteral("zoomReadText"));
        EXPECT_TRUE(reader->isReadOnly());
        EXPECT_EQ(reader->sourceText(), text);
        const QTextDocument* document = reader->document();
        int longest = 0;
        // A block's length includes its paragraph separator, hence the minus one.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            longest = std::max(longest, block.length() - 1);
        EXPECT_LE(longest, TextReaderView::kPieceLength);
        // The reader reaches the end of the text.
        reader->verticalScrollBar()->setValue(reader->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        reader->selectAll();
        // Cleared first so that the text read back can only come from this copy.
        QApplication::clipboard()->clear();
        reader->copy();
        EXPECT_EQ(QApplication::clipboard()->text(), text);
    }
}

TEST_F(ZoomReadWindowTest, ReaderSelectionMapsToSourceAcrossLineEnds) {
    const QString text = QString(600, u'a') + QStringLiteral("\r\nsecond line\rthird");
    ZoomReadWindow w(text, QStringLiteral("Enlarge"));
    TextReaderView* reader = w.readerView();
    ASSERT_NE(reader, nullptr);
    // "aaa…" is cut in two pieces; the carriage return and line feed end one paragraph.
    EXPECT_EQ(reader->document()->blockCount(), 4);
    QTextCursor cursor(reader->document());
    // Position 595 lies past the cut between the pieces: source index 594.
    cursor.setPosition(595);
    // Block 2 starts at 600 + 2 = 602, one position each for the cut and the line end. In the
    // source it also starts at 602, because the line end there is two characters, so the selection
    // ends at 608 in both.
    cursor.setPosition(reader->document()->findBlockByNumber(2).position() + 6, QTextCursor::KeepAnchor);
    reader->setTextCursor(cursor);
    // Source range 594 to 608: six letters, the two line end characters and six more letters.
    EXPECT_EQ(reader->selectedSourceText(), QString(6, u'a') + QStringLiteral("\r\nsecond"));
    // The key goes to the window, yet the reader's style sheet must change, one step from 32 to
    // 36.
    QTest::keyClick(&w, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_TRUE(reader->styleSheet().contains(QStringLiteral("font-size: 36px")));
}

}  // namespace
}  // namespace pellumo::desktop
