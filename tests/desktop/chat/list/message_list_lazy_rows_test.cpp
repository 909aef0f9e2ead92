// Rows far from the viewport have no widget; they are built when they come near and keep their
// state (selection, checked marks, post extras, players) across a release and a rebuild.
#include "desktop/chat/list/message_list_view.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>

#include "desktop/chat/list/bubble_video_view.h"
#include "desktop/chat/text/message_text_label.h"
#include "tests/desktop/chat/list/list_test_support.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

using test::item;


// Fixture for lists far longer than the view. A released row lives on until its deferred delete
// runs, so these tests settle through this class before they count widgets or ask which rows are
// built.
class MessageListLazyRowsTest : public test::ShownListTest {
protected:
    // Released rows are deleted later: settling lets them go.
    void settle() {
        // The base pass goes first: rows released while it runs have their deletes queued by the
        // time the next line carries them out.
        ShownListTest::settle();
        // Ordinary event processing can leave deferred deletes waiting for the event loop. Sending
        // them by type, with no receiver named, runs them for all objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Texts of mixed lengths, some spanning several lines, a divider every tenth row.
    static MessageItems mixedTexts(int n, int firstSeq = 1, qint64 start = test::kListBase) {
        MessageItems items;
        for (int i = 0; i < n; ++i) {
            // The key is "k" plus the sequence, so a test can turn a key back into its number.
            const int seq = firstSeq + i;
            QString text = QStringLiteral("message %1").arg(seq);
            // Rows 1, 5, 9 and so on get one to three copies of the tail: i = 1 gives two, i = 5
            // three, i = 9 one. Index 0 gets none, so with firstSeq 1 the first text is exactly
            // "message 1", which tests compare with.
            if (i % 4 == 1) text += QStringLiteral(" and a longer tail of words that wraps over more than one line in the bubble").repeated(1 + i % 3);
            // i = 3 gets the second line alone, while i = 17 meets both conditions and gets the
            // tail as well.
            if (i % 7 == 3) text += QStringLiteral("\nsecond line");
            items << item(QStringLiteral("k%1").arg(seq), quint64(seq), start + i * (i % 10 == 0 ? 900'000 : 30'000), i % 3 == 0,
                          0, text);
        }
        return items;
    }
    void scrollTo(int value) {
        // The scroll bar clamps the value to its range. Rows are built and released while the list
        // settles, so callers read rows after this returns.
        view->verticalScrollBar()->setValue(value);
        settle();
    }
};

TEST_F(MessageListLazyRowsTest, FarRowsHaveNoWidgetUntilScrolledTo) {
    view->setItems(mixedTexts(400));
    settle();
    EXPECT_EQ(view->rowCount(), 400);
    // A fresh list opens at its newest row, so its end has widgets and its start has none.
    EXPECT_TRUE(view->isRowBuilt(QStringLiteral("k400")));
    EXPECT_FALSE(view->isRowBuilt(QStringLiteral("k1")));
    // 60 is a loose ceiling rather than the expected count: it leaves room for rows kept near the
    // view, yet stays far below 400.
    EXPECT_LT(view->builtRowCount(), 60);
    // Counting the real child widgets catches a row that the view no longer counts but has not
    // deleted.
    EXPECT_EQ(view->widget()->findChildren<QWidget*>(QStringLiteral("messageRow"), Qt::FindDirectChildrenOnly).size(),
              view->builtRowCount());
    // The column still has the height of every row.
    EXPECT_GT(view->verticalScrollBar()->maximum(), 400 * 40);
    // Key and sequence lookups answer from the messages, so they work for a row without a widget.
    EXPECT_TRUE(view->hasRow(QStringLiteral("k1")));
    EXPECT_EQ(view->seqOfKey(QStringLiteral("k1")), 1u);

    scrollTo(0);
    EXPECT_TRUE(view->isRowBuilt(QStringLiteral("k1")));
    EXPECT_FALSE(view->isRowBuilt(QStringLiteral("k400"))) << "released once far away";
    // Building rows at the top must not push the scroll position away from 0.
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    QWidget* first = view->rowOfKey(QStringLiteral("k1"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->findChild<MessageTextLabel*>(QStringLiteral("msgText"))->sourceText(), QStringLiteral("message 1"));
    // rowTop is measured from the top of the viewport, so a row in view lies between 0 and the
    // viewport height.
    EXPECT_GE(view->rowTop(QStringLiteral("k1")), 0);
    EXPECT_LT(view->rowTop(QStringLiteral("k1")), view->viewport()->height());

    // Every row of the list is reachable by scrolling, in order and without gaps or overlaps.
    QScrollBar* bar = view->verticalScrollBar();
    int previousBottom = -1;
    QString previousKey;
    // Steps of half a viewport make neighbouring stops overlap, so no row is jumped over. The loop
    // has no condition of its own: it ends at the break below, once a stop has been made at the
    // very bottom. The maximum is read again for each stop because it can change as rows are
    // built.
    for (int value = 0;; value += view->viewport()->height() / 2) {
        scrollTo(std::min(value, bar->maximum()));
        for (const QString& key : view->rowKeys()) {
            // This check has to come before rowOfKey, which builds a missing row and would hide
            // the gap being looked for.
            if (!view->isRowBuilt(key)) continue;
            QWidget* row = view->rowOfKey(key);
            // A row's y counts from the top of the whole column, so it is compared with the scroll
            // value. Rows that start outside the view are skipped.
            if (row->y() < bar->value() || row->y() > bar->value() + view->viewport()->height()) continue;
            // Only direct neighbours are compared. Since stops overlap, a new stop can begin with
            // k14 after the last one ended with k20; 14 is not 21, so that pair is passed over.
            if (!previousKey.isEmpty() && key.mid(1).toInt() == previousKey.mid(1).toInt() + 1) {
                EXPECT_EQ(row->y(), previousBottom) << key.toStdString();
            }
            previousBottom = row->y() + row->height();
            previousKey = key;
        }
        if (bar->value() >= bar->maximum()) break;
    }
    EXPECT_EQ(previousKey, QStringLiteral("k400"));
}

TEST_F(MessageListLazyRowsTest, AskingForAFarRowBuildsItInPlace) {
    view->setItems(mixedTexts(300));
    settle();
    ASSERT_FALSE(view->isRowBuilt(QStringLiteral("k5")));
    // Taken before k5 is built, as the position that building it must not disturb.
    const int bottomTop = view->rowTop(QStringLiteral("k300"));
    // Asking for the widget of a far row builds it at once, without scrolling to it.
    QWidget* row = view->rowOfKey(QStringLiteral("k5"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->property("msgKey").toString(), QStringLiteral("k5"));
    EXPECT_EQ(row->property("msgSeq").toULongLong(), 5u);
    // The lookup by sequence must find the widget just built instead of making a second one.
    EXPECT_EQ(view->rowBySeq(5), row);
    // k5 lies above the view. If its real height differs from the height held for it, everything
    // below shifts, and the scroll position has to make up for that.
    EXPECT_NEAR(view->rowTop(QStringLiteral("k300")), bottomTop, 1) << "the view stays where it was";

    // An update to a row without widget is kept for when it is built.
    view->setItems(mixedTexts(300));
    settle();
    ASSERT_FALSE(view->isRowBuilt(QStringLiteral("k7")));
    MessageItem edited = item(QStringLiteral("k7"), 7, test::kListBase, false, 0, QStringLiteral("edited far away"));
    edited.edited = true;
    // The update is accepted for a row without a widget, and taking it in must not build one.
    EXPECT_TRUE(view->updateItem(edited));
    EXPECT_FALSE(view->isRowBuilt(QStringLiteral("k7")));
    scrollTo(0);
    ASSERT_TRUE(view->isRowBuilt(QStringLiteral("k7")));
    QWidget* built = view->rowOfKey(QStringLiteral("k7"));
    // The row is built from the updated message, not from the one that setItems was given.
    EXPECT_EQ(built->findChild<MessageTextLabel*>(QStringLiteral("msgText"))->sourceText(), QStringLiteral("edited far away"));
    EXPECT_EQ(built->findChild<QLabel*>(QStringLiteral("msgMeta"))->text(), QStringLiteral("Edited"));
}

TEST_F(MessageListLazyRowsTest, TopRowStaysInPlaceAfterPrependIntoALongList) {
    view->setItems(mixedTexts(1000, 1000));
    settle();
    QScrollBar* bar = view->verticalScrollBar();
    // The middle is chosen so that neither end of the list holds the position in place of the top
    // row.
    scrollTo(bar->maximum() / 2);
    const QStringList keys = view->rowKeys();
    QString key;
    for (const QString& k : keys) {
        // Picks the first built row whose top edge is in view, as the fixed point to measure
        // against.
        if (view->isRowBuilt(k) && view->rowTop(k) >= 0) {
            key = k;
            break;
        }
    }
    ASSERT_FALSE(key.isEmpty());
    const int before = view->rowTop(key);
    // The largest time offset among 50 items is 40 * 900'000 = 36'000'000 ms, so a start
    // 100'000'000 ms earlier keeps all of them older than the list. Keys k1 to k50 do not clash
    // with k1000 to k1999.
    view->prependItems(mixedTexts(50, 1, test::kListBase - 100'000'000));
    settle();
    EXPECT_NEAR(view->rowTop(key), before, 1);
    EXPECT_EQ(view->rowCount(), 1050);
    EXPECT_FALSE(view->isRowBuilt(QStringLiteral("k1")));
    // Scrolling a little up builds rows above; the row under the reader's eyes moves only by the scroll.
    const int step = 120;
    const int top = view->rowTop(key);
    scrollTo(bar->value() - step);
    // Scrolling up by 120 moves the row down by 120. A larger change would mean that the heights
    // of rows built above leaked into the position.
    EXPECT_NEAR(view->rowTop(key), top + step, 1);
}

TEST_F(MessageListLazyRowsTest, RowsMovedIntoViewByAShrinkingRowAreBuilt) {
    MessageItems items = mixedTexts(300);
    // Sixty lines make the last row very tall, so its recall below takes a lot of height away at
    // once.
    items.last().text = QStringLiteral("a long line of text that goes on\n").repeated(60);
    view->setItems(items);
    settle();
    MessageItem recalled = items.last();
    recalled.recalled = true;
    recalled.text = QStringLiteral("Alice recalled a message");
    ASSERT_TRUE(view->updateItem(recalled));
    settle();
    // The list was at the bottom and must still be there once its height has dropped.
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    int inView = 0;
    for (const QString& key : view->rowKeys()) {
        const int top = view->rowTop(key);
        // Rows starting more than 200 pixels above the view are left out, as they may lie wholly
        // outside it.
        if (top >= view->viewport()->height() || top < -200) continue;
        EXPECT_TRUE(view->isRowBuilt(key)) << key.toStdString() << " at " << top;
        ++inView;
    }
    // Guards against a loop that passes because it checked nothing.
    EXPECT_GT(inView, 3);
}

TEST_F(MessageListLazyRowsTest, SelectionAndCheckedMarksSurviveReleaseAndRebuild) {
    MessageItems items = mixedTexts(300);
    // k2 becomes a picture, so it counts as media and adds nothing to the selected text.
    items[1].kind = MessageItem::KindImage;
    items[1].displaySize = QSize(80, 60);
    view->setItems(items);
    settle();
    view->setSelecting(true, QStringLiteral("k300"));
    ASSERT_FALSE(view->isRowBuilt(QStringLiteral("k1")));
    // Marks belong to keys, not widgets, so rows that are not built can be ticked.
    view->toggleSelected(QStringLiteral("k1"));
    view->toggleSelected(QStringLiteral("k2"));
    // The order is that of the list, not of ticking: k300 was ticked first and comes last.
    EXPECT_EQ(view->selectedKeys(), (QStringList{QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k300")}));
    EXPECT_EQ(view->selectedText(), QStringLiteral("message 1\nmessage 300"));
    EXPECT_EQ(view->selectedMediaCount(), 1);

    scrollTo(0);
    ASSERT_FALSE(view->isRowBuilt(QStringLiteral("k300")));
    QWidget* first = view->rowOfKey(QStringLiteral("k1"));
    EXPECT_TRUE(first->property("checked").toBool());
    // The tick box belongs to a widget built after the row was ticked, so its state comes from the
    // kept selection.
    auto* box = first->findChild<QAbstractButton*>(QStringLiteral("msgCheck"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(box->isHidden());
    // An unticked neighbour shows that rebuilt rows do not all come up checked.
    EXPECT_FALSE(view->rowOfKey(QStringLiteral("k3"))->property("checked").toBool());

    scrollTo(view->verticalScrollBar()->maximum());
    ASSERT_FALSE(view->isRowBuilt(QStringLiteral("k1")));
    EXPECT_TRUE(view->rowOfKey(QStringLiteral("k300"))->property("checked").toBool());
    EXPECT_EQ(view->selectedKeys().size(), 3);

    // Leaving the mode clears the marks of built rows and of rows built later.
    view->setSelecting(false, QString());
    scrollTo(0);
    EXPECT_FALSE(view->rowOfKey(QStringLiteral("k1"))->property("checked").toBool());
}

TEST_F(MessageListLazyRowsTest, PostExtrasSurviveReleaseAndRebuild) {
    view->setChannelChat(true);
    view->setItems(mixedTexts(300));
    settle();
    // Counts and reactions arrive by sequence while k1 has no widget, so they must be held until
    // the row is built.
    view->setCommentCounts({{1, 4}, {300, 0}});
    PostReactions r;
    r.counts = {{QString::fromUtf8("👍"), 2}};
    view->setReactions({{1, r}});
    view->setDiscussionEnabled(true);
    EXPECT_FALSE(view->isRowBuilt(QStringLiteral("k1")));
    scrollTo(0);
    ASSERT_TRUE(view->isRowBuilt(QStringLiteral("k1")));
    EXPECT_EQ(view->commentsText(QStringLiteral("k1")), QString::fromUtf8("💬 4 comments"));
    EXPECT_EQ(view->reactionsText(QStringLiteral("k1")), QString::fromUtf8("👍 2"));
    EXPECT_TRUE(view->isDiscussShown(QStringLiteral("k1")));
}

TEST_F(MessageListLazyRowsTest, UnreadJumpAndScrollToSeqReachFarRows) {
    view->setItems(mixedTexts(300));
    settle();
    // The first unread message is 10 and the last is 300, which makes 300 - 10 + 1 = 291 unread;
    // the final 0 means no mention.
    view->setUnreadMarks(10, 291, 0);
    settle();
    EXPECT_TRUE(view->isUnreadJumpShown());
    EXPECT_TRUE(view->scrollToSeq(20));
    settle();
    ASSERT_TRUE(view->isRowBuilt(QStringLiteral("k20")));
    const int top = view->rowTop(QStringLiteral("k20"));
    EXPECT_NEAR(top, view->viewport()->height() / 3, 2) << "a third down the view";
    EXPECT_TRUE(view->rowOfKey(QStringLiteral("k20"))->findChild<QWidget*>(QStringLiteral("bubble"))->property("flash").toBool());
}

TEST_F(MessageListLazyRowsTest, RemovingAndAppendingKeepBuiltRowsConsistent) {
    view->setItems(mixedTexts(200));
    settle();
    // One removed row has no widget and the other is in view, which covers both ways of removing.
    EXPECT_TRUE(view->removeRow(QStringLiteral("k1")));
    EXPECT_TRUE(view->removeRow(QStringLiteral("k200")));
    EXPECT_FALSE(view->hasRow(QStringLiteral("k200")));
    view->appendItems({item(QStringLiteral("new"), 900, test::kListBase + 99'000'000)}, true);
    settle();
    EXPECT_TRUE(view->isRowBuilt(QStringLiteral("new")));
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    // 200 rows, less two removed, plus one appended.
    EXPECT_EQ(view->rowKeys().size(), 199);
    EXPECT_EQ(view->rowKeys().first(), QStringLiteral("k2"));
    EXPECT_EQ(view->rowKeys().last(), QStringLiteral("new"));
    EXPECT_EQ(view->widget()->findChildren<QWidget*>(QStringLiteral("messageRow"), Qt::FindDirectChildrenOnly).size(),
              view->builtRowCount());
}

TEST_F(MessageListLazyRowsTest, RowsGainThePartsAnUpdateNeeds) {
    // Rows make only the parts their message uses; an update that needs another part gets it.
    view->setItems({item(QStringLiteral("t"), 1, test::kListBase, true), item(QStringLiteral("o"), 2, test::kListBase + 1)});
    // Kept to tell an update in place from a replaced row.
    QWidget* row = view->rowOfKey(QStringLiteral("t"));
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("msgQuote")), nullptr);
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("msgRecallNote")), nullptr);
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("msgImage")), nullptr);

    MessageItem recalled = item(QStringLiteral("t"), 1, test::kListBase, true, 0, QStringLiteral("You recalled a message"));
    recalled.recalled = true;
    recalled.reeditText = QStringLiteral("draft");
    ASSERT_TRUE(view->updateItem(recalled));
    EXPECT_EQ(view->rowOfKey(QStringLiteral("t")), row) << "a recall keeps the row";
    auto* note = row->findChild<QLabel*>(QStringLiteral("msgRecallNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("You recalled a message"));
    EXPECT_FALSE(row->findChild<QWidget*>(QStringLiteral("msgReedit"))->isHidden());
    EXPECT_TRUE(row->findChild<QWidget*>(QStringLiteral("bubble"))->isHidden());

    MessageItem quoted = item(QStringLiteral("o"), 2, test::kListBase + 1);
    quoted.quoteSeq = 1;
    quoted.quoteText = QStringLiteral("Bob: hi");
    ASSERT_TRUE(view->updateItem(quoted));
    EXPECT_EQ(view->quoteText(QStringLiteral("o")), QStringLiteral("Bob: hi"));
    EXPECT_FALSE(view->rowOfKey(QStringLiteral("o"))->findChild<QLabel*>(QStringLiteral("msgQuote"))->isHidden());

    MessageItem voice = item(QStringLiteral("o"), 2, test::kListBase + 1, false, MessageItem::KindVoice, QStringLiteral("0:05"));
    voice.displaySize = QSize(90, 0);
    ASSERT_TRUE(view->updateItem(voice));
    // The row is fetched again, since a change from text to voice may replace the widget and leave
    // an older pointer dangling.
    QWidget* voiceRow = view->rowOfKey(QStringLiteral("o"));
    EXPECT_FALSE(voiceRow->findChild<QLabel*>(QStringLiteral("msgUnplayed"))->isHidden());
    EXPECT_FALSE(voiceRow->findChild<QLabel*>(QStringLiteral("msgCardIcon"))->isHidden());
    EXPECT_EQ(voiceRow->property("msgMedia").toInt(), int(MessageItem::KindVoice));
    // Replaced widgets are gone once deferred deletes ran.
    settle();
    EXPECT_EQ(view->widget()->findChildren<QWidget*>(QStringLiteral("messageRow"), Qt::FindDirectChildrenOnly).size(),
              view->builtRowCount());

    MessageItem transcript = voice;
    transcript.transcript = QStringLiteral("see you at five");
    ASSERT_TRUE(view->updateItem(transcript));
    EXPECT_EQ(view->transcriptText(QStringLiteral("o")), QStringLiteral("see you at five"));
}

TEST_F(MessageListLazyRowsTest, VideoRowsGetAPlayerAgainAfterRebuild) {
    // Qt reads this variable when it loads its media backend, so it has to be set before the first
    // player is made.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    // The hook is static and outlives the view, which is why the test clears it at the end.
    BubbleVideoView::setReduceMotionHook([] { return false; });
    const QString video =
        test::writeFile(test::testDir(QStringLiteral("lazy-video")), QStringLiteral("tiny.avi"), test::mjpegAviBytes(64, 48, 6));
    MessageItems items = mixedTexts(200);
    // The two videos sit at opposite ends of the list, so they are not both near the view.
    for (int i : {0, 199}) {
        items[i].kind = MessageItem::KindVideo;
        items[i].localPath = video;
        items[i].thumbnail = test::patternImage(64, 48);
        items[i].displaySize = QSize(160, 120);
        items[i].durationText = QStringLiteral("0:01");
    }
    view->setItems(items);
    settle();
    // Returns -1 for a row without a widget and otherwise the number of its video views that hold
    // a player, so "no row" and "no player" stay apart. The built check comes first because
    // rowOfKey would build the row.
    auto playersOf = [this](const QString& key) {
        int n = 0;
        if (!view->isRowBuilt(key)) return -1;
        for (auto* v : view->rowOfKey(key)->findChildren<BubbleVideoView*>()) {
            v->checkVisibility();
            if (v->hasPlayer()) ++n;
        }
        return n;
    };
    EXPECT_EQ(playersOf(QStringLiteral("k200")), 1);
    EXPECT_EQ(playersOf(QStringLiteral("k1")), -1);
    scrollTo(0);
    EXPECT_EQ(playersOf(QStringLiteral("k1")), 1);
    EXPECT_EQ(playersOf(QStringLiteral("k200")), -1) << "the released row took its player along";
    scrollTo(view->verticalScrollBar()->maximum());
    EXPECT_EQ(playersOf(QStringLiteral("k200")), 1);
    EXPECT_LE(BubbleVideoView::livePlayers(), BubbleVideoView::kMaxLivePlayers);
    // The list and its video views go before the hook is cleared, so none of them is left to ask
    // an empty hook.
    view.reset();
    BubbleVideoView::setReduceMotionHook({});
}

}  // namespace
}  // namespace pellumo::desktop
