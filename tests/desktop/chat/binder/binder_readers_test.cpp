// Who has read a group message: the binder's query over the frame peer and the dialog it fills.
#include <QTest>

#include "core/proto/protocol.pb.h"
#include "desktop/chat/dialogs/read_members_dialog.h"
#include "tests/desktop/chat/binder/binder_test_support.h"

namespace pellumo::desktop::test {
namespace {

// Fixture for the read members dialog, driven from request to result. A test opens the dialog
// through the message list's signal, takes the captured query out of `frames`, answers it by hand
// and waits until the dialog shows the outcome. Because the query stays unanswered until then, a
// test can also look at the loading state, send a retry or close the dialog first.
class ChatBinderReadMembers : public BinderTest {
 public:
  // Opens the read members of the group's message 1 and waits for the query frame.
  void openForFirstMessage() {
    stored(kGroupChat, 1, kSelfId, QStringLiteral("hello group"));
    binder->show(kGroupChat, panel.get());
    // The list names a message by its client key and the binder finds the rest in the store: "c1"
    // leads to a query for conversation g_5 and seq 1.
    emit list().readMembersRequested(QStringLiteral("c1"));
    // Checked without waiting, so the dialog has to open during the signal itself, before any
    // answer exists.
    ASSERT_NE(binder->readMembersDialog(), nullptr);
    // The frame arrives through the event loop. Waiting for it here lets the tests take
    // framesOf(...).back() as this very query.
    ASSERT_TRUE(TestPeer::waitFor([&] { return frames.count(v1::CMD_READ_MEMBERS) == 1; }));
  }

  // Entries and counts are separate arguments so that an answer can claim more members than it
  // names: answerBody(50, 0, 500, 0) lists 50 readers out of 500. Reader ids count up from 300 and
  // the others from 900, so in long lists the two ranges overlap: 1000 readers reach id 1299.
  static std::string answerBody(int readEntries, int unreadEntries, int readCount, int unreadCount) {
    v1::ReadMembersResp response;
    for (int i = 0; i < readEntries; ++i) {
      v1::ReadMember* member = response.add_read();
      member->set_user_id(std::to_string(300 + i));
    }
    for (int i = 0; i < unreadEntries; ++i) response.add_unread(std::to_string(900 + i));
    response.set_read_count(uint32_t(readCount));
    response.set_unread_count(uint32_t(unreadCount));
    return response.SerializeAsString();
  }

  // Asks the binder for its current dialog on each call, so use it only while one is open. Tests
  // that expect the dialog to be gone compare binder->readMembersDialog() with nullptr instead.
  ReadMembersDialog& dialog() { return *binder->readMembersDialog(); }
};

TEST_F(ChatBinderReadMembers, AsksForTheStoredMessageOfTheGroup) {
  openForFirstMessage();
  v1::ReadMembersReq request;
  ASSERT_TRUE(request.ParseFromString(frames.framesOf(v1::CMD_READ_MEMBERS).back().payload()));
  EXPECT_EQ(request.conv_id(), "g_5");
  EXPECT_EQ(request.seq(), 1u);
  EXPECT_EQ(dialog().statusText(), i18n.tr(QStringLiteral("common.loading")));
}

TEST_F(ChatBinderReadMembers, FullListFillsBothTabsWithUnknownNames) {
  openForFirstMessage();
  // Both counts equal the number of entries (3 of 3, 2 of 2), which makes this a whole list and
  // not a partial one.
  ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_READ_MEMBERS).back(), 0, answerBody(3, 2, 3, 2)));
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog().readTexts().size() == 3; }));
  const QString unknown = i18n.tr(QStringLiteral("conv.title.user"));
  // Nothing here supplies names for these ids, so each row falls back to the generic user title.
  EXPECT_EQ(dialog().readTexts(), QStringList(3, unknown));
  EXPECT_EQ(dialog().unreadTexts(), QStringList(2, unknown));
  EXPECT_EQ(dialog().statusText(), QString());
}

// Whole lists of any length fill their tabs, each in one insertion of bounded lines.
TEST_F(ChatBinderReadMembers, WholeListsOfAnyLengthFillTheirTabs) {
  struct Case {
    int read;
    int unread;
  };
  openForFirstMessage();
  // The number of query frames expected once the current case has been asked. The first case uses
  // the query sent on opening; the increment below then makes the second case wait for 2 frames
  // and the third for 3.
  int queries = 1;
  for (const Case c : {Case{0, 1}, Case{3, 2}, Case{1000, 20000}}) {
    if (queries > 1) {
      emit list().readMembersRequested(QStringLiteral("c1"));
      ASSERT_TRUE(TestPeer::waitFor([&] { return frames.count(v1::CMD_READ_MEMBERS) == queries; }));
    }
    ++queries;
    ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_READ_MEMBERS).back(), 0,
                              answerBody(c.read, c.unread, c.read, c.unread)));
    // The wait is on the unread tab because its sizes 1, 2 and 20000 differ and are never 0. The
    // first case has no readers, so a wait for 0 read rows could end before the answer arrived.
    ASSERT_TRUE(TestPeer::waitFor([&] { return dialog().unreadTexts().size() == c.unread; }, 15000)) << c.unread;
    EXPECT_EQ(dialog().readTexts().size(), c.read);
    EXPECT_EQ(dialog().statusText(), QString());
  }
}

// An answer of 100,000 readers and 100,000 others: both tabs list every id, and only the rows
// painted have their ids made into text and named; a title arriving names them again, not the lists.
TEST_F(ChatBinderReadMembers, HugeListsNameOnlyTheRowsInView) {
  constexpr int kEach = 100000;
  openForFirstMessage();
  ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_READ_MEMBERS).back(), 0, answerBody(kEach, kEach, kEach, kEach)));
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog().unreadRowCount() == kEach; }, 15000));
  EXPECT_EQ(dialog().readRowCount(), kEach);
  // Runs the event loop a little longer so that painting still pending can add to the counters
  // before they are checked.
  QTest::qWait(50);
  // An upper bound for the rows a paint may touch. It is tiny beside 100,000, so any walk over the
  // whole list breaks the limit.
  constexpr int kRowsInView = 60;
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog().namesAsked() > 0; })) << "the rows in view are painted";
  EXPECT_LE(dialog().namesAsked(), kRowsInView);
  // The ids stay as the answer was decoded: text is made of the rows in view only.
  EXPECT_LE(dialog().idsMade(), kRowsInView);
  // The counter keeps growing over the dialog's life. The repaint is seen as a rise above this
  // value, and the limit after it is 120, two paints of at most 60 rows.
  const qsizetype before = dialog().namesAsked();
  dialog().forgetNames();
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog().namesAsked() > before; })) << "painted again";
  EXPECT_LE(dialog().namesAsked(), 2 * kRowsInView);
}

TEST_F(ChatBinderReadMembers, PartialListsShowCountsOnly) {
  openForFirstMessage();
  // Only 50 of the 500 readers are named, so the dialog has to give the count and a note in its
  // status text.
  ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_READ_MEMBERS).back(), 0, answerBody(50, 0, 500, 0)));
  const QString note = i18n.tr(QStringLiteral("chat.read_members_counts_only"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog().statusText().contains(note); }))
      << dialog().statusText().toStdString();
  EXPECT_TRUE(dialog().statusText().contains(QStringLiteral("500")));
  // A partial list is still a successful answer, so asking again is not offered.
  EXPECT_FALSE(dialog().isRetryShown());
}

struct ReadMembersFailure {
  int code;  // -1: the connection drops before the answer
  const char* textKey;
  bool retry;
};

// GoogleTest finds this overload through the argument's namespace and prints the code for a
// failing parameter; otherwise it would dump the struct's bytes.
void PrintTo(const ReadMembersFailure& failure, std::ostream* out) { *out << failure.code; }

class ChatBinderReadMembersFailures : public ChatBinderReadMembers,
                                      public ::testing::WithParamInterface<ReadMembersFailure> {};

TEST_P(ChatBinderReadMembersFailures, ShowTheCodesTextAndRetryWhereItCanHelp) {
  const ReadMembersFailure failure = GetParam();
  openForFirstMessage();
  // -1 never travels in a frame: dropping the sockets makes the binder itself report the lost
  // query.
  if (failure.code == -1) {
    peer.dropWebSockets();
  } else {
    ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_READ_MEMBERS).back(), failure.code, std::string()));
  }
  const QString expected = i18n.tr(QString::fromLatin1(failure.textKey));
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog().statusText() == expected; }))
      << dialog().statusText().toStdString();
  // Read only after the expected status text has appeared, when the failure has reached the
  // dialog.
  EXPECT_EQ(dialog().isRetryShown(), failure.retry);
}

// The last two rows are both server codes but differ in `retry`, so the button has to depend on
// the code and not merely on the query having failed.
INSTANTIATE_TEST_SUITE_P(Codes, ChatBinderReadMembersFailures,
                         ::testing::Values(ReadMembersFailure{-1, "common.network_error", true},
                                           ReadMembersFailure{4005, "error.4005", false},
                                           ReadMembersFailure{4001, "error.4001", true}));

TEST_F(ChatBinderReadMembers, VanishedMessageClosesTheDialogSilently) {
  openForFirstMessage();
  ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_READ_MEMBERS).back(), 1005, std::string()));
  // Code 1005 removes the dialog instead of filling its status text, and the check below makes
  // sure that no toast takes its place.
  ASSERT_TRUE(TestPeer::waitFor([&] { return binder->readMembersDialog() == nullptr; }));
  EXPECT_EQ(panel->toastText(), QString());
}

TEST_F(ChatBinderReadMembers, RetryDropsTheAnswerToTheEarlierQuery) {
  openForFirstMessage();
  // Copied before the retry, because afterwards back() returns the newer query.
  const v1::Frame first = frames.framesOf(v1::CMD_READ_MEMBERS).back();
  emit dialog().retryRequested();
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.count(v1::CMD_READ_MEMBERS) == 2; }));

  // An accepted 4001 would replace the loading text with its error, so this late answer shows
  // whether the dialog still listens to the first query.
  ASSERT_TRUE(frames.answer(first, 4001, std::string()));
  // There is no event to wait for when nothing should happen, so a wrong change gets a fixed time
  // to appear.
  QTest::qWait(150);
  EXPECT_EQ(dialog().statusText(), i18n.tr(QStringLiteral("common.loading")));

  // Answering the second query shows that the dialog dropped only the older answer and still takes
  // the current one.
  ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_READ_MEMBERS).back(), 0, answerBody(1, 1, 1, 1)));
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog().readTexts().size() == 1; }));
}

TEST_F(ChatBinderReadMembers, UnsentOrUnknownMessagesOpenNothing) {
  stored(kGroupChat, 1, kSelfId, QStringLiteral("hello group"));
  binder->show(kGroupChat, panel.get());
  emit list().readMembersRequested(QStringLiteral("no-such-key"));
  EXPECT_EQ(binder->readMembersDialog(), nullptr);
  // The missing dialog is checked at once, but a frame could leave later, so the count is taken
  // after a pause.
  QTest::qWait(100);
  EXPECT_EQ(frames.count(v1::CMD_READ_MEMBERS), 0);
}

TEST_F(ChatBinderReadMembers, AnswerAfterTheDialogClosedChangesNothing) {
  openForFirstMessage();
  dialog().close();
  ASSERT_TRUE(TestPeer::waitFor([&] { return binder->readMembersDialog() == nullptr; }));
  // The connection is still up, so the peer can answer a query whose dialog is gone. The binder
  // must neither use the closed dialog nor open a new one.
  ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_READ_MEMBERS).back(), 0, answerBody(1, 0, 1, 0)));
  QTest::qWait(100);
  EXPECT_EQ(binder->readMembersDialog(), nullptr);
}

}  // namespace
}  // namespace pellumo::desktop::test
