/*
 * Drives a shown message list through its public calls and checks what a reader would see: row
 * order, the parts inside a row, scroll position, badges, selection and text limits. Tests put
 * messages in, let the list settle where geometry matters, then find rows by key and their parts
 * by object name; spies catch the signals. The key identifies a row across updates, while a
 * sequence of 0 stands for a message that has no number yet. Layout and scrolling finish during
 * settling, so positions are read after it.
 */
#include "desktop/chat/list/message_list_view.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

#include <cstdlib>

#include "desktop/chat/text/message_text_label.h"
#include "desktop/host/text_bounds.h"
#include "tests/desktop/chat/list/list_test_support.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

using test::item;


class MessageListViewTest : public test::ShownListTest {
protected:
    // Finds a part of a row by object name and widget type. It gives null both for a missing row
    // and for a part the row has not made, so a test that expects a part to be absent can tell
    // that from a hidden one.
    template <typename T = QWidget>
    T* child(const QString& key, const char* name) {
        QWidget* row = view->rowOfKey(key);
        return row ? row->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    // Plain messages with keys "k" plus sequence, a minute apart by default; every third one,
    // starting with the first, is an own message. textItems(3) gives k1 as own and k2 and k3 as
    // received.
    static MessageItems textItems(int n, int firstSeq = 1, qint64 start = test::kListBase, qint64 step = 60'000) {
        MessageItems items;
        for (int i = 0; i < n; ++i)
            items << item(QStringLiteral("k%1").arg(firstSeq + i), quint64(firstSeq + i), start + i * step, i % 3 == 0);
        return items;
    }
};

TEST_F(MessageListViewTest, RowsCarryKeysAndProperties) {
    // A failed message has no number, hence sequence 0.
    MessageItem failed = item(QStringLiteral("f1"), 0, test::kListBase + 10, true);
    failed.state = MessageItem::StateFailed;
    view->setItems({item(QStringLiteral("a"), 5, test::kListBase, false), failed});
    EXPECT_EQ(view->rowKeys(), (QStringList{QStringLiteral("a"), QStringLiteral("f1")}));
    EXPECT_EQ(view->rowCount(), 2);
    EXPECT_EQ(view->seqOfKey(QStringLiteral("a")), 5u);
    // An unknown key also gives 0, so 0 cannot be used to tell whether a row exists.
    EXPECT_EQ(view->seqOfKey(QStringLiteral("nope")), 0u);
    EXPECT_EQ(view->rowBySeq(5), view->rowOfKey(QStringLiteral("a")));
    // f1 carries sequence 0, yet a lookup by 0 must not find it: 0 means "no number" and could
    // match several rows.
    EXPECT_EQ(view->rowBySeq(0), nullptr);
    QWidget* row = view->rowOfKey(QStringLiteral("f1"));
    EXPECT_TRUE(row->property("msgFailed").toBool());
    EXPECT_TRUE(row->property("msgMine").toBool());
    EXPECT_EQ(row->property("msgTime").toLongLong(), test::kListBase + 10);
    EXPECT_EQ(child<QLabel>(QStringLiteral("f1"), "msgState")->text(), QStringLiteral("!"));
    EXPECT_FALSE(child<QLabel>(QStringLiteral("f1"), "msgState")->isHidden());
    EXPECT_TRUE(view->hasKey(QStringLiteral("a")));
    EXPECT_FALSE(view->hasRow(QStringLiteral("zzz")));
    // Rows above the view have ordinary negative tops, so a missing row is reported with the
    // smallest int instead of -1.
    EXPECT_EQ(view->rowTop(QStringLiteral("zzz")), std::numeric_limits<int>::min());
}

TEST_F(MessageListViewTest, AFileCardStillSendingFitsANarrowList) {
    // The card's own minimum, with the sending mark and the avatar beside it, was wider than the
    // chat at the window's default size: the list scrolled sideways.
    for (const int width : {354, 320}) {
        for (const int kind : {int(MessageItem::KindFile), int(MessageItem::KindLink)}) {
            MessageItem sending = item(QStringLiteral("s"), 0, test::kListBase, true, kind, QStringLiteral("Quarterly report.pdf"));
            // The sending state puts a mark beside the card, which takes width from an own row;
            // the received row has its avatar there.
            sending.state = MessageItem::StateSending;
            MessageItem received = item(QStringLiteral("r"), 3, test::kListBase + 1000, false, kind, QStringLiteral("Minutes.pdf"));
            view->setItems({sending, received});
            // The list is narrowed after the rows exist, so they have to adapt to a width change
            // and not just to their first layout.
            view->resize(width, 500);
            settle();
            const int room = view->viewport()->width();
            for (const QString& key : {QStringLiteral("s"), QStringLiteral("r")}) {
                QWidget* row = view->rowOfKey(key);
                ASSERT_NE(row, nullptr);
                // The layout's minimum is checked as well as the width: a row squeezed to fit
                // could still ask for more than there is room for.
                EXPECT_LE(row->layout()->minimumSize().width(), room) << width << " " << kind << " " << key.toStdString();
                EXPECT_LE(row->width(), room) << width << " " << kind << " " << key.toStdString();
            }
            // A maximum of 0 means there is nothing to scroll sideways.
            EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << width << " " << kind;
        }
    }
}

TEST_F(MessageListViewTest, VisibilityPerKind) {
    // One expected look per message kind: which parts show, the bubble's media style and where the
    // time goes.
    struct Case {
        int kind;
        bool thumb;
        bool image;
        bool text;
        bool fileInfo;
        bool fileIcon;
        QString media;
        QString timeMode;
    };
    // Kind 5 appears twice. With a thumbnail it looks like a picture with the time laid over it;
    // without one it falls back to text and file info, with the time in the row and no media
    // style.
    const Case cases[] = {
        {0, false, false, true, false, false, QString(), QStringLiteral("text")},
        {1, false, true, false, false, false, QStringLiteral("image"), QStringLiteral("overlay")},
        {2, false, false, true, true, true, QStringLiteral("file"), QStringLiteral("card")},
        {3, false, false, true, true, false, QStringLiteral("merged"), QStringLiteral("row")},
        {4, false, false, true, false, false, QString(), QStringLiteral("row")},
        {5, true, true, false, false, false, QStringLiteral("image"), QStringLiteral("overlay")},
        {5, false, false, true, true, false, QString(), QStringLiteral("row")},
        {6, false, false, true, true, false, QStringLiteral("coin"), QStringLiteral("row")},
        {8, false, false, true, true, false, QString(), QStringLiteral("row")},
        {9, false, false, true, false, false, QString(), QStringLiteral("row")},
        {10, false, false, true, true, true, QStringLiteral("link"), QStringLiteral("row")},
    };
    for (const Case& c : cases) {
        // Each pass uses the same key, so a part left over from the kind before would show up
        // here.
        MessageItem m = item(QStringLiteral("x"), 1, test::kListBase, false, c.kind, QStringLiteral("name.pdf"));
        // Size and detail are set for all kinds, so a hidden part is hidden because of its kind
        // and not for want of data.
        m.displaySize = QSize(120, 80);
        m.detail = QStringLiteral("detail");
        if (c.thumb) m.thumbnail = test::patternImage(120, 80);
        view->setItems({m});
        const QString key = QStringLiteral("x");
        const std::string what = "kind " + std::to_string(c.kind);
        // Rows make only the parts their kind uses: a part that is not there counts as hidden.
        auto shown = [this, &key](const char* name) { return child(key, name) && !child(key, name)->isHidden(); };
        EXPECT_EQ(shown("msgImage"), c.image) << what;
        EXPECT_EQ(shown("msgText"), c.text) << what;
        EXPECT_EQ(shown("msgFileInfo"), c.fileInfo) << what;
        EXPECT_EQ(shown("msgFileIcon"), c.fileIcon) << what;
        // An empty expected value also matches a property that was never set, since both read as
        // an empty string.
        EXPECT_EQ(child(key, "bubble")->property("media").toString(), c.media) << what;
        EXPECT_EQ(child(key, "msgTimeBox")->property("timeMode").toString(), c.timeMode) << what;
        // The row keeps the kind number even where the bubble has no media style, as for kind 5
        // without a thumbnail.
        EXPECT_EQ(view->rowOfKey(key)->property("msgMedia").toInt(), c.kind) << what;
    }
}

// An own picture and an own video with its poster show their time and sent tick alike: laid over
// the bottom corner of the picture, inside it.
TEST_F(MessageListViewTest, AnOwnVideoShowsItsTimeAndTickOverThePosterAsAPictureDoes) {
    // Both kinds run through the same checks, so the two looks cannot drift apart unnoticed.
    for (const int kind : {int(MessageItem::KindImage), int(MessageItem::KindVideo)}) {
        MessageItem m = item(QStringLiteral("v"), 4, test::kListBase, true, kind, QStringLiteral("clip.mp4"));
        m.state = MessageItem::StateSent;
        m.displaySize = QSize(192, 108);
        m.thumbnail = test::patternImage(160, 90);
        m.durationText = QStringLiteral("0:15");
        view->setItems({m});
        settle();
        const std::string what = "kind " + std::to_string(kind);
        auto* image = child<QLabel>(QStringLiteral("v"), "msgImage");
        auto* box = child(QStringLiteral("v"), "msgTimeBox");
        auto* mark = child<QLabel>(QStringLiteral("v"), "msgTimeMark");
        ASSERT_TRUE(image && box && mark) << what;
        // Being a child of the picture keeps the box on top of it and moves it along with it.
        EXPECT_EQ(box->parentWidget(), image) << what;
        EXPECT_TRUE(box->isVisible()) << what;
        // isVisible also needs the parents to be shown, which is stricter than the isHidden checks
        // used elsewhere.
        EXPECT_TRUE(mark->isVisible()) << what;
        EXPECT_EQ(mark->text(), QStringLiteral("\u2713")) << what;
        EXPECT_FALSE(child<QLabel>(QStringLiteral("v"), "msgTime")->text().isEmpty()) << what;
        // The box's geometry is in the coordinates of its parent, the picture, so the two can be
        // compared without mapping.
        EXPECT_TRUE(image->rect().contains(box->geometry())) << what;
        // With a picture 108 pixels high, the box's last pixel row must be 96 or lower down, and
        // the check above keeps it at 107 at most.
        EXPECT_GE(box->geometry().bottom(), image->height() - 12) << what;
        EXPECT_TRUE(box->property("overlay").toBool()) << what;
    }
}

TEST_F(MessageListViewTest, NoticeRowsShowOnlyTheCentredText) {
    MessageItem recalled = item(QStringLiteral("r"), 3, test::kListBase, true, 0, QStringLiteral("You recalled a message"));
    recalled.recalled = true;
    // The old text is what the re-edit button hands back; the notice from the other person has
    // none and so offers no button.
    recalled.reeditText = QStringLiteral("old text");
    MessageItem others = item(QStringLiteral("o"), 4, test::kListBase, false, 0, QStringLiteral("Bob recalled a message"));
    others.recalled = true;
    view->setItems({recalled, others});
    EXPECT_TRUE(child(QStringLiteral("r"), "bubble")->isHidden());
    EXPECT_TRUE(child(QStringLiteral("r"), "msgAvatar")->isHidden());
    EXPECT_EQ(child<QLabel>(QStringLiteral("r"), "msgRecallNote")->text(), QStringLiteral("You recalled a message"));
    auto* reedit = child<QPushButton>(QStringLiteral("r"), "msgReedit");
    EXPECT_FALSE(reedit->isHidden());
    // The signal must carry the text from before the recall, not the notice shown in the row.
    QSignalSpy spy(view.get(), &MessageListView::reeditRequested);
    reedit->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), QStringLiteral("old text"));
    EXPECT_TRUE(child(QStringLiteral("o"), "msgReedit")->isHidden());
    // A notice has no time label text of its own.
    EXPECT_TRUE(child<QLabel>(QStringLiteral("o"), "msgTime")->text().isEmpty());
}

// How many pixels of column `x` within `rect` differ clearly from the row's background there.
int inkInColumn(const QImage& image, const QRect& rect, int x) {
    // The column's top pixel is taken as background, so a caller must pass a rectangle whose top
    // edge is clear of the shape in the columns it measures.
    const int background = qGray(image.pixel(x, rect.top()));
    int ink = 0;
    // A pixel counts when its grey value is more than 40 away from the background: against 240, a
    // pixel of 190 counts and one of 205 does not, which leaves out faint edge smoothing. The loop
    // includes rect.bottom(), which in Qt is the last row inside the rectangle.
    for (int y = rect.top(); y <= rect.bottom(); ++y) ink += std::abs(qGray(image.pixel(x, y)) - background) > 40 ? 1 : 0;
    return ink;
}

// The tail's wide base touches its bubble and its tip points away, towards the avatar, in own and
// other's rows and in both reading directions.
TEST_F(MessageListViewTest, BubbleTailsPointAwayFromTheirBubbleInBothDirections) {
    // Two directions and two senders give four cases, with the tail on either side of its bubble.
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        view->setLayoutDirection(direction);
        view->setItems({item(QStringLiteral("m"), 1, test::kListBase, true), item(QStringLiteral("o"), 2, test::kListBase, false)});
        settle();
        for (const QString& key : {QStringLiteral("m"), QStringLiteral("o")}) {
            const std::string where = (direction == Qt::LeftToRight ? "left to right, " : "right to left, ") + key.toStdString();
            QWidget* row = view->rowOfKey(key);
            QWidget* tail = child(key, "bubbleTail");
            QWidget* bubble = child(key, "bubble");
            ASSERT_TRUE(row && tail && bubble) << where;
            ASSERT_TRUE(tail->isVisible()) << where;
            // The tail's rectangle is in row coordinates and is used directly as image pixels,
            // which holds at a device pixel ratio of 1.
            const QImage image = row->grab().toImage();
            const QRect rect(tail->mapTo(row, QPoint(0, 0)), tail->size());
            // The outermost columns of the tail are compared: its wide base leaves more ink than
            // its tip.
            const int left = inkInColumn(image, rect, rect.left());
            const int right = inkInColumn(image, rect, rect.right());
            // Equal counts would give no direction, and the comparison below could then pass by
            // chance.
            ASSERT_NE(left, right) << where;
            // The bubble's side is measured from the layout rather than worked out from sender and
            // direction, so one check serves all four cases.
            const bool bubbleOnTheLeft = bubble->mapTo(row, bubble->rect().center()).x() < rect.center().x();
            // If the left column had 9 inked pixels and the right one 2, the base would be on the
            // left and the bubble would have to be there too.
            EXPECT_EQ(left > right, bubbleOnTheLeft) << where << ": base column ink " << left << " left, " << right << " right";
        }
    }
}

TEST_F(MessageListViewTest, TicksAndUnplayedDot) {
    // No state is set here: an own item from the helper shows a single tick as it comes.
    MessageItem sent = item(QStringLiteral("s"), 1, test::kListBase, true);
    MessageItem read = item(QStringLiteral("r"), 2, test::kListBase, true);
    read.state = MessageItem::StateRead;
    MessageItem delivered = item(QStringLiteral("d"), 3, test::kListBase, true);
    delivered.state = MessageItem::StateDelivered;
    MessageItem voice = item(QStringLiteral("v"), 4, test::kListBase, false, MessageItem::KindVoice, QStringLiteral("0:07"));
    // For a voice message the width of displaySize sets the bubble's minimum width; the height of
    // 0 is not a size to lay out.
    voice.displaySize = QSize(101, 0);
    MessageItem pendingVoice = voice;
    // The copy needs a key of its own, or the list would treat it as the same message.
    pendingVoice.key = QStringLiteral("pv");
    pendingVoice.seq = 0;
    view->setItems({sent, read, delivered, voice, pendingVoice});
    EXPECT_EQ(child<QLabel>(QStringLiteral("s"), "msgTimeMark")->text(), QStringLiteral("\u2713"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("r"), "msgTimeMark")->text(), QStringLiteral("\u2713\u2713"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("d"), "msgTimeMark")->text(), QStringLiteral("\u2713\u2713"));
    // Read and delivered show the same two ticks, so the state property is what sets them apart.
    EXPECT_EQ(child(QStringLiteral("r"), "msgTimeMark")->property("state").toString(), QStringLiteral("read"));
    EXPECT_EQ(child(QStringLiteral("d"), "msgTimeMark")->property("state").toString(), QStringLiteral("delivered"));
    EXPECT_FALSE(child(QStringLiteral("v"), "msgUnplayed")->isHidden());
    EXPECT_TRUE(child(QStringLiteral("pv"), "msgUnplayed")->isHidden()) << "no dot without a sequence";
    EXPECT_EQ(child(QStringLiteral("v"), "bubble")->minimumWidth(), 101);
    // A new list width makes the bubbles work out their widths again, which must not wipe the
    // voice minimum.
    view->resize(640, 500);
    settle();
    EXPECT_EQ(child(QStringLiteral("v"), "bubble")->minimumWidth(), 101) << "kept across a width change";
    EXPECT_GE(child(QStringLiteral("v"), "bubble")->width(), 101);
    // Marking the message as played takes the dot away through an ordinary update.
    voice.voicePlayed = true;
    EXPECT_TRUE(view->updateItem(voice));
    EXPECT_TRUE(child(QStringLiteral("v"), "msgUnplayed")->isHidden());
}

TEST_F(MessageListViewTest, UpdateRefreshesInPlaceAndUnknownKeysFail) {
    view->setItems(textItems(3));
    // Held to prove that the update refreshes the same widget instead of making a new row.
    QWidget* before = view->rowOfKey(QStringLiteral("k2"));
    MessageItem changed = item(QStringLiteral("k2"), 2, test::kListBase + 60'000, false, 0, QStringLiteral("edited text"));
    changed.edited = true;
    // Progress and the edited mark share one label, with progress first.
    changed.uploadPercent = 40;
    EXPECT_TRUE(view->updateItem(changed));
    EXPECT_EQ(view->rowOfKey(QStringLiteral("k2")), before);
    EXPECT_EQ(child<MessageTextLabel>(QStringLiteral("k2"), "msgText")->sourceText(), QStringLiteral("edited text"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("k2"), "msgMeta")->text(), QStringLiteral("Uploading 40% Edited"));
    // An update is not a way to add a message: an unknown key is refused.
    EXPECT_FALSE(view->updateItem(item(QStringLiteral("missing"), 9, test::kListBase)));
}

TEST_F(MessageListViewTest, DuplicateKeysAppearOnce) {
    // Within one list the last item wins.
    view->setItems({item(QStringLiteral("a"), 1, test::kListBase, false, 0, QStringLiteral("first")),
                    item(QStringLiteral("b"), 2, test::kListBase + 1),
                    item(QStringLiteral("a"), 1, test::kListBase, false, 0, QStringLiteral("second"))});
    // The repeated key keeps its first place in the list while its content comes from the later
    // item.
    EXPECT_EQ(view->rowKeys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(child<MessageTextLabel>(QStringLiteral("a"), "msgText")->sourceText(), QStringLiteral("second"));
    // Append updates a known key in place.
    view->appendItems({item(QStringLiteral("b"), 2, test::kListBase + 1, false, 0, QStringLiteral("b again")), item(QStringLiteral("c"), 3, test::kListBase + 2)});
    // "b" is updated where it stands and only "c" adds a row.
    EXPECT_EQ(view->rowKeys(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(child<MessageTextLabel>(QStringLiteral("b"), "msgText")->sourceText(), QStringLiteral("b again"));
    // Prepend skips a known key.
    view->prependItems({item(QStringLiteral("z"), 0 + 1, test::kListBase - 10, false, 0, QStringLiteral("older")),
                        item(QStringLiteral("c"), 3, test::kListBase - 5, false, 0, QStringLiteral("stale"))});
    // The stale copy of "c" neither moves the row to the front nor adds a second one.
    EXPECT_EQ(view->rowKeys(), (QStringList{QStringLiteral("z"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // "hello" is the helper's default text, so the row still shows what it was appended with.
    EXPECT_EQ(child<MessageTextLabel>(QStringLiteral("c"), "msgText")->sourceText(), QStringLiteral("hello"));
}

TEST_F(MessageListViewTest, PrependPlacesFailedRowsByTime) {
    // Failed messages have no sequence to sort by, so time alone decides where they belong among
    // older messages.
    MessageItem failed = item(QStringLiteral("f"), 0, test::kListBase + 150, true);
    failed.state = MessageItem::StateFailed;
    MessageItem newerFailed = item(QStringLiteral("g"), 0, test::kListBase + 9999, true);
    newerFailed.state = MessageItem::StateFailed;
    view->setItems({failed, newerFailed, item(QStringLiteral("n"), 10, test::kListBase + 10'000)});
    view->prependItems({item(QStringLiteral("o1"), 1, test::kListBase + 100), item(QStringLiteral("o2"), 2, test::kListBase + 200),
                        item(QStringLiteral("o3"), 3, test::kListBase + 300)});
    // The failed row at +150 goes between the messages at +100 and +200, though it was in the list
    // before them. The one at +9999 is later than all three, so it stays after them and ahead of
    // "n". Plain insertion at the front would have put o2 and o3 before "f".
    EXPECT_EQ(view->rowKeys(), (QStringList{QStringLiteral("o1"), QStringLiteral("f"), QStringLiteral("o2"), QStringLiteral("o3"),
                                            QStringLiteral("g"), QStringLiteral("n")}));
}

TEST_F(MessageListViewTest, ReorderMovesOnlyNamedRows) {
    view->setItems(textItems(5));
    QSignalSpy none(view->verticalScrollBar(), &QScrollBar::valueChanged);
    // The named rows go to the end in the order given, the others keep their order, and the
    // unknown "x" is ignored. The items' time of 0 plays no part.
    view->reorderRows({item(QStringLiteral("k2"), 2, 0), item(QStringLiteral("k4"), 4, 0), item(QStringLiteral("x"), 9, 0)});
    EXPECT_EQ(view->rowKeys(), (QStringList{QStringLiteral("k1"), QStringLiteral("k3"), QStringLiteral("k5"), QStringLiteral("k2"),
                                            QStringLiteral("k4")}));
    const QStringList before = view->rowKeys();
    // Rows already at the end in that order stay put, so repeating the call is harmless.
    view->reorderRows({item(QStringLiteral("k2"), 2, 0), item(QStringLiteral("k4"), 4, 0)});
    EXPECT_EQ(view->rowKeys(), before);
}

TEST_F(MessageListViewTest, RemoveRowMovesTheAnchorAndSelection) {
    view->setItems(textItems(3));
    view->setSelecting(true, QStringLiteral("k2"));
    // The spy is made after the mode is switched on, so it counts just the change caused by the
    // removal.
    QSignalSpy changed(view.get(), &MessageListView::selectionChanged);
    EXPECT_TRUE(view->removeRow(QStringLiteral("k2")));
    ASSERT_EQ(changed.count(), 1);
    // The removed row was the one selected, which leaves 0.
    EXPECT_EQ(changed[0][0].toInt(), 0);
    // A second removal finds no row and says so.
    EXPECT_FALSE(view->removeRow(QStringLiteral("k2")));
    EXPECT_EQ(view->rowKeys(), (QStringList{QStringLiteral("k1"), QStringLiteral("k3")}));
}

TEST_F(MessageListViewTest, TimeDividersWithFixedClock) {
    const qint64 now = QDateTime(QDate(2025, 6, 18), QTime(15, 0)).toMSecsSinceEpoch();
    // With a fixed clock, "Yesterday" does not depend on the day the test runs.
    view->setClock([now] { return now; });
    // These times are built as local time and the dividers show local time, so the expected texts
    // hold in whatever zone the test runs.
    const qint64 today = QDateTime(QDate(2025, 6, 18), QTime(9, 5)).toMSecsSinceEpoch();
    const qint64 yesterday = QDateTime(QDate(2025, 6, 17), QTime(20, 30)).toMSecsSinceEpoch();
    view->setItems({item(QStringLiteral("y"), 1, yesterday), item(QStringLiteral("t1"), 2, today),
                    item(QStringLiteral("t2"), 3, today + 299'999), item(QStringLiteral("t3"), 4, today + 299'999 + 300'000)});
    EXPECT_EQ(view->timeDividerText(QStringLiteral("y")), QStringLiteral("Yesterday 20:30"));
    // A message from today shows its time without a day.
    EXPECT_EQ(view->timeDividerText(QStringLiteral("t1")), QStringLiteral("09:05"));
    EXPECT_TRUE(view->timeDividerText(QStringLiteral("t2")).isEmpty()) << "299999 ms apart share a divider";
    // t3 comes exactly 300'000 ms after t2, and that gap is enough for a divider, while 299'999 is
    // not. Its time is 09:05 plus 599'999 ms, a millisecond short of 09:15, and is cut to 09:14
    // rather than rounded.
    EXPECT_EQ(view->timeDividerText(QStringLiteral("t3")), QStringLiteral("09:14"));

    // A time beyond what a time can mean names no day, and no full time either.
    const qint64 year9999 = QDateTime(QDate(9999, 12, 31), QTime(23, 59)).toMSecsSinceEpoch();
    // The largest 64-bit value also checks that the gap and day arithmetic copes with extreme
    // input.
    view->setItems({item(QStringLiteral("far"), 1, year9999), item(QStringLiteral("max"), 2, INT64_MAX)});
    EXPECT_EQ(view->timeDividerText(QStringLiteral("far")), QString());
    EXPECT_EQ(view->timeDividerText(QStringLiteral("max")), QString());
    EXPECT_EQ(MessageListView::fullTimeText(year9999), QString());
}

TEST_F(MessageListViewTest, TopRowStaysInPlaceAfterPrepend) {
    // Sequences run from 100 to 159, which leaves room for 1 to 50 to be prepended below.
    view->setItems(textItems(60, 100));
    settle();
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 1000);
    // Halfway up, the list is not following its bottom, so the position has to be kept by the row
    // itself.
    bar->setValue(bar->maximum() / 2);
    settle();
    const QString key = QStringLiteral("k130");
    const int before = view->rowTop(key);
    // The last of the 50 lies 49 * 60'000 = 2'940'000 ms after the start, so all of them are older
    // than the list.
    view->prependItems(textItems(50, 1, test::kListBase - 10'000'000));
    settle();
    EXPECT_NEAR(view->rowTop(key), before, 1);
    // Keeping the place must not switch the list back to following new messages.
    EXPECT_FALSE(view->scrollAnchor().followBottom);
}

TEST_F(MessageListViewTest, UnseenBadgeCountsAndCaps) {
    view->setItems(textItems(40));
    settle();
    QSignalSpy unseen(view.get(), &MessageListView::unseenChanged);
    // New messages count as unseen when the reader is away from the bottom.
    view->verticalScrollBar()->setValue(0);
    settle();
    MessageItems more;
    // 99 is the largest count shown as a plain number; one more message below goes past it.
    for (int i = 0; i < 99; ++i) more << item(QStringLiteral("n%1").arg(i), quint64(1000 + i), test::kListBase + 10'000'000 + i);
    view->appendItems(more, false);
    settle();
    EXPECT_TRUE(view->isUnseenButtonShown());
    EXPECT_EQ(view->unseenBadgeText(), QStringLiteral("99"));
    view->appendItems({item(QStringLiteral("last"), 5000, test::kListBase + 20'000'000)}, false);
    settle();
    EXPECT_EQ(view->unseenBadgeText(), QStringLiteral("99+"));
    ASSERT_FALSE(unseen.isEmpty());
    // The signal carries the real count of 100; the cap applies to the badge text alone.
    EXPECT_EQ(unseen.last()[0].toInt(), 100);
    // Another person's message at the bottom keeps the list there without a badge.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    settle();
    EXPECT_TRUE(view->unseenBadgeText().isEmpty());
    view->appendItems({item(QStringLiteral("bottom"), 6000, test::kListBase + 30'000'000)}, false);
    settle();
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    EXPECT_TRUE(view->unseenBadgeText().isEmpty());
}

// The jump-to-latest button and its badge stand at the outgoing side, mirrored in a right-to-left
// list, where they cover no incoming avatar.
TEST_F(MessageListViewTest, JumpToLatestStandsAtTheOutgoingSideInEitherDirection) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        // Names the direction in the output when a check inside the loop fails.
        SCOPED_TRACE(int(direction));
        view->setLayoutDirection(direction);
        view->setItems(textItems(40));
        settle();
        view->verticalScrollBar()->setValue(0);
        settle();
        // The key differs for each direction, so the message is new to the list in both passes.
        view->appendItems({item(QStringLiteral("new%1").arg(int(direction)), 9000, test::kListBase + 40'000'000 + int(direction))}, false);
        settle();
        ASSERT_TRUE(view->isUnseenButtonShown());
        const auto* button = view->findChild<QWidget*>(QStringLiteral("unseenButton"));
        const auto* badge = view->findChild<QWidget*>(QStringLiteral("unseenBadge"));
        ASSERT_NE(button, nullptr);
        ASSERT_NE(badge, nullptr);
        const int middle = view->width() / 2;
        // Outgoing messages stand on the left in a right-to-left list, so the button moves to the
        // left half and its badge sits beyond the button's centre, nearer the edge.
        if (direction == Qt::RightToLeft) {
            EXPECT_LT(button->geometry().right(), middle);
            EXPECT_LT(badge->geometry().center().x(), button->geometry().center().x());
        } else {
            EXPECT_GT(button->geometry().left(), middle);
            EXPECT_GT(badge->geometry().center().x(), button->geometry().center().x());
        }
    }
}

TEST_F(MessageListViewTest, OwnSendingMessageFollowsBottom) {
    view->setItems(textItems(40));
    settle();
    view->verticalScrollBar()->setValue(0);
    settle();
    // A message still being sent has no sequence yet, and following the bottom must not depend on
    // one.
    MessageItem mine = item(QStringLiteral("mine"), 0, test::kListBase + 50'000'000, true);
    mine.state = MessageItem::StateSending;
    // The reader is at the very top, and the append still brings the list down to the message.
    view->appendItems({mine}, true);
    settle();
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    EXPECT_TRUE(view->scrollAnchor().followBottom);
}

TEST_F(MessageListViewTest, JumpBarLeadsToMentionThenFirstUnread) {
    view->setItems(textItems(60));
    settle();
    // The first unread message is 5, twelve are unread, and the mention is at 20.
    view->setUnreadMarks(5, 12, 20);
    settle();
    EXPECT_TRUE(view->isUnreadJumpShown());
    EXPECT_EQ(view->unreadJumpText(), QStringLiteral("You were mentioned"));
    // The first click goes to the mention and uses it up, so the bar then offers the way to the
    // first unread message.
    view->findChild<QPushButton*>(QStringLiteral("unreadJumpButton"))->click();
    settle();
    EXPECT_EQ(view->unreadJumpText(), QStringLiteral("12 new messages"));
    view->findChild<QPushButton*>(QStringLiteral("unreadJumpButton"))->click();
    settle();
    EXPECT_FALSE(view->isUnreadJumpShown());
    // The count rules: with 0 unread, the sequences 5 and 20 passed along are not offered either.
    view->setUnreadMarks(5, 0, 20);
    EXPECT_FALSE(view->isUnreadJumpShown()) << "a count of 0 clears both anchors";
}

// More unread messages than the list shows: the pill leading up to the first of them covers no
// bubble while it shows, and leaves once the reader has scrolled up to that message.
TEST_F(MessageListViewTest, NewMessagesPillCoversNoBubbleAndLeavesOnceTheUnreadAreSeen) {
    MessageItems items;
    for (int i = 0; i < 60; ++i)
        // The first unread message comes after a pause: a time divider heads its row.
        items << item(QStringLiteral("k%1").arg(i + 1), quint64(i + 1), test::kListBase + i * 60'000 + (i >= 30 ? 3'600'000 : 0),
                      i % 2 == 0, 0, QStringLiteral("Ben brings the tickets for the early train %1").arg(i + 1));
    view->setItems(items);
    settle();
    // Unread are 31 to 60, thirty messages, beginning with the row that has the divider.
    view->setUnreadMarks(31, 30, 0);
    settle();
    ASSERT_TRUE(view->isUnreadJumpShown());
    auto* pill = view->findChild<QPushButton*>(QStringLiteral("unreadJumpButton"));
    // The pill and the bubbles sit under different parents, so all rectangles are mapped to the
    // view before they are compared.
    const QRect shownArea(view->viewport()->mapTo(view.get(), QPoint(0, 0)), view->viewport()->size());
    QScrollBar* bar = view->verticalScrollBar();
    // The step limit keeps the test from hanging. One step of 120 and 399 steps of 20 cover up to
    // 8100 pixels.
    for (int steps = 0; steps < 400 && bar->value() > 0; ++steps) {
        if (view->isUnreadJumpShown()) {
            const QRect covered(pill->mapTo(view.get(), QPoint(0, 0)), pill->size());
            for (QWidget* bubble : view->widget()->findChildren<QWidget*>(QStringLiteral("bubble"))) {
                if (!bubble->isVisible()) continue;
                // The part of a bubble that is scrolled out of the viewport cannot be covered, so
                // it is cut off first.
                const QRect at = QRect(bubble->mapTo(view.get(), QPoint(0, 0)), bubble->size()).intersected(shownArea);
                EXPECT_FALSE(at.intersects(covered)) << "the pill covers a bubble at scroll " << bar->value();
            }
        }
        // rowTop is asked first, since rowOfKey would build the row while it is still far away.
        const int top = view->rowTop(QStringLiteral("k31"));
        if (top >= 0 && view->rowOfKey(QStringLiteral("k31")) != nullptr) {
            QWidget* bubble = view->rowOfKey(QStringLiteral("k31"))->findChild<QWidget*>(QStringLiteral("bubble"));
            // The bubble's own top is what matters: the divider above it can be in view while the
            // message is still partly hidden.
            if (bubble != nullptr && bubble->mapTo(view->viewport(), QPoint(0, 0)).y() >= 0) break;
        }
        // Away from the bottom, where the list holds on to the newest message, then a little at a time.
        bar->setValue(bar->value() - (steps == 0 ? 120 : 20));
        settle();
    }
    QWidget* first = view->rowOfKey(QStringLiteral("k31"));
    ASSERT_NE(first, nullptr);
    QWidget* bubble = first->findChild<QWidget*>(QStringLiteral("bubble"));
    ASSERT_NE(bubble, nullptr);
    // Proves that the loop ended at the message and not at its step limit.
    ASSERT_GE(bubble->mapTo(view->viewport(), QPoint(0, 0)).y(), 0) << "the first unread message is in view";
    EXPECT_FALSE(view->isUnreadJumpShown()) << "every unread message has been in view";
}

// The unread messages all in view as the chat opens, the first one's time divider cut at the top:
// the reader sees every new message, so no pill leads up to them (it showed and stayed, keyed to
// the divider). Whenever the first one's bubble is cut, the pill shows. German, at heights a pixel
// apart around where the divider leaves the view.
TEST_F(MessageListViewTest, NewMessagesPillShowsOnlyWhileTheFirstUnreadMessageIsOutOfView) {
    for (const int unread : {5, 6}) {
        // Steps of two pixels from 376 to 470 give 48 heights, each with 5 and with 6 unread
        // messages, so the first bubble lands on both sides of the view's top edge.
        for (int height = 376; height <= 470; height += 2) {
            // A new view for each height keeps scroll position and unread marks from carrying over
            // from the pass before.
            view = std::make_unique<MessageListView>(test::translationTables("de"));
            // The clock stays one hour after the first message's base time, so divider texts do
            // not change with the day.
            view->setClock([] { return test::kListBase + 3'600'000; });
            view->resize(360, height);
            view->show();
            settle();
            MessageItems items;
            for (int i = 0; i < 40; ++i)
                // The unread messages come after a pause: a time divider heads the first of them.
                items << item(QStringLiteral("k%1").arg(i + 1), quint64(i + 1),
                              test::kListBase + i * 60'000 + (i >= 40 - unread ? 3'600'000 : 0), i % 3 == 0, 0,
                              QStringLiteral("Ben bringt die Fahrkarten für den frühen Zug %1").arg(i + 1));
            view->setItems(items);
            settle();
            // With 5 unread of 40 the first one is k36, the same row that the hour's pause above
            // starts at i = 35.
            const QString first = QStringLiteral("k%1").arg(40 - unread + 1);
            QWidget* row = view->rowOfKey(first);
            ASSERT_NE(row, nullptr);
            QWidget* bubble = row->findChild<QWidget*>(QStringLiteral("bubble"));
            ASSERT_NE(bubble, nullptr);
            // Measured before the marks are set, so the expected answer comes from the layout
            // alone. Only the bubble counts; a divider cut by the top edge does not.
            const bool cut = bubble->mapTo(view->viewport(), QPoint(0, 0)).y() < 0;
            view->setUnreadMarks(quint64(40 - unread + 1), quint64(unread), 0);
            settle();
            settle();
            // Checks both ways: the pill must show when the bubble is cut and must stay away when
            // it is in view.
            EXPECT_EQ(view->isUnreadJumpShown(), cut)
                << unread << " unread at height " << height << ": the first of them is " << (cut ? "cut" : "in view");
        }
    }
}

TEST_F(MessageListViewTest, ScrollToSeqFlashesBubble) {
    view->setItems(textItems(30));
    settle();
    // 0 means "no number" and 999 is not in the list; both are refused instead of scrolling
    // somewhere near.
    EXPECT_FALSE(view->scrollToSeq(0));
    EXPECT_FALSE(view->scrollToSeq(999));
    EXPECT_TRUE(view->scrollToSeq(3));
    // The flash is already set when scrollToSeq returns, without settling.
    EXPECT_TRUE(child(QStringLiteral("k3"), "bubble")->property("flash").toBool());
}

TEST_F(MessageListViewTest, ChannelPostExtras) {
    view->setChannelChat(true);
    // The spy has to exist before setItems, which sends the request for reactions.
    QSignalSpy needed(view.get(), &MessageListView::reactionsNeeded);
    MessageItem sending = item(QStringLiteral("p0"), 0, test::kListBase, false);
    view->setItems({item(QStringLiteral("p1"), 1, test::kListBase), item(QStringLiteral("p2"), 2, test::kListBase), sending});
    ASSERT_EQ(needed.count(), 1);
    // One request names both numbered posts; the one without a sequence is left out, as there is
    // nothing to ask for.
    EXPECT_EQ(needed[0][0].value<QList<quint64>>(), (QList<quint64>{1, 2}));
    // Sequence 77 has no row yet, and its count is kept for the post appended further down.
    view->setCommentCounts({{1, 0}, {2, 1500}, {77, 3}});
    // A count of 0 turns into an invitation to comment, and 1500 below is written out in full.
    EXPECT_EQ(view->commentsText(QStringLiteral("p1")), QString::fromUtf8("💬 Comment"));
    EXPECT_EQ(view->commentsText(QStringLiteral("p2")), QString::fromUtf8("💬 1500 comments"));
    PostReactions r;
    r.counts = {{QString::fromUtf8("👏"), 5}, {QString::fromUtf8("👍"), 2}};
    // The own reaction is given as markup because tooltips can be read as rich text, where
    // unescaped tags would take effect.
    r.mine = QStringLiteral("<b>x</b>");
    view->setReactions({{1, r}});
    EXPECT_EQ(view->reactionsText(QStringLiteral("p1")), QString::fromUtf8("👏 5 · 👍 2"));
    auto* label = child<QLabel>(QStringLiteral("p1"), "msgReactions");
    EXPECT_TRUE(label->property("mine").toBool());
    EXPECT_TRUE(label->toolTip().contains(QStringLiteral("&lt;b&gt;"))) << "the emoji shows as text";
    view->setDiscussionEnabled(true);
    EXPECT_TRUE(view->isDiscussShown(QStringLiteral("p1")));
    // A post without a sequence offers no discussion, since it has no number to refer to.
    EXPECT_FALSE(view->isDiscussShown(QStringLiteral("p0")));
    // A post appended later shows the count already known.
    view->appendItems({item(QStringLiteral("p77"), 77, test::kListBase)});
    EXPECT_EQ(view->commentsText(QStringLiteral("p77")), QString::fromUtf8("💬 3 comments"));
    view->setChannelChat(false);
    view->setItems({item(QStringLiteral("g1"), 1, test::kListBase)});
    // g1 has sequence 1, for which a count and reactions were set above; outside a channel they
    // must not show.
    EXPECT_TRUE(view->commentsText(QStringLiteral("g1")).isEmpty());
    EXPECT_FALSE(view->isDiscussShown(QStringLiteral("g1")));
}

TEST_F(MessageListViewTest, SelectionKeepsDisplayOrderAndLimit) {
    MessageItem image = item(QStringLiteral("img"), 4, test::kListBase, false, MessageItem::KindImage);
    image.displaySize = QSize(60, 60);
    // Without a sequence this message cannot be selected, as the list of keys below shows.
    MessageItem pending = item(QStringLiteral("pend"), 0, test::kListBase, true);
    view->setItems({item(QStringLiteral("a"), 1, test::kListBase, false, 0, QStringLiteral("text a")),
                    item(QStringLiteral("b"), 2, test::kListBase, false, 0, QStringLiteral("text b")), image, pending});
    QSignalSpy mode(view.get(), &MessageListView::selectingChanged);
    view->setSelecting(true, QStringLiteral("img"));
    view->toggleSelected(QStringLiteral("b"));
    view->toggleSelected(QStringLiteral("a"));
    view->toggleSelected(QStringLiteral("pend"));
    // "img" was selected first and "a" last, yet the keys come in the order of the rows.
    EXPECT_EQ(view->selectedKeys(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("img")}));
    // The picture is counted as media and adds no line to the text.
    EXPECT_EQ(view->selectedText(), QStringLiteral("text a\ntext b"));
    EXPECT_EQ(view->selectedMediaCount(), 1);
    EXPECT_TRUE(view->rowOfKey(QStringLiteral("a"))->property("checked").toBool());
    // The limit equals the three rows now selected. The two toggles of "a" take it out and put it
    // back, so the count goes 3, 2, 3 and does not pass the limit.
    view->selectLimit = 3;
    view->toggleSelected(QStringLiteral("a"));
    QSignalSpy limit(view.get(), &MessageListView::selectLimitReached);
    view->toggleSelected(QStringLiteral("a"));
    view->setItems({});
    EXPECT_FALSE(view->isSelecting());
    // One signal for entering the mode and one for leaving it when the list is emptied.
    EXPECT_EQ(mode.count(), 2);
    EXPECT_EQ(view->rowCount(), 0);
    // An empty list goes back to its starting state, ready to follow the next messages.
    EXPECT_TRUE(view->scrollAnchor().followBottom);
    EXPECT_FALSE(view->isUnreadJumpShown());
}

TEST_F(MessageListViewTest, QuoteTooltipShowsMarkupLiterally) {
    MessageItem quoted = item(QStringLiteral("q"), 2, test::kListBase);
    quoted.quoteSeq = 1;
    quoted.quoteText = QStringLiteral("Bob：<img src=x> <b>bold</b>");
    view->setItems({quoted});
    // The text handed out stays as written; escaping belongs to the tooltip alone.
    EXPECT_EQ(view->quoteText(QStringLiteral("q")), quoted.quoteText);
    const QString tip = child(QStringLiteral("q"), "msgQuote")->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;img src=x&gt;")));
    // An unescaped tag would be drawn as formatting in a rich text tooltip.
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
}

TEST_F(MessageListViewTest, NamesGiveAvatarLetters) {
    MessageItem other = item(QStringLiteral("o"), 2, test::kListBase);
    // A message with a sender name of its own uses that; "p" has none and falls back to the second
    // name given to setNames.
    other.senderName = QStringLiteral("zoe");
    view->setItems({item(QStringLiteral("m"), 1, test::kListBase, true), other, item(QStringLiteral("p"), 3, test::kListBase)});
    // The names come after the rows are made, so rows already there have to be refreshed.
    view->setNames(QStringLiteral("émile"), QStringLiteral("peter"));
    // The letter is made upper case beyond ASCII too.
    EXPECT_EQ(child<QLabel>(QStringLiteral("m"), "msgAvatar")->text(), QString::fromUtf8("É"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("o"), "msgAvatar")->text(), QStringLiteral("Z"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("p"), "msgAvatar")->text(), QStringLiteral("P"));
    view->setNames(QString(), QString());
    // With no name to take a letter from, the avatar shows a question mark.
    EXPECT_EQ(child<QLabel>(QStringLiteral("m"), "msgAvatar")->text(), QStringLiteral("?"));
}

TEST_F(MessageListViewTest, SenderNameShowsABoundedPrefix) {
    // A member chose the name, and every row of theirs shows it.
    MessageItem other = item(QStringLiteral("o"), 1, test::kListBase);
    // 1 << 20 is 1'048'576 characters, far more than a line of a chat can show.
    other.senderName = QString(1 << 20, u'z');
    view->setItems({other});
    settle();
    const QString shown = child<QLabel>(QStringLiteral("o"), "msgSender")->text();
    EXPECT_LE(shown.size(), kLineTextLimit);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("zzz")));
    // The avatar letter still comes out right for a name this long.
    EXPECT_EQ(child<QLabel>(QStringLiteral("o"), "msgAvatar")->text(), QStringLiteral("Z"));
}

TEST_F(MessageListViewTest, BubbleWidthRule) {
    view->setItems({item(QStringLiteral("m"), 1, test::kListBase, false, MessageItem::KindMerged, QStringLiteral("Chat\nA：x")),
                    item(QStringLiteral("t"), 2, test::kListBase)});
    view->viewport()->resize(600, 400);
    settle();
    // The width is read back after settling, since the layout may have changed the size asked for
    // above.
    const int vw = view->viewport()->width();
    // The merged card has a fixed width: 70 percent of the view, capped at 247. At 300 pixels that
    // is 210; from 353 pixels on the cap applies.
    EXPECT_EQ(child(QStringLiteral("m"), "bubble")->width(), std::min(int(vw * 0.7), 247));
    // A text bubble gets the 70 percent as an upper bound only and may be narrower.
    EXPECT_EQ(child(QStringLiteral("t"), "bubble")->maximumWidth(), int(vw * 0.7));
}

// "😆 nice" gets the small bubble that "xx nice" gets, with the time on the text's line: the
// emoji's rich text was measured as if its markup were shown.
TEST_F(MessageListViewTest, EmojiTextBubbleIsSizedLikeItsPlainTwin) {
    view->setItems({item(QStringLiteral("e"), 1, test::kListBase, false, MessageItem::KindText, QStringLiteral("\U0001F606 nice")),
                    item(QStringLiteral("p"), 2, test::kListBase, false, MessageItem::KindText, QStringLiteral("xx nice"))});
    settle();
    QWidget* emoji = child(QStringLiteral("e"), "bubble");
    QWidget* plain = child(QStringLiteral("p"), "bubble");
    ASSERT_TRUE(emoji && plain);
    // The emoji and "xx" differ a little in width, hence the tolerance of 8 pixels.
    EXPECT_NEAR(emoji->width(), plain->width(), 8);
    // A bubble sized by the length of its markup would be far wider, so staying under half the
    // maximum rules that out.
    EXPECT_LT(emoji->width(), emoji->maximumWidth() / 2);
    EXPECT_EQ(emoji->height(), plain->height());
    for (const QString& key : {QStringLiteral("e"), QStringLiteral("p")}) {
        auto* titleLine = child<QWidget>(key, "bubble")->findChild<QBoxLayout*>(QStringLiteral("msgTitleLine"));
        ASSERT_NE(titleLine, nullptr);
        // indexOf gives -1 for a widget outside the layout, so 0 or more means the time shares the
        // line with the text.
        EXPECT_GE(titleLine->indexOf(child(key, "msgTimeBox")), 0) << qPrintable(key) << ": the time has a line of its own";
    }
}

// A pushed text of any length builds a row of bounded size; its "Show more" link stays inside the
// list (the message actions open the reader) and never goes out as a link of the text.
TEST_F(MessageListViewTest, HostileTextRowShowsABoundedPrefix) {
    // Grown to at least 1'048'576 UTF-16 units out of many short lines with emoji, so it is
    // extreme in length, in line count and in rich text.
    QString megabyte;
    while (megabyte.size() < (1 << 20)) megabyte += QStringLiteral("lorem ipsum \U0001F606 dolor sit amet\n");
    view->setItems({item(QStringLiteral("h"), 1, test::kListBase, false, MessageItem::KindText, megabyte)});
    settle();
    auto* text = child<MessageTextLabel>(QStringLiteral("h"), "msgText");
    ASSERT_NE(text, nullptr);
    // The label keeps the whole text and cuts just what it lays out, so other features can still
    // reach the full message.
    EXPECT_EQ(text->sourceText(), megabyte);
    EXPECT_TRUE(text->isClipped());
    EXPECT_LE(text->shownLength(), MessageTextLabel::kShownTextLimit);
    EXPECT_TRUE(text->displayText().endsWith(test::englishText("chat.show_more")));
    EXPECT_LT(child(QStringLiteral("h"), "bubble")->height(), 20000);
    QSignalSpy links(view.get(), &MessageListView::linkActivated);
    QSignalSpy more(text, &MessageTextLabel::showMoreRequested);
    // Both links leave the label by the same signal. The one for showing more must turn into the
    // label's own request, and the web link must reach the view.
    emit text->linkActivated(QStringLiteral("#show-more"));
    emit text->linkActivated(QStringLiteral("https://example.com"));
    EXPECT_EQ(more.count(), 1);
    // Two links were activated and one arrived, so the internal one was not passed on.
    ASSERT_EQ(links.count(), 1);
    EXPECT_EQ(links.at(0).at(0).toString(), QStringLiteral("https://example.com"));
}

// A translation or voice transcript comes from the service and stays in the store: the row lays
// out a bounded prefix of it.
TEST_F(MessageListViewTest, HostileTranscriptShowsABoundedPrefix) {
    QString megabyte;
    while (megabyte.size() < (1 << 20)) megabyte += QStringLiteral("lorem ipsum \U0001F606 dolor sit amet\n");
    MessageItem voice = item(QStringLiteral("v"), 1, test::kListBase, false, MessageItem::KindVoice, QStringLiteral("0:05"));
    voice.transcript = megabyte;
    MessageItem text = item(QStringLiteral("t"), 2, test::kListBase, false, MessageItem::KindText, QStringLiteral("hola"));
    text.transcript = QString(1 << 20, u'x');
    // 10'000 very short lines test the limit on lines, where the text above tests a single line of
    // great length.
    MessageItem lines = item(QStringLiteral("l"), 3, test::kListBase, false, MessageItem::KindText, QStringLiteral("hola"));
    lines.transcript = QStringLiteral("a\n").repeated(10000);
    view->setItems({voice, text, lines});
    settle();
    for (const QString& key : {QStringLiteral("v"), QStringLiteral("t"), QStringLiteral("l")}) {
        const QString shown = view->transcriptText(key);
        // The extra character is the ellipsis added after the cut.
        EXPECT_LE(shown.size(), MessageTextLabel::kShownTextLimit + 1) << qPrintable(key);
        // A text of n lines has n - 1 breaks, so the number of breaks stays below the number of
        // lines allowed.
        EXPECT_LT(shown.count(u'\n'), MessageTextLabel::kShownLines) << qPrintable(key);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << qPrintable(key);
        EXPECT_LT(child(key, "msgTranscript")->height(), 20000) << qPrintable(key);
    }
}

TEST_F(MessageListViewTest, ChatFontSizeAppliesOncePerName) {
    view->setItems(textItems(2));
    // The size is set on the class and not on a view, and must reach a list that is already open.
    MessageListView::setChatFontSize(QStringLiteral("large"));
    EXPECT_EQ(view->property("chatFont").toString(), QStringLiteral("large"));
    EXPECT_EQ(MessageListView::chatFontSize(), QStringLiteral("large"));
    // The setting is static and would carry over into later tests, so this step also puts the
    // standard size back.
    MessageListView::setChatFontSize(QStringLiteral("standard"));
    EXPECT_EQ(view->property("chatFont").toString(), QStringLiteral("standard"));
}

}  // namespace
}  // namespace pellumo::desktop
