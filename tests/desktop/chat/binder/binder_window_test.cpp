// The open chat as a window of the conversation: a jump far back takes a stretch around the message
// in place of the rows, changes below a stretch are counted and changes within it shown, the reader
// scrolling down reads the rows again up to the newest, and the user's own message brings the
// newest back.
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <string>

#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/list/message_list_view.h"
#include "tests/desktop/chat/binder/binder_test_support.h"

namespace pellumo::desktop::test {
namespace {

using ChatBinderWindow = BinderTest;

constexpr int kHeldAtMost = MessageListView::kHeldRows + MessageListView::kDropSlack;

bool oneRun(const QList<quint64>& seqs) {
  for (qsizetype i = 1; i < seqs.size(); ++i) {
    if (seqs[i] != seqs[i - 1] + 1) return false;
  }
  return !seqs.isEmpty();
}

// One message after another into the open chat, the reader at the bottom: the list and what the
// binder keeps of it stay a bounded window of the newest rows. Scrolled back to the first message,
// every dropped row is read again from the store, in order, none missing and none twice.
TEST_F(ChatBinderWindow, MessagesArrivingOneByOneKeepTheRowsBoundedAndScrollingBackReadsEachAgain) {
  constexpr quint64 kArrived = 1500;
  // Nothing is older than the first stored message.
  http = [](const PeerRequest&) {
    return PeerResponse::envelope(0, R"({"messages_pb":[],"has_more":false})");
  };
  storeRange(kChat, 1, 20);
  binder->show(kChat, panel.get());
  for (quint64 seq = 21; seq <= kArrived; ++seq) {
    stored(kChat, seq, QStringLiteral("200"), QStringLiteral("message %1").arg(seq));
    binder->onConversationChanged(kChat);
    QCoreApplication::processEvents();
    ASSERT_LE(list().rowCount(), kHeldAtMost) << seq;
  }
  ASSERT_TRUE(TestPeer::waitFor([&] { return rowSeqs().last() == kArrived && !binder->engineChangesPending(); }));
  EXPECT_LE(binder->shownItemCount(panel.get()), kHeldAtMost);
  EXPECT_GT(list().oldestSeq(), 1u) << "the oldest rows were dropped";
  EXPECT_TRUE(oneRun(rowSeqs()));
  EXPECT_FALSE(list().hasNewerRows());

  // Up to the first message: each page read again joins the rows held as one run.
  QScrollBar* bar = list().verticalScrollBar();
  QList<quint64> seen = rowSeqs();
  for (int step = 0; step < 400 && list().oldestSeq() != 1; ++step) {
    const quint64 oldest = list().oldestSeq();
    bar->setValue(0);
    ASSERT_TRUE(TestPeer::waitFor([&] { return list().oldestSeq() < oldest; })) << "step " << step;
    const QList<quint64> seqs = rowSeqs();
    ASSERT_TRUE(oneRun(seqs)) << "step " << step;
    ASSERT_LE(list().rowCount(), kHeldAtMost);
    for (qsizetype i = seqs.indexOf(seen.first()) - 1; i >= 0; --i) seen.prepend(seqs[i]);
  }
  ASSERT_EQ(list().oldestSeq(), 1u);
  EXPECT_EQ(seen, seqRange(1, kArrived)) << "every message once, in order";
  EXPECT_EQ(list().rowKeys().first(), QStringLiteral("c1"));
  EXPECT_TRUE(list().hasNewerRows()) << "the newest rows were dropped on the way up";
  EXPECT_LE(binder->shownItemCount(panel.get()), kHeldAtMost);
}

// The last stored rows above the list come with a request for older ones to the service: an
// answer that cannot be read still lets them show, and the bar tells of the failure.
TEST_F(ChatBinderWindow, AnUnreadableOlderPageStillShowsTheRowsTheStoreHolds) {
  http = [](const PeerRequest&) { return PeerResponse::envelope(0, "{}"); };
  storeRange(kChat, 1, 80);
  binder->show(kChat, panel.get());
  ASSERT_EQ(rowSeqs().first(), 31u);
  list().verticalScrollBar()->setValue(0);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !panel->historyBarText().isEmpty() && rowSeqs().first() == 1u; }))
      << rowSeqs().first();
  EXPECT_EQ(rowSeqs(), seqRange(1, 80));
  EXPECT_EQ(binder->shownItemCount(panel.get()), 80);
}

TEST_F(ChatBinderWindow, AJumpFarBackTakesAStretchAroundTheMessageAndScrollingDownReachesTheNewest) {
  storeRange(kChat, 1, 5000);
  binder->show(kChat, panel.get());
  ASSERT_EQ(rowSeqs().last(), 5000u);
  ASSERT_TRUE(panel->jumpToMessage(300));
  QCoreApplication::processEvents();
  const QList<quint64> around = rowSeqs();
  EXPECT_TRUE(around.contains(300));
  EXPECT_TRUE(oneRun(around));
  EXPECT_LT(around.first(), 300u);
  EXPECT_GT(around.last(), 300u);
  EXPECT_LE(list().rowCount(), kHeldAtMost);
  EXPECT_TRUE(list().hasNewerRows());
  EXPECT_GE(list().rowTop(QStringLiteral("c300")), 0) << "the message is in view";
  EXPECT_LT(list().rowTop(QStringLiteral("c300")), list().viewport()->height());

  // A message arriving below the stretch is counted, not shown; an edit within it shows.
  storeRange(kChat, 5001, 5001);
  stored(kChat, 300, QStringLiteral("200"), QStringLiteral("changed"));
  binder->onConversationChanged(kChat);
  QCoreApplication::processEvents();
  EXPECT_EQ(rowSeqs(), around);
  EXPECT_EQ(list().unseenBadgeText(), QStringLiteral("1"));

  // Down a page at a time: the rows are read again, one run, until the newest join.
  QScrollBar* bar = list().verticalScrollBar();
  for (int step = 0; step < 400 && list().hasNewerRows(); ++step) {
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    ASSERT_TRUE(oneRun(rowSeqs())) << step;
    ASSERT_LE(list().rowCount(), kHeldAtMost);
  }
  EXPECT_FALSE(list().hasNewerRows());
  EXPECT_EQ(rowSeqs().last(), 5001u);
  EXPECT_EQ(binder->shownItemCount(panel.get()), list().rowCount());
}

TEST_F(ChatBinderWindow, TheOwnMessageSentFarUpShowsAmongTheNewestAtTheBottom) {
  storeRange(kChat, 1, 3000);
  binder->show(kChat, panel.get());
  ASSERT_TRUE(panel->jumpToMessage(100));
  QCoreApplication::processEvents();
  ASSERT_TRUE(list().hasNewerRows());
  emit panel->input()->sendRequested(kChat, QStringLiteral("mine"), QString(), {});
  QCoreApplication::processEvents();
  EXPECT_FALSE(list().hasNewerRows());
  const QList<quint64> seqs = rowSeqs();
  ASSERT_FALSE(seqs.isEmpty());
  EXPECT_EQ(seqs.last(), 0u) << "the waiting own row at the bottom";
  EXPECT_EQ(seqs[seqs.size() - 2], 3000u);
  QScrollBar* bar = list().verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
}  // namespace pellumo::desktop::test
