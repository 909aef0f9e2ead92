// The list holds a window of the conversation: past its bound it drops the rows on the side farther
// from the view, and what the reader chose outlives them: the selection, the unread jump and the
// count of new messages.
#include "desktop/chat/list/message_list_view.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

#include "tests/desktop/chat/list/list_test_support.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

using test::item;

constexpr int kHeldAtMost = MessageListView::kHeldRows + MessageListView::kDropSlack;

class MessageListWindowTest : public test::ShownListTest {
protected:
    static MessageItems texts(int first, int count) {
        MessageItems items;
        for (int seq = first; seq < first + count; ++seq)
            items << item(QStringLiteral("k%1").arg(seq), quint64(seq), test::kListBase + seq * 60'000, false, 0,
                          QStringLiteral("message %1").arg(seq));
        return items;
    }
    [[nodiscard]] QList<quint64> seqs() const {
        QList<quint64> out;
        for (const QString& key : view->rowKeys()) out << view->seqOfKey(key);
        return out;
    }
    static bool oneRun(const QList<quint64>& seqs) {
        for (qsizetype i = 1; i < seqs.size(); ++i)
            if (seqs[i] != seqs[i - 1] + 1) return false;
        return !seqs.isEmpty();
    }
};

// The reader at the bottom: rows appended past the bound push the oldest out, and the history
// above is to be read again.
TEST_F(MessageListWindowTest, AppendsAtTheBottomDropTheOldestRows) {
    view->setItems(texts(1, MessageListView::kHeldRows));
    settle();
    QSignalSpy dropped(view.get(), &MessageListView::rowsDropped);
    for (int seq = MessageListView::kHeldRows + 1; seq <= 3000; seq += 10) view->appendItems(texts(seq, 10));
    settle();
    EXPECT_LE(view->rowCount(), kHeldAtMost);
    EXPECT_EQ(view->newestSeq(), 3000u);
    EXPECT_TRUE(oneRun(seqs()));
    EXPECT_FALSE(view->hasNewerRows());
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum()) << "still at the bottom";
    ASSERT_GT(dropped.size(), 0);
    EXPECT_FALSE(dropped.last().at(1).toBool());
    EXPECT_FALSE(view->hasRow(QStringLiteral("k1")));
}

// The reader far up: older rows prepended past the bound push the newest out, the row in view stays
// where it is, and new messages below are counted for the button, which then asks for the newest.
TEST_F(MessageListWindowTest, PrependsAboveDropTheNewestRowsAndNewOnesAreCounted) {
    view->setItems(texts(5001, MessageListView::kHeldRows));
    settle();
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(0);
    settle();
    QSignalSpy dropped(view.get(), &MessageListView::rowsDropped);
    // As a reader who scrolls up to the top for each older page.
    for (int first = 4951; first > 4000; first -= 50) {
        bar->setValue(0);
        settle();
        QString top;
        for (const QString& key : view->rowKeys()) {
            if (view->isRowBuilt(key) && view->rowTop(key) >= 0) {
                top = key;
                break;
            }
        }
        ASSERT_FALSE(top.isEmpty());
        const int before = view->rowTop(top);
        view->prependItems(texts(first, 50));
        settle();
        EXPECT_NEAR(view->rowTop(top), before, 1) << "the row in view stays in place";
    }
    EXPECT_LE(view->rowCount(), kHeldAtMost);
    EXPECT_TRUE(oneRun(seqs()));
    EXPECT_TRUE(view->hasNewerRows());
    ASSERT_GT(dropped.size(), 0);
    EXPECT_TRUE(dropped.last().at(1).toBool());
    const quint64 newest = view->newestSeq();

    view->appendItems(texts(6001, 4));
    settle();
    EXPECT_EQ(view->newestSeq(), newest) << "nothing shown after a gap";
    EXPECT_TRUE(view->isUnseenButtonShown());
    EXPECT_EQ(view->unseenBadgeText(), QStringLiteral("4"));
    view->addUnseen(2);
    EXPECT_EQ(view->unseenBadgeText(), QStringLiteral("6"));

    QSignalSpy newestAsked(view.get(), &MessageListView::newestRequested);
    view->findChild<QPushButton*>(QStringLiteral("unseenButton"))->click();
    EXPECT_EQ(newestAsked.size(), 1);

    // Scrolling to the bottom of the rows held asks for those below; read again, they count as no news.
    QSignalSpy below(view.get(), &MessageListView::nearBottom);
    bar->setValue(bar->maximum());
    settle();
    EXPECT_GE(below.size(), 1);
    view->appendStoredItems(texts(int(view->newestSeq()) + 1, 50), false);
    settle();
    EXPECT_TRUE(oneRun(seqs()));
    EXPECT_EQ(view->unseenBadgeText(), QStringLiteral("6"));
    EXPECT_TRUE(view->hasNewerRows());
}

// Selected rows that are dropped stay selected, in the conversation's order, and show checked again
// when they come back.
TEST_F(MessageListWindowTest, SelectedRowsOutliveTheirDropAndComeBackChecked) {
    view->setItems(texts(5001, MessageListView::kHeldRows));
    settle();
    view->setSelecting(true, QStringLiteral("k5990"));
    view->toggleSelected(QStringLiteral("k5995"));
    view->toggleSelected(QStringLiteral("k5050"));
    ASSERT_EQ(view->selectedKeys().size(), 3);
    view->verticalScrollBar()->setValue(0);
    settle();
    for (int first = 4951; first > 4300; first -= 50) {
        view->prependItems(texts(first, 50));
        settle();
    }
    ASSERT_FALSE(view->hasRow(QStringLiteral("k5990")));
    EXPECT_EQ(view->selectedKeys(),
              (QStringList{QStringLiteral("k5050"), QStringLiteral("k5990"), QStringLiteral("k5995")}));
    EXPECT_EQ(view->selectedText(), QStringLiteral("message 5050\nmessage 5990\nmessage 5995"));

    view->replaceItems(texts(5901, 100), false, true);
    settle();
    EXPECT_EQ(view->selectedKeys().size(), 3);
    QWidget* row = view->rowOfKey(QStringLiteral("k5990"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->property("checked").toBool());
    view->toggleSelected(QStringLiteral("k5990"));
    EXPECT_EQ(view->selectedKeys(), (QStringList{QStringLiteral("k5050"), QStringLiteral("k5995")}));
    view->setSelecting(false, QString());
    EXPECT_TRUE(view->selectedKeys().isEmpty());
}

// The first unread message was dropped above: the jump still shows, and asks for the message.
TEST_F(MessageListWindowTest, TheUnreadJumpOutlivesItsRowAndAsksForIt) {
    view->setItems(texts(1, 100));
    settle();
    view->setUnreadMarks(20, 81, 0);
    settle();
    ASSERT_TRUE(view->isUnreadJumpShown());
    for (int seq = 101; seq <= 2000; seq += 50) view->appendItems(texts(seq, 50));
    settle();
    ASSERT_FALSE(view->hasRow(QStringLiteral("k20")));
    EXPECT_TRUE(view->isUnreadJumpShown());
    QSignalSpy jump(view.get(), &MessageListView::jumpRequested);
    view->findChild<QPushButton*>(QStringLiteral("unreadJumpButton"))->click();
    ASSERT_EQ(jump.size(), 1);
    EXPECT_EQ(jump.first().first().toULongLong(), 20u);
}

}  // namespace
}  // namespace pellumo::desktop
