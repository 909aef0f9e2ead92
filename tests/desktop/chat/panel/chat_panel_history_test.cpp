/*
 * Drives a visible chat panel through loading older messages, jumping to a message, mentions, the
 * reply and edit bars, pasted pictures and voice messages. The tests play both neighbours of the
 * panel: they emit the signals of its list and input by hand, and they answer its requests with
 * prependHistory or setHistoryState. Signal spies count what the panel asks for or sends. A view
 * that is not full asks for older messages by itself, so the tests open a full conversation first,
 * except the one about that very behaviour.
 */
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/composer/voice_record_bar.h"
#include "desktop/chat/composer/voice_recorder.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "tests/desktop/chat/panel/panel_test_support.h"

namespace pellumo::desktop {
namespace {

class ChatPanelHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel_ = std::make_unique<ChatPanel>(test::englishTexts(), nullptr, false);
    panel_->resize(700, 600);
    panel_->show();
  }

  // Opens a conversation whose rows fill the view, so the fill check stays quiet.
  void openFull(const QString& conv = QStringLiteral("g_1")) {
    // Messages 100 to 139, with 100 given as the oldest one loaded. That number comes back in the
    // next request for older messages.
    panel_->setConversation(conv, QStringLiteral("G"), test::textItems(100, 40), 100);
    // Lets the queued fill check run now, so that a spy made afterwards starts from a quiet panel.
    QCoreApplication::processEvents();
  }

  std::unique_ptr<ChatPanel> panel_;
};

TEST_F(ChatPanelHistoryTest, TwoNearTopSignalsSendOneRequest) {
  openFull();
  QSignalSpy older(panel_.get(), &ChatPanel::olderRequested);
  emit panel_->messageList()->nearTop();
  // The first request is still unanswered, so this signal must not start another.
  emit panel_->messageList()->nearTop();
  ASSERT_EQ(older.size(), 1);
  // The request carries the oldest loaded number, 100; the page wanted is the one before it.
  EXPECT_EQ(older.at(0).at(1).toULongLong(), 100u);
  EXPECT_EQ(panel_->historyBarText(), QStringLiteral("Loading earlier messages…"));
}

TEST_F(ChatPanelHistoryTest, AfterTheLastPageNothingMoreIsAskedAndTheBarHides) {
  openFull();
  QSignalSpy older(panel_.get(), &ChatPanel::olderRequested);
  emit panel_->messageList()->nearTop();
  // Brings messages 90 to 99 and says with false that nothing older exists. The bar then hides and
  // the next signal is ignored, which leaves 40 + 10 = 50 rows.
  panel_->prependHistory(QStringLiteral("g_1"), test::textItems(90, 10), 90, false);
  EXPECT_TRUE(panel_->historyBarText().isEmpty());
  emit panel_->messageList()->nearTop();
  EXPECT_EQ(older.size(), 1);
  EXPECT_EQ(panel_->messageList()->rowCount(), 50);
}

TEST_F(ChatPanelHistoryTest, FailuresShowTheirTextAndTheBarRetries) {
  openFull();
  QSignalSpy older(panel_.get(), &ChatPanel::olderRequested);
  emit panel_->messageList()->nearTop();
  // With true the failure counts as a network one: its text wins over the code, and the stored
  // code is 0 although 1003 was passed.
  panel_->setHistoryState(QStringLiteral("g_1"), true, 1003);
  EXPECT_EQ(panel_->historyBarText(), QStringLiteral("Network connection failed. Check network and try again"));
  EXPECT_EQ(panel_->historyState().errorCode, 0);
  // The bar doubles as the retry button; after a failure a click sends the request again.
  panel_->findChild<QPushButton*>(QStringLiteral("historyBar"))->click();
  EXPECT_EQ(older.size(), 2);
  // The same code with false is not a network failure and shows the general text.
  panel_->setHistoryState(QStringLiteral("g_1"), false, 1003);
  EXPECT_EQ(panel_->historyBarText(), test::englishTexts().tr(QStringLiteral("chat.history_failed")));
}

TEST_F(ChatPanelHistoryTest, AnswersForAnotherConversationAreIgnored) {
  openFull();
  emit panel_->messageList()->nearTop();
  // The switch happens while the request for g_1 is still open. Its late page and its late failure
  // both name g_1, so neither may add rows to g_2 or change its state from idle.
  panel_->setConversation(QStringLiteral("g_2"), QStringLiteral("H"), test::textItems(1, 40), 1);
  panel_->prependHistory(QStringLiteral("g_1"), test::textItems(50, 10), 50, true);
  panel_->setHistoryState(QStringLiteral("g_1"), true, 0);
  EXPECT_EQ(panel_->messageList()->rowCount(), 40);
  EXPECT_EQ(panel_->historyState().phase, HistoryPhase::Idle);
}

// Two rows leave the view partly empty, so no scrolling could ever ask for more; the panel has to
// do it after each page that still does not fill the view.
TEST_F(ChatPanelHistoryTest, AShortConversationFetchesPagesUntilTheViewIsFull) {
  QSignalSpy older(panel_.get(), &ChatPanel::olderRequested);
  panel_->setConversation(QStringLiteral("g_1"), QStringLiteral("G"), test::textItems(100, 2), 100);
  QCoreApplication::processEvents();
  ASSERT_EQ(older.size(), 1);
  quint64 oldest = 100;
  int pages = 0;
  // More requests than answered pages means that one is waiting. The loop ends when the panel
  // stops asking, or at 20 pages if it never does. The first page holds 95 to 99, the next 90 to
  // 94.
  while (older.size() > pages && pages < 20) {
    ++pages;
    oldest -= 5;
    panel_->prependHistory(QStringLiteral("g_1"), test::textItems(oldest, 5), oldest, true);
    QCoreApplication::processEvents();
  }
  EXPECT_LT(pages, 20) << "stops once the content is taller than the view";
  // Makes sure the requests stopped because the content is taller than the view, not for some
  // other reason.
  EXPECT_GT(panel_->messageList()->widget()->sizeHint().height(), panel_->messageList()->viewport()->height());
}

// Number 0 stands for no known message: the jump fails with the toast and the hook is not called.
// 120 lies within the loaded 100 to 139 and succeeds without it too.
TEST_F(ChatPanelHistoryTest, JumpToZeroToastsWithoutAskingTheHook) {
  openFull();
  int calls = 0;
  panel_->loadBackHook = [&](const QString&, quint64) {
    ++calls;
    return false;
  };
  EXPECT_FALSE(panel_->jumpToMessage(0));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(panel_->toastText(), QStringLiteral("The original message is older. Scroll up to find it."));
  EXPECT_TRUE(panel_->jumpToMessage(120));
}

TEST_F(ChatPanelHistoryTest, JumpLoadsBackThenTriesOnceMore) {
  openFull();
  // The hook adds messages 60 to 62 before it returns true, and the panel then looks for the row a
  // second time. The list need not be unbroken: 63 to 99 are still absent when row 60 is found.
  panel_->loadBackHook = [this](const QString& conv, quint64 seq) {
    EXPECT_EQ(conv, QStringLiteral("g_1"));
    panel_->prependHistory(conv, test::textItems(seq, 3), seq, true);
    return true;
  };
  EXPECT_TRUE(panel_->jumpToMessage(60));
  QCoreApplication::processEvents();
  EXPECT_TRUE(panel_->toastText().isEmpty());
  EXPECT_NE(panel_->messageList()->rowBySeq(60), nullptr);
}

// Follows one mention from typing to sending. The filter works on names: "al" finds Alice and
// Alan, but not "Everyone", whose id is "all".
TEST_F(ChatPanelHistoryTest, MentionListFiltersWrapsAndInsertsTheChosenMember) {
  openFull();
  QList<MentionMember> members{{QStringLiteral("all"), QStringLiteral("Everyone")},
                               {QStringLiteral("2"), QStringLiteral("Alice")},
                               {QStringLiteral("3"), QStringLiteral("Alan")},
                               {QStringLiteral("4"), QStringLiteral("Bob")}};
  panel_->setMemberProvider([&] { return members; });
  panel_->input()->setMentionsEnabled(true);
  panel_->input()->setFocus();
  QTest::keyClicks(panel_->input(), QStringLiteral("hi @al"));
  EXPECT_TRUE(panel_->isMentionListVisible());
  EXPECT_EQ(panel_->mentionListNames(), (QStringList{QStringLiteral("Alice"), QStringLiteral("Alan")}));
  EXPECT_EQ(panel_->mentionListCurrentRow(), 0);
  QTest::keyClick(panel_->input(), Qt::Key_Up);
  EXPECT_EQ(panel_->mentionListCurrentRow(), 1) << "Up on the first row goes to the last";
  // While the list is open, Enter chooses the current row and does not send. The typed "al" is
  // replaced by the name and a space.
  QTest::keyClick(panel_->input(), Qt::Key_Return);
  EXPECT_FALSE(panel_->isMentionListVisible());
  EXPECT_EQ(panel_->input()->toPlainText(), QStringLiteral("hi @Alan "));
  QTest::keyClicks(panel_->input(), QStringLiteral("@zz"));
  EXPECT_FALSE(panel_->isMentionListVisible()) << "no match hides the list";
  QSignalSpy sent(panel_->input(), &ChatInput::sendRequested);
  QTest::keyClick(panel_->input(), Qt::Key_Return);
  ASSERT_EQ(sent.size(), 1) << "Enter sends when nothing matches";
  // The fourth argument holds the ids of the members chosen from the list. The "@zz" that matched
  // nobody stays plain text and adds no id.
  EXPECT_EQ(sent.at(0).at(3).toStringList(), QStringList{QStringLiteral("3")});
}

// A group of 100,000 members is named once per open mention list, not at every keystroke; the list
// shows its first matches only.
TEST_F(ChatPanelHistoryTest, MentionListAsksForTheMembersOncePerOpenList) {
  openFull();
  QList<MentionMember> members;
  // The ids start at 2 and the names at 0, so Member_99999 is the very last entry and finding it
  // takes a search through the whole group.
  for (int i = 0; i < 100000; ++i) members.append({QString::number(i + 2), QStringLiteral("Member_%1").arg(i)});
  int asked = 0;
  panel_->setMemberProvider([&] {
    ++asked;
    return members;
  });
  panel_->input()->setMentionsEnabled(true);
  panel_->input()->setFocus();
  QTest::keyClicks(panel_->input(), QStringLiteral("@mem"));
  ASSERT_TRUE(panel_->isMentionListVisible());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(panel_->mentionListNames().size(), kMentionCandidateLimit);
  // Continues the same word to "@member_99999". The list stays open, so the members fetched at its
  // opening are used again.
  QTest::keyClicks(panel_->input(), QStringLiteral("ber_99999"));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(panel_->mentionListNames(), QStringList{QStringLiteral("Member_99999")});
  // Closed and opened again: the members are asked for again, once.
  QTest::keyClick(panel_->input(), Qt::Key_Escape);
  EXPECT_FALSE(panel_->isMentionListVisible());
  // The space ends the old word and "@m" starts a new mention, which opens a new list and fetches
  // the members a second time.
  QTest::keyClicks(panel_->input(), QStringLiteral(" @m"));
  ASSERT_TRUE(panel_->isMentionListVisible());
  EXPECT_EQ(asked, 2);
}

// A group of 100,000 members by id: the open list names only the members it reads to find what it
// shows, and each of them once while it stays open.
TEST_F(ChatPanelHistoryTest, MentionListNamesOnlyTheMembersItReads) {
  openFull();
  constexpr int kMembers = 100000;
  QStringList ids;
  for (int i = 0; i < kMembers; ++i) ids.append(QString::number(i + 2));
  int named = 0;
  // The source has a fixed entry, "Everyone", and a list of ids whose names are made only when
  // read. The callback counts each name it makes.
  panel_->setMemberSource([&] {
    return MentionSource{{{QStringLiteral("all"), QStringLiteral("Everyone")}}, LazyNames(ids, [&](const QString& id) {
                           ++named;
                           return QStringLiteral("Member_%1").arg(id.toInt() - 2);
                         })};
  });
  panel_->input()->setMentionsEnabled(true);
  panel_->input()->setFocus();
  struct Step {
    // Keys typed on top of those of the steps before, so the words are "@", "@mem", "@member_5",
    // "@member_50" and "@member_500".
    QString keys;
    int shown;
    int namedAtMost;  // in all, since the list opened
  };
  // For "@" the fixed entry takes one place, so one name fewer than the limit is enough. "mem"
  // drops "Everyone" and needs one more. Longer words must read further, as matches grow rare: for
  // "member_5" they are 5, then 50 to 59, then 500 to 599. The count is never reset between steps,
  // so naming a member again would use up the bound.
  for (const Step& step : {Step{QStringLiteral("@"), kMentionCandidateLimit, kMentionCandidateLimit - 1},
                           Step{QStringLiteral("mem"), kMentionCandidateLimit, kMentionCandidateLimit},
                           Step{QStringLiteral("ber_5"), kMentionCandidateLimit, 5000},
                           Step{QStringLiteral("0"), kMentionCandidateLimit, 50000},
                           Step{QStringLiteral("0"), kMentionCandidateLimit, 50000}}) {
    QTest::keyClicks(panel_->input(), step.keys);
    ASSERT_TRUE(panel_->isMentionListVisible()) << step.keys.toStdString();
    EXPECT_EQ(panel_->mentionListNames().size(), step.shown) << step.keys.toStdString();
    EXPECT_LE(named, step.namedAtMost) << step.keys.toStdString();
    // The panel's own counter must agree with the calls really made.
    EXPECT_EQ(panel_->mentionNamesAsked(), named);
  }
  EXPECT_EQ(panel_->mentionListNames().first(), QStringLiteral("Member_500"));
}

TEST_F(ChatPanelHistoryTest, ReplyBarElidesAndDropsTheReply) {
  openFull();
  // Too wide for the bar and with a line break in it. The label shows at most 360 pixels and ends
  // in an ellipsis, while the tooltip still has the second line.
  const QString text = QStringLiteral("Replying to Alice: ") + QString(200, u'x') + QStringLiteral("\nsecond line");
  panel_->input()->setQuote(QStringLiteral("k1"), text);
  EXPECT_TRUE(panel_->isQuoteBarVisible());
  EXPECT_TRUE(panel_->quoteBarText().endsWith(QChar(0x2026)));
  // The label and button inside carry editBar names, so they are searched for under the quote bar
  // and not in the whole panel.
  auto* bar = panel_->findChild<QWidget*>(QStringLiteral("quoteBar"));
  auto* label = bar->findChild<QLabel*>(QStringLiteral("editBarLabel"));
  EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), 360);
  EXPECT_TRUE(label->toolTip().contains(QStringLiteral("second line")));
  // A second quote replaces the first without a cancel between them.
  panel_->input()->setQuote(QStringLiteral("k2"), QStringLiteral("Replying to Bob: hi"));
  EXPECT_EQ(panel_->quoteBarText(), QStringLiteral("Replying to Bob: hi"));
  bar->findChild<QPushButton*>(QStringLiteral("editBarCancel"))->click();
  EXPECT_FALSE(panel_->isQuoteBarVisible());
  QSignalSpy sent(panel_->input(), &ChatInput::sendRequested);
  panel_->input()->setPlainText(QStringLiteral("next"));
  panel_->input()->submit();
  ASSERT_EQ(sent.size(), 1);
  // The third argument is the key of the quoted message. After the cancel it must be empty, or the
  // next message would still go out as a reply.
  EXPECT_TRUE(sent.at(0).at(2).toString().isEmpty());
}

TEST_F(ChatPanelHistoryTest, EditBarFollowsEditModeAndTooLongShowsAToast) {
  openFull();
  panel_->input()->startEdit(QStringLiteral("k"), QStringLiteral("old"), QString());
  EXPECT_TRUE(panel_->isEditBarVisible());
  // Cancels the edit through the button in the bar; the bar has to follow the input out of edit
  // mode.
  panel_->findChild<QWidget*>(QStringLiteral("editBar"))->findChild<QPushButton*>()->click();
  EXPECT_FALSE(panel_->isEditBarVisible());
  // One character over the limit of 4096.
  panel_->input()->setPlainText(QString(4097, u'a'));
  panel_->input()->submit();
  EXPECT_EQ(panel_->toastText(), QStringLiteral("Message is too long. Keep it within 4096 characters and try again"));
}

TEST_F(ChatPanelHistoryTest, DeclinedPastedPictureSendsNothingAndSaysNothing) {
  QTemporaryDir dir(test::testTmpRoot() + QStringLiteral("/paste-XXXXXX"));
  panel_->setFilesDir(dir.path());
  openFull();
  // The hook decides whether a pasted picture is sent. False means the user declined, so neither a
  // file nor a toast may follow.
  panel_->sendConfirmHook = [](const QStringList&, const QImage&) { return false; };
  QSignalSpy chosen(panel_.get(), &ChatPanel::filesChosen);
  QImage image(10, 10, QImage::Format_RGB32);
  image.fill(Qt::green);
  emit panel_->input()->imagePasted(image);
  EXPECT_EQ(chosen.size(), 0);
  EXPECT_TRUE(panel_->toastText().isEmpty());
  panel_->sendConfirmHook = [](const QStringList&, const QImage&) { return true; };
  // The same picture again, now accepted: the earlier refusal leaves nothing behind that would
  // block it.
  emit panel_->input()->imagePasted(image);
  EXPECT_EQ(chosen.size(), 1);
}

TEST_F(ChatPanelHistoryTest, VoiceMessageButtonDoesNothingWhileAnotherPanelRecords) {
  QTemporaryDir dir(test::testTmpRoot() + QStringLiteral("/voice-XXXXXX"));
  VoiceRecorder recorder;
  // The callback is never called, so a started recording stays at the permission question and
  // holds the shared recorder without any audio device.
  recorder.setPermissionRequester([](QObject*, std::function<void(bool)>) {});  // the prompt stays open
  ChatPanel other(test::englishTexts(), nullptr, false);
  other.setVoiceRecorder(&recorder, dir.path());
  other.setConversation(QStringLiteral("g_2"), QStringLiteral("H"), {}, 0);
  panel_->setVoiceRecorder(&recorder, dir.path());
  openFull();
  EXPECT_TRUE(panel_->isVoiceMessageButtonVisible());
  EXPECT_TRUE(other.startVoiceMessage());
  EXPECT_FALSE(other.isComposerVisible());
  // The other panel holds the recorder. The start is refused, and the composer must stay visible,
  // since no recording bar takes its place.
  EXPECT_FALSE(panel_->startVoiceMessage());
  EXPECT_TRUE(panel_->isComposerVisible());
  // Cancelling gives the recorder back, and only then can the first panel start.
  other.voiceBar()->cancel();
  EXPECT_TRUE(other.isComposerVisible());
  EXPECT_TRUE(panel_->startVoiceMessage());
  EXPECT_FALSE(panel_->isComposerVisible());
  // Switching the conversation with a recording open must end it, or the voice message could land
  // in g_3 instead of g_1.
  panel_->setConversation(QStringLiteral("g_3"), QStringLiteral("I"), {}, 0);
  EXPECT_FALSE(panel_->voiceBar()->isRecording()) << "a switch discards the recording";
  EXPECT_TRUE(panel_->isComposerVisible());
}

}  // namespace
}  // namespace pellumo::desktop
