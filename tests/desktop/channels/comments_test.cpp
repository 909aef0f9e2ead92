// Post comment requests and the comments dialog against the test peer.
#include <gtest/gtest.h>

#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include "desktop/channels/comments_dialog.h"
#include "desktop/channels/comments_opener.h"
#include "desktop/channels/post_comments.h"
#include "desktop/directory/title_cache.h"
#include "tests/desktop/channels/channels_test_support.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;

// Writes a comment as raw JSON without escaping, so user and text must not hold quotes or
// backslashes. The extra part goes in just before the closing brace and has to begin with its own
// comma.
QByteArray commentJson(int id, const char* user, const char* text, const QByteArray& extra = "") {
  return "{\"id\":" + QByteArray::number(id) + ",\"user_id\":\"" + user + "\",\"text\":\"" + text +
         "\",\"created_ms\":1700000000000" + extra + "}";
}

// The rows the dialog's list shows, and the text and data of one.
int rowsOf(const CommentsDialog& dialog) { return dialog.list()->model()->rowCount(); }
// The index is good only until the model changes, so the tests fetch a new one for each use.
QModelIndex rowOf(const CommentsDialog& dialog, int row) { return dialog.list()->model()->index(row, 0); }
QString rowText(const CommentsDialog& dialog, int row) { return rowOf(dialog, row).data().toString(); }

// Wraps the comments in a successful reply. A delay holds the reply back, which lets a test look
// at the dialog, or act on it, while the request is still under way.
PeerResponse pageOf(const QList<QByteArray>& comments, bool more, int delayMs = 0) {
  QByteArray items;
  for (const QByteArray& c : comments) items += (items.isEmpty() ? "" : ",") + c;
  PeerResponse r = PeerResponse::envelope(0, "{\"comments\":[" + items + "],\"has_more\":" + (more ? "true" : "false") + "}");
  r.delayMs = delayMs;
  return r;
}

TEST(PostCommentRequests, PathsBodiesAndLocalRefusals) {
  test::PeerFixture fx;
  ASSERT_TRUE(fx.started);
  QObject context;

  // The list ends up with 151 entries: 1 to 150 with 121 replaced by 0, then a second 150. The
  // last 100 start at 52, and dropping the zero among them leaves 99. Had the zero been dropped
  // before the cut, the query would start at 51.
  QList<quint64> seqs;
  for (quint64 i = 1; i <= 150; ++i) seqs << i;
  seqs[120] = 0;
  seqs << 150;
  fx.peer.route("GET", "/v1/channels/12/comment-counts", PeerResponse::envelope(0, R"({"counts":[{"seq":52,"count":3},{"seq":51,"count":4}]})"));
  // A value that none of the replies in this test produce, so a change away from it shows that the
  // callback has run. It is set again before nearly every call for that reason.
  int code = -5;
  CommentCounts counts;
  loadCommentCounts(*fx.api, "12", seqs, &context, [&](int c, const CommentCounts& h) {
    code = c;
    counts = h;
  });
  ASSERT_TRUE(test::waitUntil([&] { return code != -5; }));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(counts.value(52), 3);
  // A count for a post not asked for is not kept.
  EXPECT_FALSE(counts.contains(51));
  const QByteArray query = fx.peer.requests().at(0).query;
  EXPECT_TRUE(query.startsWith("seqs=52,53,")) << query.constData();
  // The repeated 150 is sent twice: the request does not remove duplicates.
  EXPECT_TRUE(query.endsWith(",150,150")) << query.constData();
  EXPECT_FALSE(query.contains(",121,"));
  EXPECT_EQ(query.count(',') + 1, 99);

  fx.peer.clearRequests();
  code = -5;
  // With no usable post left the answer comes inside the call, so there is no wait before the
  // checks. The callback still delivers an empty result, which replaces the counts kept from the
  // first request.
  loadCommentCounts(*fx.api, "12", {0, 0}, &context, [&](int c, const CommentCounts& h) {
    code = c;
    counts = h;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(counts.isEmpty());
  // The envelope reports success but has no counts, which must surface as code 1003 and not as an
  // empty result.
  fx.peer.route("GET", "/v1/channels/12/comment-counts", PeerResponse::envelope(0, R"({"x":1})"));
  code = -5;
  loadCommentCounts(*fx.api, "12", {4}, &context, [&](int c, const CommentCounts&) { code = c; });
  ASSERT_TRUE(test::waitUntil([&] { return code != -5; }));
  EXPECT_EQ(code, 1003);

  fx.peer.clearRequests();
  fx.peer.setHandler([](const PeerRequest&) { return pageOf({}, false); });
  code = -5;
  // Both ids hold characters with a meaning in URLs. An unescaped slash would change the path, and
  // an unescaped ampersand would cut after_id short and start another parameter.
  loadComments(*fx.api, "a/b", 9, "x&y/z", &context, [&](int c, const CommentPage&) { code = c; });
  ASSERT_TRUE(test::waitUntil([&] { return code != -5; }));
  EXPECT_EQ(fx.peer.requests().at(0).path, QByteArray("/v1/channels/a%2Fb/posts/9/comments"));
  EXPECT_EQ(fx.peer.requests().at(0).query, QByteArray("limit=50&after_id=x%26y%2Fz"));
  code = -5;
  // An empty cursor asks for the first page, so after_id is left out altogether and not sent
  // empty.
  loadComments(*fx.api, "12", 9, "", &context, [&](int c, const CommentPage&) { code = c; });
  ASSERT_TRUE(test::waitUntil([&] { return code != -5; }));
  EXPECT_EQ(fx.peer.requests().at(1).query, QByteArray("limit=50"));

  // Posting: local refusals answer inside the call; the body carries the trimmed text.
  for (const QString& bad : {QStringLiteral("   "), QString(1001, u'x')}) {
    code = -5;
    postComment(*fx.api, "12", 9, bad, "", &context, [&](int c, const PostComment&) { code = c; });
    // Read straight after the call, with no event loop in between, which proves that the refusal
    // is made locally. A post number of 0 is refused in the same way below.
    EXPECT_EQ(code, 1001);
  }
  code = -5;
  postComment(*fx.api, "12", 0, "hi", "", &context, [&](int c, const PostComment&) { code = c; });
  EXPECT_EQ(code, 1001);
  fx.peer.clearRequests();
  fx.peer.route("POST", "/v1/channels/12/posts/9/comments", PeerResponse::envelope(0, R"({"comment":{"id":5}})"));
  code = -5;
  postComment(*fx.api, "12", 9, "  hi  ", "", &context, [&](int c, const PostComment&) { code = c; });
  ASSERT_TRUE(test::waitUntil([&] { return code != -5; }));
  EXPECT_EQ(code, 0);
  // Compares the whole body: the text is trimmed, and without a reply target the key is missing
  // and not sent empty.
  EXPECT_EQ(fx.peer.requests().at(0).body, QByteArray(R"({"text":"hi"})"));
  // A success whose comment has no id cannot be used, so it is reported as 1003. The 1000 letters
  // sent next sit exactly on the limit and must still go out.
  fx.peer.route("POST", "/v1/channels/12/posts/9/comments", PeerResponse::envelope(0, R"({"comment":{"text":"x"}})"));
  code = -5;
  postComment(*fx.api, "12", 9, QString(1000, u'y'), "7", &context, [&](int c, const PostComment&) { code = c; });
  ASSERT_TRUE(test::waitUntil([&] { return code != -5; }));
  EXPECT_EQ(code, 1003);
  EXPECT_EQ(test::bodyOf(fx.peer.requests().at(1)).value("reply_to_comment_id").toString(), QStringLiteral("7"));

  fx.peer.route("DELETE", "/v1/channels/12/comments/a%2F1", PeerResponse::envelope(4003));
  code = -5;
  deleteComment(*fx.api, "12", "a/1", &context, [&](int c) { code = c; });
  ASSERT_TRUE(test::waitUntil([&] { return code != -5; }));
  EXPECT_EQ(code, 4003);

  bool called = false;
  // The callback is tied to this object. Destroying it while the request is under way must drop
  // the answer; otherwise a closed window could be called back through dangling captures.
  auto gone = std::make_unique<QObject>();
  deleteComment(*fx.api, "12", "1", gone.get(), [&](int) { called = true; });
  gone.reset();
  test::settle(200);
  EXPECT_FALSE(called);
}

// Holds what the dialogs depend on. Names and the confirmation answer are read through the fixture
// at the moment they are needed, so a test can change either after the dialog is open. Dialogs are
// locals of the tests and therefore die before fx.
class CommentsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fx.started); }
  std::unique_ptr<CommentsDialog> open(const QString& me = QStringLiteral("1")) {
    auto dialog = std::make_unique<CommentsDialog>(
        *fx.api, QStringLiteral("12"), 9, me,
        [this](const QString& id) { return names.value(id); }, test::channelTexts(), nullptr);
    // Stands in for the question shown before deleting, which would otherwise wait for a click.
    // The hook returns whatever answer holds at that moment.
    dialog->setConfirmHook([this](const QString&) { return answer; });
    return dialog;
  }
  // Matches by path alone, so comments posted to the same address would be counted as well. The
  // test using it sends none.
  QList<PeerRequest> listRequests() const { return fx.peer.requestsTo("/v1/channels/12/posts/9/comments"); }

  test::PeerFixture fx;
  QHash<QString, QString> names{{"1", "Me"}, {"2", "Ann"}};
  bool answer = true;
};

TEST_F(CommentsDialogTest, FirstPageRendersThreeLinesAndTheMoreButton) {
  // The delay of 100 ms leaves time to check the empty dialog before the reply arrives. User 8 has
  // no entry in names and so tests the fallback.
  fx.peer.route("GET", "/v1/channels/12/posts/9/comments",
                pageOf({commentJson(1, "2", "first"), commentJson(2, "1", "answer", R"(,"reply_to_user_id":"2","reply_to_comment_id":1)"),
                        commentJson(3, "8", "stranger")},
                       true, 100));
  auto dialog = open();
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Comments"));
  EXPECT_EQ(rowsOf(*dialog), 0);
  EXPECT_FALSE(dialog->statusLabel()->isVisible());
  EXPECT_TRUE(dialog->moreButton()->isHidden());
  EXPECT_FALSE(dialog->sendButton()->isEnabled());
  ASSERT_TRUE(test::waitUntil([&] { return rowsOf(*dialog) == 3; }));
  // The time held left to right, so that it reads alike beside text of either direction.
  const QString when = QChar(0x2066) +
                       QDateTime::fromMSecsSinceEpoch(1700000000000).toLocalTime().toString(QStringLiteral("MM-dd HH:mm")) +
                       QChar(0x2069);
  // Names and comments read in their own directions: each set apart from the words around it.
  EXPECT_EQ(rowText(*dialog, 0), QStringLiteral("Ann\n\u2068first\u2069\n") + when);
  EXPECT_EQ(rowText(*dialog, 1), QStringLiteral("\u2068Me\u2069 replied to \u2068Ann\u2069\n\u2068answer\u2069\n") + when);
  EXPECT_TRUE(rowText(*dialog, 2).startsWith(QStringLiteral("Tessavo User\n")));
  // The comment's id travels with the row under this role, apart from the displayed text.
  EXPECT_EQ(rowOf(*dialog, 2).data(Qt::UserRole + 1).toString(), QStringLiteral("3"));
  EXPECT_FALSE(dialog->moreButton()->isHidden());
  EXPECT_TRUE(dialog->statusLabel()->isHidden());

  names.insert("8", "Bob");
  // render() asks for the names again, so the new entry for user 8 shows without another request.
  dialog->render();
  EXPECT_TRUE(rowText(*dialog, 2).startsWith(QStringLiteral("Bob\n")));
}

TEST_F(CommentsDialogTest, EmptyThreadAndLoadFailures) {
  fx.peer.route("GET", "/v1/channels/12/posts/9/comments", pageOf({}, false));
  auto dialog = open();
  // Uses isHidden() because this dialog is never shown. isVisible() is false for all children of
  // an unshown window, while isHidden() follows what was set on the label itself.
  ASSERT_TRUE(test::waitUntil([&] { return !dialog->statusLabel()->isHidden(); }));
  EXPECT_EQ(dialog->statusLabel()->text(), QStringLiteral("No comments yet. Be the first to comment"));
  EXPECT_TRUE(dialog->moreButton()->isHidden());

  // Routing the same method and path again replaces the earlier reply, which is how the tests
  // change the server's behaviour between steps.
  fx.peer.route("GET", "/v1/channels/12/posts/9/comments", PeerResponse::envelope(4002));
  dialog->reload();
  ASSERT_TRUE(test::waitUntil([&] { return dialog->statusLabel()->text() == test::channelTexts().errorText(4002); }));
}

// An empty thread says so where its comments would show, not at the foot of an empty list.
TEST_F(CommentsDialogTest, AnEmptyThreadSaysSoWhereItsCommentsWouldShow) {
  fx.peer.route("GET", "/v1/channels/12/posts/9/comments", pageOf({}, false));
  auto dialog = open();
  dialog->show();
  ASSERT_TRUE(test::waitUntil([&] { return !dialog->statusLabel()->isHidden(); }));
  test::settle(50);
  const QRect note = dialog->statusLabel()->geometry();
  // The label must fill the list's place and not sit under it. In a dialog 560 high its top has to
  // be above 140 and its centre between 168 and 392.
  EXPECT_LT(note.top(), dialog->height() / 4) << "an empty area above the note";
  EXPECT_NEAR(note.center().y(), dialog->height() / 2, dialog->height() / 5);
  // Once a comment comes, the list takes the room again.
  fx.peer.route("GET", "/v1/channels/12/posts/9/comments", pageOf({commentJson(1, "2", "first")}, false));
  dialog->reload();
  ASSERT_TRUE(test::waitUntil([&] { return rowsOf(*dialog) == 1; }));
  test::settle(50);
  EXPECT_TRUE(dialog->list()->isVisible());
  EXPECT_TRUE(dialog->statusLabel()->isHidden());
  EXPECT_GT(dialog->list()->height(), dialog->height() / 2);
}

TEST_F(CommentsDialogTest, AStaleReloadAndAStaleMorePageAreIgnored) {
  int served = 0;
  // Replies depend on the order of arrival: 1 is the first page, 2 asks for more, 3 is the reload
  // to be overtaken and 4 the one that counts. Requests 2 and 3 take a second, so both answer
  // after request 4.
  fx.peer.setHandler([&](const PeerRequest& r) {
    ++served;
    if (r.query.contains("after_id")) return pageOf({commentJson(50, "2", "old more")}, false, 1000);
    if (served == 1) return pageOf({commentJson(1, "2", "a")}, true);
    if (served == 3) return pageOf({commentJson(10, "2", "stale reload")}, false, 1000);
    return pageOf({commentJson(20, "2", "fresh")}, false);
  });
  auto dialog = open();
  ASSERT_TRUE(test::waitUntil([&] { return rowsOf(*dialog) == 1; }));
  dialog->loadMore();  // request 2, slow
  // Waiting until the peer has the request fixes the numbering. Without it the reload could arrive
  // first and be given the wrong reply.
  ASSERT_TRUE(test::waitUntil([&] { return served == 2; }));
  dialog->reload();  // request 3, slow: made stale by the next reload
  ASSERT_TRUE(test::waitUntil([&] { return served == 3; }));
  dialog->reload();  // request 4, fast
  ASSERT_TRUE(test::waitUntil([&] { return served == 4 && dialog->comments().size() == 1 && dialog->comments().at(0).id == "20"; }));
  // Longer than the one-second delay, so both late replies have arrived by the time of the checks.
  // Checking sooner would pass even if stale answers were applied.
  test::settle(1300);
  ASSERT_EQ(dialog->comments().size(), 1);
  EXPECT_EQ(dialog->comments().at(0).id, QStringLiteral("20"));
  EXPECT_EQ(rowsOf(*dialog), 1);
}

TEST_F(CommentsDialogTest, OnlyOneMorePageIsInFlight) {
  fx.peer.setHandler([&](const PeerRequest& r) {
    // The delay keeps the page under way while the second click and the direct loadMore() are
    // tried. Both must be dropped.
    if (r.query.contains("after_id=2")) return pageOf({commentJson(3, "2", "c")}, false, 200);
    return pageOf({commentJson(1, "2", "a"), commentJson(2, "2", "b")}, true);
  });
  auto dialog = open();
  ASSERT_TRUE(test::waitUntil([&] { return rowsOf(*dialog) == 2; }));
  dialog->moreButton()->click();
  EXPECT_TRUE(dialog->isLoadingMore());
  dialog->moreButton()->click();
  dialog->loadMore();
  ASSERT_TRUE(test::waitUntil([&] { return rowsOf(*dialog) == 3; }));
  // Gives a duplicate request time to answer and add rows, so that the counts below would reveal
  // it.
  test::settle(300);
  EXPECT_EQ(rowsOf(*dialog), 3);
  EXPECT_EQ(listRequests().size(), 2);
  // The cursor is the id of the last comment held, here 2, and not a row number or an offset.
  EXPECT_EQ(listRequests().at(1).query, QByteArray("limit=50&after_id=2"));
  EXPECT_TRUE(dialog->moreButton()->isHidden());
  EXPECT_FALSE(dialog->isLoadingMore());
}

TEST_F(CommentsDialogTest, SendRulesAndRefusalTexts) {
  fx.peer.route("GET", "/v1/channels/12/posts/9/comments", pageOf({commentJson(1, "2", "a")}, false));
  auto dialog = open();
  ASSERT_TRUE(test::waitUntil([&] { return rowsOf(*dialog) == 1; }));
  dialog->input()->setText(QStringLiteral("   "));
  EXPECT_FALSE(dialog->sendButton()->isEnabled());
  // The Return key must obey the same rule as the disabled button. The request count below stays
  // at 1, the initial page.
  QTest::keyClick(dialog->input(), Qt::Key_Return);
  dialog->input()->setText(QString(1001, u'x'));
  EXPECT_FALSE(dialog->sendButton()->isEnabled());
  test::settle();
  EXPECT_TRUE(fx.peer.requestsTo("/v1/channels/12/posts/9/comments").size() == 1);

  const struct {
    int code;
    const char* text;
  } refusals[] = {{4002, "Subscribe to the channel to comment"}, {4003, "Comments are turned off for this channel"}};
  QSignalSpy changed(dialog.get(), &CommentsDialog::changed);
  for (const auto& r : refusals) {
    fx.peer.route("POST", "/v1/channels/12/posts/9/comments", PeerResponse::envelope(r.code));
    dialog->input()->setText(QStringLiteral("hello"));
    dialog->sendButton()->click();
    EXPECT_TRUE(dialog->isSending());
    EXPECT_FALSE(dialog->sendButton()->isEnabled());
    dialog->send();  // ignored while one is on its way
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->isSending(); }));
    EXPECT_EQ(dialog->statusLabel()->text(), QString::fromUtf8(r.text));
    // A refused comment stays in the field so the user can send it again without retyping, and the
    // button is enabled once more.
    EXPECT_EQ(dialog->input()->text(), QStringLiteral("hello"));
    EXPECT_TRUE(dialog->sendButton()->isEnabled());
  }
  // One request for the page and one post per refusal. The extra send() in each round must not add
  // to them.
  EXPECT_EQ(fx.peer.requestsTo("/v1/channels/12/posts/9/comments").size(), 3);
  EXPECT_TRUE(changed.isEmpty());
}

TEST_F(CommentsDialogTest, ASuccessfulReplyClearsTheTargetAndTellsTheOpener) {
  fx.peer.route("GET", "/v1/channels/12/posts/9/comments", pageOf({commentJson(1, "2", "a")}, false));
  fx.peer.route("POST", "/v1/channels/12/posts/9/comments", PeerResponse::envelope(0, R"({"comment":{"id":2}})"));
  auto dialog = open();
  ASSERT_TRUE(test::waitUntil([&] { return rowsOf(*dialog) == 1; }));
  QSignalSpy changed(dialog.get(), &CommentsDialog::changed);
  // Emits the signal directly in place of a real double click, which needs no visible list.
  emit dialog->list()->doubleClicked(rowOf(*dialog, 0));
  EXPECT_EQ(dialog->replyToCommentId(), QStringLiteral("1"));
  EXPECT_EQ(dialog->input()->placeholderText(), QStringLiteral("Reply to Ann:"));
  // An id that is not in the thread drops the earlier target, so a reply cannot go to a comment
  // the dialog does not hold.
  dialog->setReplyTo(QStringLiteral("404"));
  EXPECT_TRUE(dialog->replyToCommentId().isEmpty());
  EXPECT_EQ(dialog->input()->placeholderText(), QStringLiteral("Write a comment…"));
  dialog->setReplyTo(QStringLiteral("1"));
  dialog->input()->setText(QStringLiteral(" thanks "));
  dialog->send();
  ASSERT_TRUE(test::waitUntil([&] { return changed.size() == 1; }));
  EXPECT_EQ(changed.at(0).at(0).toULongLong(), 9u);
  EXPECT_TRUE(dialog->input()->text().isEmpty());
  EXPECT_FALSE(dialog->sendButton()->isEnabled());
  EXPECT_TRUE(dialog->replyToCommentId().isEmpty());
  EXPECT_EQ(dialog->input()->placeholderText(), QStringLiteral("Write a comment…"));
  // The peer's record also holds page requests, perhaps some made after sending, so the body is
  // picked by method and not by position.
  const auto posts = fx.peer.requests();
  QJsonObject body;
  for (const PeerRequest& r : posts) {
    if (r.method == "POST") body = test::bodyOf(r);
  }
  EXPECT_EQ(body.value("text").toString(), QStringLiteral("thanks"));
  EXPECT_EQ(body.value("reply_to_comment_id").toString(), QStringLiteral("1"));
  // Waits a little longer to catch a second signal, which would make the opener refresh the count
  // twice.
  test::settle(100);
  EXPECT_EQ(changed.size(), 1);
}

TEST_F(CommentsDialogTest, MenusAndDeletingOwnComments) {
  fx.peer.route("GET", "/v1/channels/12/posts/9/comments",
                pageOf({commentJson(1, "2", "theirs"), commentJson(2, "1", "mine")}, false));
  auto dialog = open();
  ASSERT_TRUE(test::waitUntil([&] { return rowsOf(*dialog) == 2; }));
  // Deletes the menu after reading it, because the caller has to free what buildMenu returns here.
  auto texts = [](QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << a->text();
    delete menu;
    return out;
  };
  EXPECT_EQ(texts(dialog->buildMenu("1")), QStringList({"Reply"}));
  EXPECT_EQ(texts(dialog->buildMenu("2")), QStringList({"Reply", "Delete"}));
  EXPECT_FALSE(dialog->canDelete("1"));
  EXPECT_TRUE(dialog->canDelete("2"));
  EXPECT_FALSE(dialog->canDelete("404"));

  QSignalSpy changed(dialog.get(), &CommentsDialog::changed);
  // Declining the question must stop before a request is made.
  answer = false;
  dialog->remove("2");
  test::settle();
  EXPECT_TRUE(fx.peer.requestsTo("/v1/channels/12/comments/2").isEmpty());
  answer = true;
  // The same code has another text here than when posting: 4003 means comments are off there, but
  // for a deletion it says that the comment is not one's own.
  fx.peer.route("DELETE", "/v1/channels/12/comments/2", PeerResponse::envelope(4003));
  dialog->remove("2");
  ASSERT_TRUE(test::waitUntil([&] { return dialog->statusLabel()->text() == "You can only delete your own comments"; }));
  fx.peer.route("DELETE", "/v1/channels/12/comments/2", PeerResponse::envelope(0));
  dialog->remove("2");
  ASSERT_TRUE(test::waitUntil([&] { return changed.size() == 1; }));
  // The question would be answered with yes, so it is the ownership check that holds the request
  // back.
  dialog->remove("1");  // not mine: nothing
  test::settle();
  EXPECT_EQ(fx.peer.requestsTo("/v1/channels/12/comments/1").size(), 0);

  // With no user id the dialog cannot tell which comments are its own, so none can be deleted, not
  // even the one it allowed before.
  auto anonymous = open(QString());
  ASSERT_TRUE(test::waitUntil([&] { return rowsOf(*anonymous) == 2; }));
  EXPECT_FALSE(anonymous->canDelete("2"));
}

// A long thread read page after page: the rows' texts are made, and their names asked for, only
// for the rows in view, however many comments the dialog holds and however often names change.
constexpr int kThread = 2000;

TEST_F(CommentsDialogTest, ALongThreadAsksNamesOnlyForTheRowsInView) {
  fx.peer.setHandler([](const PeerRequest& r) {
    const QByteArray query = r.query;
    const qsizetype at = query.indexOf("after_id=");
    // Reads the cursor from the text after "after_id=", nine characters long. toInt() needs digits
    // up to the end, so this works while after_id is the last parameter.
    const int from = at < 0 ? 0 : query.mid(at + 9).toInt();
    QList<QByteArray> page;
    for (int id = from + 1; id <= std::min(kThread, from + 50); ++id) {
      // Gives each comment its own author, so comment 2000 belongs to user 92000. The number of
      // distinct ids asked for then equals the number of rows whose names were looked up.
      const QByteArray user = "9" + QByteArray::number(id);
      page << commentJson(id, user.constData(), "a comment");
    }
    // With 50 comments a page the thread takes 40 pages. The last starts after 1950, where 1950 +
    // 50 is no longer below 2000, and so ends the loop below.
    return pageOf(page, from + 50 < kThread);
  });
  QSet<QString> asked;
  int calls = 0;
  CommentsDialog dialog(*fx.api, QStringLiteral("12"), 9, QStringLiteral("1"),
                        [&](const QString& id) {
                          asked.insert(id);
                          ++calls;
                          return QStringLiteral("Name of ") + id;
                        },
                        test::channelTexts(), nullptr);
  dialog.show();
  ASSERT_TRUE(test::waitUntil([&] { return rowsOf(dialog) == 50; }));
  while (dialog.hasMore()) {
    const int held = rowsOf(dialog);
    dialog.loadMore();
    // Each page has to land before the next is asked for, since loadMore() does nothing while
    // another is under way.
    ASSERT_TRUE(test::waitUntil([&] { return rowsOf(dialog) > held; }));
  }
  dialog.list()->scrollToBottom();
  test::settle(100);
  EXPECT_EQ(rowsOf(dialog), kThread);
  EXPECT_EQ(rowText(dialog, kThread - 1).section(u'\n', 0, 0), QStringLiteral("Name of 92000"));
  // Counts distinct ids, taking in the rows seen at the top and those at the bottom after
  // scrolling. Looking up all the names would give 2000.
  EXPECT_LT(asked.size(), 100) << "names asked for rows out of view";
  // Names that came since show as the rows paint again: no more than the rows in view are made.
  calls = 0;
  dialog.render();
  test::settle(100);
  // Counts calls and not ids, so a visible row may ask more than once while it is measured and
  // painted. The bound leaves room for that but not for the whole thread.
  EXPECT_LT(calls, 200) << "rows made again out of view";
}

TEST(CommentsOpener, OpensForAPostAndRefreshesItsCount) {
  test::PeerFixture fx;
  ASSERT_TRUE(fx.started);
  fx.peer.setHandler([](const PeerRequest&) { return pageOf({commentJson(1, "100002", "hi")}, false); });
  auto panel = std::make_unique<QWidget>();
  QList<quint64> refreshed;
  auto refresh = [&](quint64 seq) { refreshed << seq; };
  // An empty channel id or a post number of 0 opens nothing. The first recorded request further
  // down belongs to post 5, so these two calls sent none.
  EXPECT_EQ(openCommentsDialog(*fx.api, "", 3, "1", nullptr, test::channelTexts(), panel.get(), refresh), nullptr);
  EXPECT_EQ(openCommentsDialog(*fx.api, "12", 0, "1", nullptr, test::channelTexts(), panel.get(), refresh), nullptr);
  // A QPointer turns null when the dialog is destroyed, which lets the last check see that it went
  // with its parent panel.
  QPointer<CommentsDialog> dialog =
      openCommentsDialog(*fx.api, "12", 5, "1", nullptr, test::channelTexts(), panel.get(), refresh);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());
  EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
  ASSERT_TRUE(test::waitUntil([&] { return rowsOf(*dialog) == 1; }));
  // The opener was given no title cache, so names cannot be resolved and the fallback is shown.
  EXPECT_TRUE(rowText(*dialog, 0).startsWith(QStringLiteral("Tessavo User\n")));
  EXPECT_EQ(fx.peer.requests().at(0).path, QByteArray("/v1/channels/12/posts/5/comments"));
  emit dialog->changed(5);
  EXPECT_EQ(refreshed, QList<quint64>({5}));
  panel.reset();
  EXPECT_FALSE(dialog);
}

TEST(CommentsOpener, NameResolverFetchesOnlyWellFormedUnknownUsers) {
  test::PeerFixture fx;
  ASSERT_TRUE(fx.started);
  fx.peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(0, "{}"); });
  // Without a cache there is still a callable resolver. It returns empty names, so the dialog
  // needs no special case.
  EXPECT_TRUE(commentNameResolver(nullptr)(QStringLiteral("100003")).isEmpty());
  TitleCache titles(*fx.api, nullptr);
  const CommentsDialog::NameResolver resolve = commentNameResolver(&titles);
  EXPECT_TRUE(resolve(QStringLiteral("../x")).isEmpty());
  // An unwanted request would go out through the event loop, so it is given time to arrive before
  // the list is checked.
  test::settle(200);
  EXPECT_TRUE(fx.peer.requests().isEmpty());
  // The first lookup returns an empty name at once and starts the fetch in the background. The
  // name can appear only when rows are drawn again later.
  EXPECT_TRUE(resolve(QStringLiteral("100003")).isEmpty());
  ASSERT_TRUE(test::waitUntil([&] { return !fx.peer.requests().isEmpty(); }));
  EXPECT_TRUE(fx.peer.requests().at(0).target.contains("100003"));
}

}  // namespace
}  // namespace pellumo::desktop
