/*
 * Tests a label that keeps a message's source text apart from what it displays. The display may
 * gain break points, escaped markup, emoji pictures, an ellipsis and a link, while selecting and
 * copying have to lead back to the source characters. Tests feed a label through setContent, whose
 * two flags turn on links and the single-line form. Sizes are compared with QLabel's own answers,
 * reached by a qualified call, or with a second label that was asked nothing before. Very long
 * texts check that the layout work stays bounded.
 */
#include "desktop/chat/text/message_text_label.h"

#include <gtest/gtest.h>

#include <functional>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include "desktop/chat/text/emoji_pictures.h"
#include "desktop/ui/colour_emoji.h"
#include "desktop/ui/theme_palette.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// Labels and fonts need an application object, so it has to exist before a test body creates its
// first widget. The fixture keeps no state of its own.
class MessageTextLabelTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtApp(); }
};

QString repeated(const QString& unit, int times) {
    QString out;
    out.reserve(unit.size() * times);
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// What a sender or the service may push as one message text.
struct HostileText {
    const char* name;
    QString text;
};

// Each text has to pass one of the label's bounds on characters, lines or pictures, because the
// test that uses the list expects all of them to be clipped.
QList<HostileText> hostileTexts() {
    // The phrase is 27 characters long and the division rounds down, so one more repetition is
    // added: 38,837 * 27 = 1,048,599 characters, which truncate then cuts to exactly 1,048,576.
    QString megabyte = repeated(QStringLiteral("lorem ipsum dolor sit amet "), (1 << 20) / 27 + 1);
    megabyte.truncate(1 << 20);
    return {
        {"1 MB of words", megabyte},
        {"1 MB without a space", QString(1 << 20, u'w')},
        {"50,000 emoji", repeated(QStringLiteral("\U0001F606"), 50000)},
        {"50,000 emoji the text font lacks", repeated(QStringLiteral("\U0001F984"), 50000)},
        {"10,000 lines", repeated(QStringLiteral("line\n"), 10000)},
        {"10,000 empty lines", QString(10000, u'\n')},
        {"10,000 lines ended by CR LF", repeated(QStringLiteral("line\r\n"), 10000)},
        {"50,000 joined emoji", repeated(QStringLiteral("\U0001F606\u200D"), 50000)},
        {"20,000 combining marks on one letter", QStringLiteral("e") + QString(20000, QChar(0x0301))},
        {"links and emoji", repeated(QStringLiteral("https://example.com/\U0001F600 \U0001F44D\U0001F3FD "), 20000)},
    };
}

// The label's own document, as QLabel laid it out.
QTextDocument* documentOf(const QLabel& label) { return label.findChild<QTextDocument*>(); }

// Neighbouring characters of the same format can share one fragment, so the fragment's length is
// added and not 1: three equal emoji in a row may be a single fragment of length 3.
int pictureObjects(const QTextDocument& document) {
    int count = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().objectType() == EmojiPictures::kObjectType) count += it.fragment().length();
    return count;
}

TEST_F(MessageTextLabelTest, LongRunsGetBreakPoints) {
    struct Case {
        const char* name;
        QString text;
        int breaks;
    };
    // Thirty letters is where break points set in: one zero-width space in each of the 29 gaps, so
    // 59 characters are displayed. CJK text gets none, however long the run here, and neither does
    // a run of 41 characters that holds a combining mark.
    const Case cases[] = {
        {"29 letters", QString(29, u'a'), 0},
        {"30 letters", QString(30, u'a'), 29},
        {"40 CJK", QString(40, QChar(0x4E2D)), 0},
        {"two short words", QStringLiteral("hello world"), 0},
        {"run with combining mark", QString(20, u'a') + QChar(0x0301) + QString(20, u'b'), 0},
    };
    for (const Case& c : cases) {
        MessageTextLabel label;
        label.setContent(c.text, false, false);
        EXPECT_EQ(label.displayText().count(QChar(0x200B)), c.breaks) << c.name;
        EXPECT_EQ(label.displayText().size(), c.text.size() + c.breaks) << c.name;
        // The end of the displayed text must map to the end of the source; for 30 letters,
        // position 59 leads back to 30.
        EXPECT_EQ(label.displayToSource(int(label.displayText().size())), c.text.size()) << c.name;
    }
}

TEST_F(MessageTextLabelTest, SelectionSpanningBreakPointsCopiesSourceText) {
    MessageTextLabel label;
    // Thirty-five letters are enough for break points, so positions in the source and in the
    // display drift apart. A selection of ten source characters from position 2 must come back
    // without the zero-width spaces between them.
    const QString source = QString(35, u'x') + QStringLiteral(" tail");
    label.setContent(source, false, false);
    label.show();
    label.setSourceSelection(2, 10);
    EXPECT_EQ(label.selectedSourceText(), source.mid(2, 10));
    EXPECT_TRUE(label.copySelection());
    EXPECT_EQ(QApplication::clipboard()->text(), source.mid(2, 10));
    label.clearSelection();
    EXPECT_FALSE(label.copySelection());
}

TEST_F(MessageTextLabelTest, RichTextEscapesAndCopiesSourceCharacters) {
    MessageTextLabel label;
    const QString source = QStringLiteral("<b>&\"x\"</b> https://a.com/?q=<i>\nnext");
    label.setContent(source, true, false);
    // The link turns the label to rich text. From then on the message's own angle brackets,
    // ampersand and quotes must be escaped, or QLabel would read them as markup.
    EXPECT_EQ(label.textFormat(), Qt::RichText);
    ASSERT_EQ(label.links().size(), 1);
    EXPECT_FALSE(label.text().contains(QStringLiteral("<b>")));
    EXPECT_TRUE(label.text().contains(QStringLiteral("&lt;b&gt;&amp;&quot;x&quot;")));
    EXPECT_TRUE(label.text().contains(QStringLiteral("<br>")));
    label.show();
    label.setSourceSelection(0, int(source.size()));
    EXPECT_EQ(label.selectedSourceText(), source);
}

TEST_F(MessageTextLabelTest, LinkColourFollowsBubbleOwner) {
    QWidget mineBubble;
    // Set before the label gets its content, so the link is coloured for the right owner from the
    // start.
    mineBubble.setProperty("mine", true);
    auto* mine = new MessageTextLabel(&mineBubble);
    mine->setContent(QStringLiteral("go https://a.com"), true, false);
    EXPECT_EQ(mine->linkColorName(), mine->palette().color(QPalette::WindowText).name());

    QWidget otherBubble;
    otherBubble.setProperty("mine", false);
    auto* other = new MessageTextLabel(&otherBubble);
    other->setContent(QStringLiteral("go https://a.com"), true, false);
    // The expected colour depends on the theme, so the test derives light or dark from the palette
    // and holds under either.
    const bool dark = other->palette().color(QPalette::Window).lightness() < 128;
    EXPECT_EQ(other->linkColorName(), brandText(themeColor(dark)).name());
}

TEST_F(MessageTextLabelTest, DoubleClickSelectsParagraphOrWholeText) {
    MessageTextLabel label;
    label.setContent(QStringLiteral("first line\n\nthird words here"), false, false);
    // Pinned to the top left so that the click position can be worked out from font metrics;
    // centred text would begin somewhere down the 200 pixels of height.
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.resize(400, 200);
    label.show();
    QSignalSpy blank(&label, &MessageTextLabel::blankDoubleClicked);
    QSignalSpy started(&label, &MessageTextLabel::selectionStarted);
    // A double click on blank space would now select the whole text. Getting just the third
    // paragraph, with no blank signal counted, shows that the click was taken as one on a word.
    QObject::connect(&label, &MessageTextLabel::blankDoubleClicked, &label, &MessageTextLabel::selectAll);
    // A word in the third paragraph: the whole paragraph gets selected.
    const QFontMetrics fm(label.font());
    const int lineH = fm.lineSpacing();
    // The empty paragraph takes up a line, so the third starts two lines down. With lines of 16
    // pixels the click lands at y = 40, in the middle of that line.
    QTest::mouseDClick(&label, Qt::LeftButton, {}, QPoint(fm.horizontalAdvance(QStringLiteral("thi")), lineH * 2 + lineH / 2));
    EXPECT_EQ(label.selectedSourceText(), QStringLiteral("third words here"));
    EXPECT_EQ(blank.count(), 0);
    EXPECT_GE(started.count(), 1);
}

TEST_F(MessageTextLabelTest, ParagraphAt) {
    struct Case {
        QString text;
        int index;
        int start;
        int length;
    };
    // The length leaves out the line end, both for a line feed and for CR LF. Index 3 in the
    // fourth row is the line feed of an empty paragraph, giving start 3 and length 0. An index
    // past the end, 99 in a text of three, falls back to the last paragraph.
    const Case cases[] = {
        {QStringLiteral("ab\ncd"), 4, 3, 2},
        {QStringLiteral("ab\ncd"), 2, 0, 2},  // on the line feed: the paragraph it ends
        {QStringLiteral("ab\r\ncd"), 0, 0, 2},
        {QStringLiteral("ab\n\ncd"), 3, 3, 0},
        {QStringLiteral("abc"), 99, 0, 3},
        {QString(), 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto [start, length] = MessageTextLabel::paragraphAt(c.text, c.index);
        EXPECT_EQ(start, c.start) << c.text.toStdString() << " @" << c.index;
        EXPECT_EQ(length, c.length) << c.text.toStdString() << " @" << c.index;
    }
}

TEST_F(MessageTextLabelTest, SelectionOwnerClearsOtherLabelOnly) {
    MessageTextLabel a;
    MessageTextLabel b;
    a.setContent(QStringLiteral("alpha"), false, false);
    b.setContent(QStringLiteral("beta"), false, false);
    a.show();
    b.show();
    // Shared by the labels to remember which one holds the selection; a QPointer turns null by
    // itself if that label is destroyed.
    QPointer<MessageTextLabel> holder;
    a.setSelection(0, 3);
    MessageTextLabel::setSelectionOwner(holder, &a);
    MessageTextLabel::setSelectionOwner(holder, &a);
    EXPECT_TRUE(a.hasSelectedText()) << "a repeat from the same label keeps its selection";
    MessageTextLabel::setSelectionOwner(holder, &b);
    EXPECT_FALSE(a.hasSelectedText());
    EXPECT_EQ(holder, &b);
}

TEST_F(MessageTextLabelTest, SingleLineElidesToWidth) {
    MessageTextLabel label;
    label.setContent(QString(200, u'w'), false, true);
    label.resize(120, 30);
    label.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), 118);
    // Eliding changes the displayed text alone, so the full source stays at hand for copying and
    // for other widths.
    EXPECT_EQ(label.sourceText(), QString(200, u'w'));
}

TEST_F(MessageTextLabelTest, CopyKeyCopiesSourceSelection) {
    MessageTextLabel label;
    // Forty letters get 39 break points, so the key must go through the label's own copying; the
    // displayed characters would bring the zero-width spaces along.
    label.setContent(QString(40, u'k'), false, false);
    label.show();
    label.setSourceSelection(0, 40);
    // The clipboard outlives a test, so text left from an earlier copy could otherwise hide a key
    // press that did nothing.
    QApplication::clipboard()->clear();
    QTest::keySequence(&label, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), QString(40, u'k'));
}

// A label sized by a layout is asked for its height at several widths before it paints; what it
// paints afterwards must be the text laid out at its own width, as a label asked nothing paints it.
TEST_F(MessageTextLabelTest, PaintsAsAnUnaskedLabelAfterSizesAtOtherWidths) {
    const QString multi = QStringLiteral("The quick brown fox jumps over the lazy dog, again and again,\n") +
                          QString(45, u'w') + QStringLiteral(" then some more words to wrap");
    const QString linked = QStringLiteral("see https://example.com/a/very/long/path/for/wrapping and more text after it");
    struct Case {
        const char* name;
        QString text;
        bool linkify;
    };
    const Case cases[] = {{"plain", multi, false}, {"links", linked, true}};
    const int asked[] = {90, 140, 260, 410, 700};
    for (const Case& c : cases) {
        MessageTextLabel cached;
        cached.setContent(c.text, c.linkify, false);
        MessageTextLabel unasked;
        unasked.setContent(c.text, c.linkify, false);
        cached.resize(260, 200);
        unasked.resize(260, 200);
        cached.show();
        unasked.show();
        // Asked three times over, so that later rounds meet heights that may have been kept from
        // the first.
        for (int round = 0; round < 3; ++round)
            for (int w : asked) (void)cached.heightForWidth(w);
        for (int paintWidth : {180, 320}) {
            (void)cached.heightForWidth(paintWidth);
            cached.resize(paintWidth, cached.heightForWidth(paintWidth));
            // The other widths are asked again after the resize, so the last width asked for is
            // not the one painted. A layout left standing at 700 would then show up as different
            // line breaks at 180.
            for (int w : asked) (void)cached.heightForWidth(w);
            // The pictures can be equal only at equal size, so the second label takes over the
            // height and is itself asked for none.
            unasked.resize(paintWidth, cached.height());
            const QImage a = cached.grab().toImage();
            const QImage b = unasked.grab().toImage();
            EXPECT_EQ(a, b) << c.name << " at " << paintWidth;
        }
    }
}

// Every change that moves the text gives new sizes, also through QLabel's own setters.
TEST_F(MessageTextLabelTest, KeptHeightsFollowEveryLayoutChange) {
    const QString text = QStringLiteral("several words that wrap over a few lines when the label is narrow enough");
    struct Case {
        const char* name;
        std::function<void(MessageTextLabel&)> change;
    };
    const Case cases[] = {
        {"setContent", [](MessageTextLabel& l) { l.setContent(QStringLiteral("short"), false, false); }},
        {"setText", [](MessageTextLabel& l) { l.setText(QStringLiteral("x\ny\nz")); }},
        {"font", [](MessageTextLabel& l) {
             QFont f = l.font();
             f.setPointSize(f.pointSize() * 2);
             l.setFont(f);
         }},
        {"margin", [](MessageTextLabel& l) { l.setMargin(12); }},
        {"indent", [](MessageTextLabel& l) { l.setIndent(40); }},
        {"contents margins", [](MessageTextLabel& l) { l.setContentsMargins(30, 5, 30, 5); }},
        {"style sheet", [](MessageTextLabel& l) { l.setStyleSheet(QStringLiteral("font-size: 22px; padding: 6px;")); }},
        {"no wrap", [](MessageTextLabel& l) { l.setWordWrap(false); }},
        {"rich text", [](MessageTextLabel& l) { l.setContent(QStringLiteral("go to https://example.com now"), true, false); }},
        {"single line", [](MessageTextLabel& l) { l.setContent(l.sourceText(), false, true); }},
        {"size policy", [](MessageTextLabel& l) { l.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }},
    };
    const int widths[] = {60, 120, 250};
    for (const Case& c : cases) {
        MessageTextLabel label;
        label.setContent(text, false, false);
        label.show();
        // Fills whatever the label keeps before the change is made; without these questions there
        // would be no old answer to catch.
        for (int w : widths) (void)label.heightForWidth(w);
        (void)label.sizeHint();
        (void)label.minimumSizeHint();
        c.change(label);
        // The qualified call goes past the label's override and gives QLabel's answer for the text
        // and settings as they now are. A height kept from before the change would differ from it.
        for (int w : widths)
            EXPECT_EQ(label.heightForWidth(w), label.QLabel::heightForWidth(w)) << c.name << " at " << w;
        EXPECT_EQ(label.minimumSizeHint(), label.QLabel::minimumSizeHint()) << c.name;
        // The preferred size may differ from QLabel's, so it is compared with that of a label that
        // went through the same change without having been asked for any size before it.
        MessageTextLabel fresh;
        fresh.setContent(text, false, false);
        fresh.show();
        c.change(fresh);
        EXPECT_EQ(label.sizeHint(), fresh.sizeHint()) << c.name;
    }
}

// Sizes of plain text are measured apart from the label's own document; they are QLabel's own
// answers for every kind of text, font, direction, alignment and width.
TEST_F(MessageTextLabelTest, PlainTextSizesAreQLabelsOwn) {
    const QString words = QStringLiteral("the quick brown fox jumps over a lazy dog while we plan lunch ");
    const QString texts[] = {
        QStringLiteral("Lunch at noon?"),
        words + words + words,
        words + QStringLiteral("\n\nSecond paragraph\n"),
        QStringLiteral("trailing spaces     "),
        QStringLiteral("   leading spaces"),
        QStringLiteral("tab\tseparated\tcolumns\tand\tmore"),
        QStringLiteral("windows\r\nline ends\r\n"),
        QString(80, u'w') + QStringLiteral(" after a long run"),
        QString(60, QChar(0x4E2D)) + QStringLiteral("混合 text 中文"),
        QStringLiteral("مرحبا بالعالم، هذه رسالة طويلة بما يكفي لتلتف على عدة أسطر"),
        QStringLiteral("שלום עולם mixed with English words and more"),
        QStringLiteral("emoji \U0001F600\U0001F44D\U0001F3FD and flags \U0001F1E9\U0001F1EA"),
        QStringLiteral("e\u0301 combining a\u0308 marks"),
        QStringLiteral("x"),
        QStringLiteral("\n"),
        words.repeated(40),
    };
    QFont big;
    big.setPixelSize(22);
    QFont small;
    small.setPixelSize(10);
    small.setBold(true);
    const QFont fonts[] = {QFont(), big, small};
    // From no room at all to the largest width a widget can have. Sixteen texts in three fonts and
    // four variants make 192 labels, and these eight widths make 1536 comparisons of heights.
    const int widths[] = {0, 1, 37, 120, 251, 504, 1000, QWIDGETSIZE_MAX};
    for (const QString& text : texts) {
        for (const QFont& font : fonts) {
            // Variant 0 leaves the label as it is; the others change one thing each, so a failure
            // names the setting that caused it.
            for (int variant = 0; variant < 4; ++variant) {
                MessageTextLabel label;
                label.setFont(font);
                label.setContent(text, false, false);
                if (variant == 1) label.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                if (variant == 2) label.setLayoutDirection(Qt::RightToLeft);
                // Four different margins add 10 pixels across and 7 down, so mixing up the two
                // directions would change a height.
                if (variant == 3) label.setContentsMargins(3, 5, 7, 2);
                const QString what = text.left(20) + QStringLiteral(" font %1 variant %2").arg(font.pixelSize()).arg(variant);
                for (int w : widths)
                    EXPECT_EQ(label.heightForWidth(w), label.QLabel::heightForWidth(w)) << qPrintable(what) << " at " << w;
                EXPECT_EQ(label.minimumSizeHint(), label.QLabel::minimumSizeHint()) << qPrintable(what);
            }
        }
    }
}

// A layout asks for the height at an unbounded width (the minimum size) after heights where the
// text wraps; the answer is QLabel's own whichever width was asked first, for paragraphs of
// different lengths, lines of different heights and spaces of every kind where a line may end.
TEST_F(MessageTextLabelTest, UnboundedHeightAfterWrappedHeightsIsQLabelsOwn) {
    const QString words = QStringLiteral("the quick brown fox jumps over a lazy dog while we plan lunch ");
    const QString texts[] = {
        words.repeated(3),
        words + QStringLiteral("\nshort\n\n") + words.repeated(2),
        words.repeated(2) + QStringLiteral("\U0001F600 at the end"),
        QStringLiteral("\U0001F600\U0001F44D ") + words.repeated(2),
        QString(40, QChar(0x4E2D)) + QChar(0x3000) + words + QChar(0x3000) + QString(40, QChar(0x6587)),
        words + QStringLiteral("\t") + words + QStringLiteral("\u00a0") + words,
        QStringLiteral("שלום עולם ") + words + QStringLiteral(" مرحبا بالعالم ") + words,
        words.trimmed() + QStringLiteral("\r\n") + words,
    };
    QFont odd;
    // A fractional size tends to give line heights that are not whole pixels, so adding up many
    // lines depends on where rounding takes place.
    odd.setPointSizeF(10.7);
    QFont big;
    big.setPixelSize(22);
    const QFont fonts[] = {QFont(), odd, big};
    const int firstWidths[] = {0, 60, 200};
    for (const QString& text : texts) {
        for (const QFont& font : fonts) {
            for (int first : firstWidths) {
                // A new label for each first width, as the order of the questions is what is
                // tested: heights kept from another round would hide it.
                MessageTextLabel label;
                label.setFont(font);
                label.setContent(text, false, false);
                const QString what = text.left(16) + QStringLiteral(" at %1 first, %2 pt").arg(first).arg(font.pointSizeF());
                EXPECT_EQ(label.heightForWidth(first), label.QLabel::heightForWidth(first)) << qPrintable(what);
                EXPECT_EQ(label.heightForWidth(QWIDGETSIZE_MAX), label.QLabel::heightForWidth(QWIDGETSIZE_MAX))
                    << qPrintable(what);
                EXPECT_EQ(label.minimumSizeHint(), label.QLabel::minimumSizeHint()) << qPrintable(what);
                // The preferred height has to be the one that belongs to the preferred width, not
                // to some width asked for earlier.
                EXPECT_EQ(label.sizeHint().height(), label.QLabel::heightForWidth(label.sizeHint().width()))
                    << qPrintable(what);
            }
        }
    }
}

// Whatever length a text has, a bubble lays out a bounded prefix of it, answers each width a
// layout asks for once, and still hands the whole text to copying.
TEST_F(MessageTextLabelTest, HostileTextsAreLaidOutWithinBounds) {
    const qsizetype limit = MessageTextLabel::kShownTextLimit;
    const int widths[] = {120, 180, 240, 300, 360, 420, 480, 533, 600, 700};
    for (const HostileText& c : hostileTexts()) {
        QWidget bubble;
        bubble.setMaximumWidth(560);
        auto* layout = new QVBoxLayout(&bubble);
        auto* label = new MessageTextLabel(&bubble);
        // Given before the content, so that the clipped text can be closed with the link when it
        // is built.
        label->setShowMoreText(QStringLiteral("Show more"));
        layout->addWidget(label);
        label->setContent(c.text, true, false);
        bubble.resize(560, 400);
        bubble.show();
        QCoreApplication::processEvents();
        (void)label->grab();

        EXPECT_EQ(label->sourceText(), c.text) << c.name;
        EXPECT_TRUE(label->isClipped()) << c.name;
        EXPECT_LE(label->shownLength(), limit) << c.name;
        EXPECT_LE(label->pictures().size(), MessageTextLabel::kShownPictures) << c.name;
        // Cut where the bound is reached, not before.
        const QStringView shown = QStringView(c.text).left(label->shownLength());
        // Lines are parted by line feeds, so a given number of lines holds one feed less.
        EXPECT_LE(shown.count(u'\n'), MessageTextLabel::kShownLines - 1) << c.name;
        // At least one of the three bounds must be the cause of the cut. The character bound may
        // stop short by up to the longest emoji, since the cut must not fall inside one; pictures
        // and lines have to reach their bound exactly.
        EXPECT_TRUE(label->shownLength() >= limit - EmojiPictures::kLongestEmoji ||
                    label->pictures().size() == MessageTextLabel::kShownPictures ||
                    shown.count(u'\n') == MessageTextLabel::kShownLines - 1)
            << c.name;
        // Break points at most double the prefix; "…" and the link follow it.
        EXPECT_LE(label->displayText().size(), 2 * limit + 32) << c.name;
        QTextDocument* document = documentOf(*label);
        ASSERT_NE(document, nullptr) << c.name;
        EXPECT_LE(document->characterCount(), 2 * limit + 32) << c.name;
        EXPECT_LE(document->blockCount(), limit) << c.name;
        EXPECT_EQ(pictureObjects(*document), int(label->pictures().size())) << c.name;

        // The counter also holds layouts made while the bubble was shown, so the difference is
        // taken. Ten widths in three rounds are 30 questions and may cost ten layouts at most.
        const int before = label->measuringLayouts();
        for (int round = 0; round < 3; ++round)
            for (int w : widths) (void)label->heightForWidth(w);
        EXPECT_LE(label->measuringLayouts() - before, int(std::size(widths))) << c.name << ": a width laid out twice";

        label->selectAll();
        // Selecting all of a clipped text must copy the whole source, including what the bubble
        // does not show.
        ASSERT_TRUE(label->copySelection()) << c.name;
        EXPECT_EQ(QApplication::clipboard()->text(), c.text) << c.name;
    }
}

// Emoji are laid out as pictures of the colour font, each drawn from the font once, so that a
// run of them costs what letters cost.
TEST_F(MessageTextLabelTest, EmojiAreDrawnOncePerKindAsPictures) {
    if (colourEmojiFamily().isEmpty()) GTEST_SKIP() << "no colour emoji font installed: nothing is drawn as a picture";
    MessageTextLabel label;
    // Two kinds of emoji, 200 times each, make the 400 pictures expected further down; a
    // repetition is five UTF-16 units long, the space included.
    const QString text = repeated(QStringLiteral("\U0001F606\U0001F984 "), 200);
    label.setContent(text, false, false);
    label.resize(400, label.heightForWidth(400));
    label.show();
    (void)label.grab();
    // Taken after the first painting, when both kinds have been drawn. The count is shared by all
    // labels, so its growth matters here and not its value.
    const int drawn = EmojiPictures::renderedCount();
    for (int w : {300, 350, 400}) {
        label.resize(w, label.heightForWidth(w));
        (void)label.grab();
    }
    EXPECT_EQ(EmojiPictures::renderedCount(), drawn) << "pictures are kept, not drawn from the font again";
    // Drawn in colour: many strongly coloured pixels, which outline glyphs in the text colour lack.
    const QImage shot = label.grab().toImage();
    int coloured = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The distance between a pixel's strongest and weakest channel measures colour: grey
            // gives 0, while red 250, green 200, blue 40 gives 210. The comparison adds 1 for a
            // pixel above 80 and 0 otherwise.
            coloured += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 80;
        }
    EXPECT_GT(coloured, 1000);
    ASSERT_EQ(label.pictures().size(), 400);
    EXPECT_EQ(pictureObjects(*documentOf(label)), 400);
    // Every unit of an emoji selects the picture; copying gives back the source characters.
    label.setSourceSelection(1, 3);
    // Each emoji is two units, so units 1 to 3 cover half of the first and all of the second. The
    // selection grows to whole pictures and yields units 0 to 3.
    EXPECT_EQ(label.selectedSourceText(), text.mid(0, 4));
}

// A short text with an emoji takes the width its characters need, as the same text without the
// emoji does: the rich text that sets the emoji apart is not measured as if it were shown.
TEST_F(MessageTextLabelTest, EmojiTextIsAsWideAsItsCharacters) {
    MessageTextLabel emoji;
    emoji.setContent(QStringLiteral("\U0001F606 nice"), true, false);
    MessageTextLabel letters;
    letters.setContent(QStringLiteral("xx nice"), true, false);
    // Two letters stand in for the emoji's two units. Their widths are not the same in a font,
    // hence the tolerance of 8 pixels.
    EXPECT_NEAR(emoji.sizeHintWidth(), letters.sizeHintWidth(), 8);
    EXPECT_EQ(emoji.sizeHint().height(), letters.sizeHint().height());
}

// The "Show more" link under a clipped text asks for the reader; a real link of the text never does.
// A clicked link opens and leaves the text as it was: no dotted focus frame stays around it.
TEST_F(MessageTextLabelTest, AClickedLinkKeepsNoFocusFrame) {
    MessageTextLabel label;
    label.setContent(QStringLiteral("docs at https://example.com/guide today"), true, false);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.resize(400, 60);
    label.show();
    // A focus frame would be drawn in an active window. Without activating it first, the
    // comparison could succeed although a frame remained after the click.
    QApplication::setActiveWindow(&label);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&label));
    QCoreApplication::processEvents();
    const QImage before = label.grab().toImage();
    QSignalSpy links(&label, &QLabel::linkActivated);

    const QFontMetrics metrics(label.font());
    // The measured text ends inside the address, so the click lands within the link, a little
    // below the middle of the first line.
    const QPoint at = label.contentsRect().topLeft() +
                      QPoint(metrics.horizontalAdvance(QStringLiteral("docs at https://exa")), metrics.height() / 2 + 2);
    QTest::mouseClick(&label, Qt::LeftButton, {}, at);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(links.count(), 1);
    EXPECT_EQ(links.at(0).at(0).toString(), QStringLiteral("https://example.com/guide"));
    EXPECT_TRUE(label.grab().toImage() == before) << "the link is drawn as before the click";
}

TEST_F(MessageTextLabelTest, ShowMoreLinkAsksForTheReader) {
    MessageTextLabel label;
    label.setShowMoreText(QStringLiteral("Show more"));
    const QString text = repeated(QStringLiteral("word https://example.com "), 1000);
    label.setContent(text, true, false);
    ASSERT_TRUE(label.isClipped());
    EXPECT_TRUE(label.displayText().endsWith(QStringLiteral("\u2026\nShow more")));
    label.resize(300, label.heightForWidth(300));
    label.show();
    QCoreApplication::processEvents();
    QSignalSpy more(&label, &MessageTextLabel::showMoreRequested);
    QSignalSpy links(&label, &QLabel::linkActivated);

    // A click on the link's last line, where the label draws its document.
    QTextDocument* document = documentOf(label);
    ASSERT_NE(document, nullptr);
    // Nothing follows the link, so it is found on the last line of the last block. A line's y
    // counts from its block, which is why the top of the block is added before the label's own
    // offset.
    const QTextBlock last = document->lastBlock();
    const QTextLine line = last.layout()->lineAt(last.layout()->lineCount() - 1);
    const QRectF box = document->documentLayout()->blockBoundingRect(last);
    const QPoint at = label.contentsRect().topLeft() +
                      QPointF(line.naturalTextRect().left() + 10, box.top() + line.y() + line.height() / 2).toPoint();
    QTest::mouseClick(&label, Qt::LeftButton, {}, at);
    ASSERT_EQ(more.count(), 1);
    // The click also passes through the ordinary link signal, so a receiver must ask
    // isShowMoreLink before it opens an address; a real link answers false.
    ASSERT_EQ(links.count(), 1);
    EXPECT_TRUE(MessageTextLabel::isShowMoreLink(links.at(0).at(0).toString()));
    EXPECT_FALSE(MessageTextLabel::isShowMoreLink(QStringLiteral("https://example.com")));
    EXPECT_EQ(label.sourceText(), text);
}

// A text within the bound shows whole, without "…" or a link.
TEST_F(MessageTextLabelTest, TextWithinTheBoundShowsWhole) {
    MessageTextLabel label;
    label.setShowMoreText(QStringLiteral("Show more"));
    // Exactly as long as the bound, which must still count as within it. The CJK character gets no
    // break points, so the display can be compared with the source as it stands.
    const QString text = QString(MessageTextLabel::kShownTextLimit, QChar(0x4E2D));
    label.setContent(text, true, false);
    EXPECT_FALSE(label.isClipped());
    EXPECT_EQ(label.displayText(), text);
    // Links were asked for, but the text holds none and no emoji either, so the label stays with
    // plain text.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

// One line (a merged record's title) elides within its own bound, with its emoji as pictures,
// and never reads the text as markup.
TEST_F(MessageTextLabelTest, SingleLineWithEmojiElidesAsPlainCharacters) {
    MessageTextLabel label;
    const QString text = QStringLiteral("\U0001F600 <b>bold</b> ") + QString(2000, u'w');
    label.setContent(text, false, true);
    label.resize(160, 30);
    label.show();
    QCoreApplication::processEvents();
    // The second width elides anew, and the checks below then see a text that was cut more than
    // once.
    label.resize(150, 30);
    QCoreApplication::processEvents();
    EXPECT_FALSE(label.text().contains(QStringLiteral("<b>")));
    EXPECT_LE(label.sizeHintWidth(), QFontMetrics(label.font()).horizontalAdvance(QString(MessageTextLabel::kShownTextLimit, u'w')));
    ASSERT_NE(documentOf(label), nullptr);
    // The label's text holds the brackets in escaped form, while the document built from it shows
    // them as typed. Seeing them there proves that they were not taken as bold markup.
    EXPECT_TRUE(documentOf(label)->toPlainText().contains(QStringLiteral("<b>bold</b>"))) << qPrintable(label.text());
    EXPECT_EQ(pictureObjects(*documentOf(label)), 1);

    // A run of one emoji cut by the elision: every picture left of "…" is one.
    MessageTextLabel run;
    run.setContent(repeated(QStringLiteral("\U0001F600"), 100), false, true);
    run.resize(150, 30);
    run.show();
    QCoreApplication::processEvents();
    ASSERT_NE(documentOf(run), nullptr);
    // In plain text a picture appears as one object replacement character, so comparing their
    // number with the picture count shows that each stands for a picture.
    const QString shown = documentOf(run)->toPlainText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_GT(shown.count(QChar::ObjectReplacementCharacter), 3);
    EXPECT_EQ(pictureObjects(*documentOf(run)), shown.count(QChar::ObjectReplacementCharacter));
    EXPECT_EQ(label.sourceText(), text);
}

}  // namespace
}  // namespace pellumo::desktop
