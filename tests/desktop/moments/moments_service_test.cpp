// The feed service against the local test peer: pages, reloads, writes, posts, the badge and the
// notices.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUrlQuery>

#include "desktop/ui/code_points.h"
#include "tests/desktop/moments/moments_test_support.h"
#include "tests/support/peer_replies.h"

namespace pellumo::desktop::test {
namespace {

// Runs the feed service against a local peer whose answers are late, broken or refused on purpose,
// and checks what the list, the badge and the callbacks end up with. A test sets the peer's
// answers first, then calls the service and waits for a signal, a field or a callback. Where
// something must not happen, it lets a fixed time pass that is longer than the peer's delay and
// looks afterwards. Much of the starting state is written straight into the service's public
// fields. The service and the peer live in one fixture, and no test body runs unless it started.
class MomentsService : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fx.started); }
  FeedFixture fx;
  Moments& feed() { return *fx.feed; }
};

// Three requests are expected from four calls: the first refresh, one load-more and the second
// refresh. The other load-more sends nothing.
TEST_F(MomentsService, RefreshDropsAnOlderPageInFlight) {
  fx.peer.setHandler([](const PeerRequest& request) {
    // The older page comes 300 ms late, so the second refresh is answered first and the late page
    // finds itself outdated.
    if (request.query.contains("before_id")) return later(ok(pageJson({momentJson("1", "7")})), 300);
    return ok(pageJson({momentJson("9", "7"), momentJson("8", "7")}, true));
  });
  feed().refresh();
  ASSERT_TRUE(waitUntil([&] { return feed().items.size() == 2 && !feed().loading; }));
  feed().loadMore();
  EXPECT_TRUE(feed().loading);
  feed().loadMore();  // no second request while one is loading
  feed().refresh();
  // Twice the delay, so a late page that was wrongly appended would show in the size.
  settle(600);
  ASSERT_EQ(feed().items.size(), 2);
  EXPECT_EQ(feed().items[0].id, QStringLiteral("9"));
  EXPECT_EQ(fx.peer.requestsTo("/v1/moments").size(), 3);
  // The next page is asked for by the last id held, here 8.
  EXPECT_EQ(fx.peer.requestsTo("/v1/moments")[1].query, QByteArray("limit=20&before_id=8"));
}

TEST_F(MomentsService, OlderPagesAppendEvenRepeatsAndFirstPagesReplace) {
  fx.peer.setHandler([](const PeerRequest& request) {
    if (request.query.contains("before_id")) return ok(pageJson({momentJson("8", "7"), momentJson("3", "7")}));
    return ok(pageJson({momentJson("9", "7"), momentJson("8", "7")}, true));
  });
  QSignalSpy changed(fx.feed.get(), &Moments::changed);
  // An empty id asks for the first page.
  feed().fetchPage(QString());
  ASSERT_TRUE(waitUntil([&] { return changed.size() == 1; }));
  feed().loadMore();
  ASSERT_TRUE(waitUntil([&] { return changed.size() == 2; }));
  // Two pages of two make four: moment 8 is on both and is not merged.
  ASSERT_EQ(feed().items.size(), 4);
  EXPECT_FALSE(feed().hasMore);
  // The second page said there is no more, so this sends nothing, and the refresh after it brings
  // the list back to two.
  feed().loadMore();
  feed().refresh();
  ASSERT_TRUE(waitUntil([&] { return changed.size() == 3; }));
  EXPECT_EQ(feed().items.size(), 2);
  EXPECT_EQ(fx.peer.requestsTo("/v1/moments").size(), 3) << "load-more does nothing without more";
}

// A moment of 1,000 pictures and 100,000 comments: the page holds its nine pictures and every
// comment, and it is read away from the GUI thread, so a refresh meanwhile still wins.
TEST_F(MomentsService, AMomentOfAThousandPicturesAndAHundredThousandCommentsIsHeldWithinItsBound) {
  QByteArray bulk = R"({"id":"5","user_id":"7","text":"bulk","media":[)";
  for (int i = 0; i < 1000; ++i) bulk += (i ? "," : "") + QByteArray(R"({"file_id":"f)") + QByteArray::number(i) + R"(","kind":"image"})";
  bulk += R"(],"comments":[)";
  for (int i = 0; i < 100000; ++i)
    bulk += (i ? "," : "") + QByteArray(R"({"id":"c)") + QByteArray::number(i) + R"(","user_id":"8","text":"comment"})";
  bulk += "]}";
  int served = 0;
  // The first request gets the huge moment and later ones a small page after 100 ms. Setting the
  // counter back to 0 below replays the same pair.
  fx.peer.setHandler([&](const PeerRequest&) {
    return ++served == 1 ? ok(pageJson({bulk})) : later(ok(pageJson({momentJson("9", "7")})), 100);
  });
  QSignalSpy changed(fx.feed.get(), &Moments::changed);
  feed().refresh();
  // Reading an answer this long takes time, hence the wait of up to 30 seconds.
  ASSERT_TRUE(waitUntil([&] { return changed.size() == 1; }, 30000));
  ASSERT_EQ(feed().items.size(), 1);
  EXPECT_EQ(feed().items[0].media.size(), kMaxMomentMedia);
  EXPECT_EQ(feed().items[0].comments.size(), 100000);
  // The last id shows that the comments were kept to the end, unlike the pictures.
  EXPECT_EQ(feed().items[0].comments.last().id, QStringLiteral("c99999"));

  // The same long answer again, overtaken by a refresh while it is read: the later page stays.
  served = 0;
  feed().refresh();
  // Waits until the peer has handled the long request, so the next refresh really overtakes it and
  // is not the first to be served.
  ASSERT_TRUE(waitUntil([&] { return served == 1; }));
  feed().refresh();
  // The spy still holds the signal from the first part, so two means one new change.
  ASSERT_TRUE(waitUntil([&] { return changed.size() >= 2; }, 30000));
  // Gives the overtaken answer time to arrive and do harm before the list is checked.
  settle(300);
  ASSERT_EQ(feed().items.size(), 1);
  EXPECT_EQ(feed().items[0].id, QStringLiteral("9"));
}

// Each kind of failure has its own code: 1003 for an answer that is no page, -1 for a network
// failure, and the server's own code, here 4003, passed on unchanged. The moment already held
// survives all three.
TEST_F(MomentsService, BadPagesReportAndKeepTheList) {
  feed().items = {made(QStringLiteral("1"))};
  fx.peer.route("GET", "/v1/moments", ok(R"({"moments":{}})"));
  QSignalSpy failed(fx.feed.get(), &Moments::loadFailed);
  feed().refresh();
  ASSERT_TRUE(waitUntil([&] { return failed.size() == 1; }));
  EXPECT_EQ(failed[0][0].toInt(), 1003);
  EXPECT_EQ(feed().items.size(), 1);
  fx.peer.route("GET", "/v1/moments", PeerResponse{200, {}, {}, 0, true, 0});
  feed().refresh();
  ASSERT_TRUE(waitUntil([&] { return failed.size() == 2; }));
  EXPECT_EQ(failed[1][0].toInt(), -1);
  fx.peer.route("GET", "/v1/moments", PeerResponse::envelope(4003));
  feed().refresh();
  ASSERT_TRUE(waitUntil([&] { return failed.size() == 3; }));
  EXPECT_EQ(failed[2][0].toInt(), 4003);
  EXPECT_EQ(feed().items.size(), 1);
}

TEST_F(MomentsService, AlbumPagesAndIdsInPathsAreEncoded) {
  fx.peer.setHandler([](const PeerRequest&) { return ok(pageJson({})); });
  // With a user set, pages come from that user's moments instead of the common feed.
  feed().albumUserId = QStringLiteral("a b/ü");
  feed().fetchPage(QStringLiteral("x&y=1"));
  ASSERT_TRUE(waitUntil([&] { return !fx.peer.requests().isEmpty(); }));
  // The slash becomes %2F and stays inside one path segment, ü is written as its two UTF-8 bytes,
  // and the escaped & and = cannot start another parameter.
  EXPECT_EQ(fx.peer.requests()[0].target, QByteArray("/v1/users/a%20b%2F%C3%BC/moments?limit=20&before_id=x%26y%3D1"));
  const struct {
    const char* id;
    QByteArray path;
  } cases[] = {{"a b", "/v1/moments/a%20b/likes"}, {"x/y", "/v1/moments/x%2Fy/likes"}, {"é", "/v1/moments/%C3%A9/likes"}};
  for (const auto& c : cases) {
    // 99 stands for "not answered yet"; it is none of the codes expected here.
    int code = 99;
    feed().setLiked(QString::fromUtf8(c.id), true, [&](int result) { code = result; });
    ASSERT_TRUE(waitUntil([&] { return code != 99; })) << c.id;
    EXPECT_FALSE(fx.peer.requestsTo(c.path).isEmpty()) << c.id;
  }
  // A dot segment never reaches the server: the client refuses it.
  int code = 99;
  feed().deleteMoment(QStringLiteral(".."), [&](int result) { code = result; });
  ASSERT_TRUE(waitUntil([&] { return code != 99; }));
  EXPECT_EQ(code, 1001);
  // Leaves time for a request that should not exist, then checks that no DELETE was sent.
  settle(100);
  for (const PeerRequest& request : fx.peer.requests()) EXPECT_NE(request.method, QByteArray("DELETE"));
}

// Two reloads of one moment are under way at once. The first is answered 300 ms late with the old
// text and must not replace the new one.
TEST_F(MomentsService, TheLaterReloadOfAMomentWins) {
  feed().items = {made(QStringLiteral("5"), QStringLiteral("7"), QStringLiteral("cached"))};
  int calls = 0;
  fx.peer.setHandler([&](const PeerRequest&) {
    ++calls;
    if (calls == 1) return later(ok("{\"moment\":" + momentJson("5", "7", "old") + "}"), 300);
    return ok("{\"moment\":" + momentJson("5", "7", "new") + "}");
  });
  feed().reloadOne(QStringLiteral("5"));
  feed().reloadOne(QStringLiteral("5"));
  ASSERT_TRUE(waitUntil([&] { return feed().items[0].text == QLatin1String("new"); }));
  // Goes past the late answer, as the wait before it ends as soon as the new text is in.
  settle(500);
  EXPECT_EQ(feed().items[0].text, QStringLiteral("new"));
}

TEST_F(MomentsService, AGoneMomentLeavesTheListAfterALike) {
  feed().items = {made(QStringLiteral("5")), made(QStringLiteral("6"))};
  fx.peer.route("POST", "/v1/moments/5/likes", PeerResponse::envelope(1005));
  // Both the like and a read of moment 5 answer 1005, so the moment is gone either way, and moment
  // 6 must stay.
  fx.peer.route("GET", "/v1/moments/5", PeerResponse::envelope(1005));
  QSignalSpy changed(fx.feed.get(), &Moments::changed);
  int code = 0;
  feed().setLiked(QStringLiteral("5"), true, [&](int result) { code = result; });
  ASSERT_TRUE(waitUntil([&] { return changed.size() == 1; }));
  EXPECT_EQ(code, 1005);
  ASSERT_EQ(feed().items.size(), 1);
  EXPECT_EQ(feed().items[0].id, QStringLiteral("6"));
}

TEST_F(MomentsService, CommentsAreCheckedBeforeSending) {
  fx.peer.route("POST", "/v1/moments/5/comments", ok("{}"));
  int code = 99;
  // The callback runs inside the call, which is why the code is read without waiting.
  feed().addComment(QStringLiteral("5"), QStringLiteral("   "), QString(), [&](int c) { code = c; });
  EXPECT_EQ(code, 1001) << "answered at once";
  code = 99;
  // Too long even without its leading blank: 1001 letters are one over the limit.
  feed().addComment(QStringLiteral("5"), QStringLiteral(" ") + QString(1001, QLatin1Char('x')), QString(), [&](int c) { code = c; });
  EXPECT_EQ(code, 1001);
  code = 99;
  // 1002 characters as typed but 1000 once trimmed, so this one is sent.
  feed().addComment(QStringLiteral("5"), QString(1000, QLatin1Char('x')) + QStringLiteral("  "), QStringLiteral("c1"),
                    [&](int c) { code = c; });
  ASSERT_TRUE(waitUntil([&] { return code != 99; }));
  EXPECT_EQ(code, 0);
  const auto sent = fx.peer.requestsTo("/v1/moments/5/comments");
  // A single request shows that the two refused comments never left the program.
  ASSERT_EQ(sent.size(), 1);
  const QJsonObject body = testing::jsonBody(sent[0]);
  EXPECT_EQ(body.value(QStringLiteral("text")).toString().size(), 1000);
  EXPECT_EQ(body.value(QStringLiteral("reply_to_comment_id")).toString(), QStringLiteral("c1"));
}

// The server stored the comment and the answer was lost: one comment, and the user hears of the failure.
TEST_F(MomentsService, ACommentWhoseAnswerWasLostIsStoredOnceAndReportedAsANetworkFailure) {
  fx.peer.route("POST", "/v1/moments/5/comments", pellumo::testing::dropped());
  int code = 99;
  // Counts the callbacks, as a second report of the same failure would not show in the code.
  int calls = 0;
  feed().addComment(QStringLiteral("5"), QStringLiteral("nice"), QString(), [&](int c) {
    code = c;
    ++calls;
  });
  ASSERT_TRUE(waitUntil([&] { return code != 99; }));
  // Leaves time for a repeated request, which would store the comment twice.
  settle(300);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(fx.peer.requestsTo("/v1/moments/5/comments").size(), 1);
}

TEST_F(MomentsService, ARetriedPostKeepsItsClientId) {
  // The handler reads this by reference, so changing it later turns failing posts into successful
  // ones.
  int answer = 4003;
  fx.peer.setHandler([&](const PeerRequest& request) {
    if (request.method == "POST") return PeerResponse::envelope(answer);
    return ok(pageJson({}));
  });
  // Posts, waits for the callback and returns the body of the newest POST: the loop overwrites the
  // body each time, and page requests to the same path are passed over.
  auto post = [&](const MomentDraft& draft) {
    int code = 99;
    feed().post(draft, [&](int c) { code = c; });
    EXPECT_TRUE(waitUntil([&] { return code != 99; }));
    QJsonObject body;
    for (const PeerRequest& request : fx.peer.requestsTo("/v1/moments")) {
      if (request.method == "POST") body = testing::jsonBody(request);
    }
    return body;
  };
  // The audience is set although visibility 0 does not use it, and the body must leave it out.
  const MomentDraft draft{QStringLiteral("hello"), {"1"}, false, 0, {"9"}};
  const QJsonObject first = post(draft);
  const QJsonObject second = post(draft);
  // The id stays with the unsent draft, so the server can tell a retry from a second post.
  EXPECT_EQ(first.value(QStringLiteral("client_id")), second.value(QStringLiteral("client_id")));
  EXPECT_EQ(first.value(QStringLiteral("client_id")).toString().size(), 36);
  EXPECT_FALSE(first.contains(QStringLiteral("audience")));
  MomentDraft padded = draft;
  padded.text = QStringLiteral(" hello ");
  // The blanks make another draft key and so another id, although the text that is sent is trimmed
  // to the same "hello".
  const QJsonObject third = post(padded);
  EXPECT_NE(third.value(QStringLiteral("client_id")), first.value(QStringLiteral("client_id")));
  EXPECT_EQ(third.value(QStringLiteral("text")).toString(), QStringLiteral("hello"));
  answer = 0;
  // The first success still carries the old id, and only then is it given up: the same draft
  // posted once more gets a new one.
  const QJsonObject fourth = post(draft);
  EXPECT_EQ(fourth.value(QStringLiteral("client_id")), first.value(QStringLiteral("client_id")));
  const QJsonObject fifth = post(draft);
  EXPECT_NE(fifth.value(QStringLiteral("client_id")), first.value(QStringLiteral("client_id")));
  MomentDraft shared{QStringLiteral("x"), {}, false, 2, {"9", "8"}};
  // With visibility 2 the audience does go out.
  EXPECT_EQ(post(shared).value(QStringLiteral("audience")).toArray().size(), 2);
  int refused = 99;
  // An empty draft is refused inside the call, so the code can be read at once.
  feed().post(MomentDraft{}, [&](int c) { refused = c; });
  EXPECT_EQ(refused, 1001);
}

TEST_F(MomentsService, DeletingRemovesEveryCopy) {
  // Moment 5 is in the list twice, as appended pages may repeat one. Both copies go and one moment
  // is left.
  feed().items = {made(QStringLiteral("5")), made(QStringLiteral("6")), made(QStringLiteral("5"))};
  fx.peer.route("DELETE", "/v1/moments/5", ok("{}"));
  int code = 99;
  feed().deleteMoment(QStringLiteral("5"), [&](int c) { code = c; });
  ASSERT_TRUE(waitUntil([&] { return code == 0; }));
  ASSERT_EQ(feed().items.size(), 1);
}

TEST_F(MomentsService, NoCallbackAfterTheServiceIsGone) {
  fx.peer.route("DELETE", "/v1/moments/5", later(ok("{}"), 200));
  bool called = false;
  feed().deleteMoment(QStringLiteral("5"), [&](int) { called = true; });
  // Destroys the service while the delete is still waiting for its answer. The wait after it
  // outlasts the 200 ms delay, so a callback that survived would be noticed.
  fx.feed.reset();
  settle(500);
  EXPECT_FALSE(called);
}

TEST_F(MomentsService, OnlyCanonicalPushesRaiseTheBadge) {
  QSignalSpy badge(fx.feed.get(), &Moments::badgeChanged);
  // The rows share one service, so their order matters: 9 is silent only because 10 came before
  // it, and 11 then raises the badge again. Ids with a sign, a blank, a leading zero or a letter
  // are refused, as is 0, while plain JSON numbers are fine. A push by user 100 raises nothing.
  const struct {
    const char* payload;
    bool raises;
  } cases[] = {
      {R"({"moment_id":"010","user_id":"7"})", false}, {R"({"moment_id":"+10","user_id":"7"})", false},
      {R"({"moment_id":"-10","user_id":"7"})", false}, {R"({"moment_id":"1a","user_id":"7"})", false},
      {R"({"moment_id":" 10","user_id":"7"})", false}, {R"({"moment_id":"10","user_id":"07"})", false},
      {R"({"moment_id":"10","user_id":"100"})", false}, {R"({"moment_id":"0","user_id":"7"})", false},
      {R"(not json)", false},                           {R"({"moment_id":10,"user_id":7})", true},
      {R"({"moment_id":"9","user_id":"7"})", false},    {R"({"moment_id":"11","user_id":"8"})", true},
  };
  int raised = 0;
  for (const auto& c : cases) {
    feed().handleEvent(QStringLiteral("moment_new"), QByteArray(c.payload));
    if (c.raises) ++raised;
    // Checked after each row, so a failure names the payload that caused it.
    EXPECT_EQ(badge.size(), raised) << c.payload;
  }
  EXPECT_EQ(feed().latestMomentId, QStringLiteral("11"));
  EXPECT_TRUE(feed().hasNewMoment());
  feed().markLatestSeen();
  EXPECT_EQ(feed().seenMomentId, QStringLiteral("11"));
  // Puts the latest id behind the seen one to show that marking compares the two and keeps 11.
  feed().latestMomentId = QStringLiteral("3");
  feed().markLatestSeen();
  EXPECT_EQ(feed().seenMomentId, QStringLiteral("11")) << "never back to a smaller id";
}

// The greater id decides between a push and an answer under way: 30 beats the late 20, but the
// later 40 beats the pushed 35.
TEST_F(MomentsService, APushDuringALatestCheckWinsOverAnOlderAnswer) {
  fx.peer.route("GET", "/v1/moments/latest", later(ok(R"({"latest":{"moment_id":"20","user_id":"7"}})"), 300));
  feed().checkLatest();
  feed().handleEvent(QStringLiteral("moment_new"), R"({"moment_id":"30","user_id":"8"})");
  settle(600);
  EXPECT_EQ(feed().latestMomentId, QStringLiteral("30"));
  fx.peer.route("GET", "/v1/moments/latest", later(ok(R"({"latest":{"moment_id":"40","user_id":"7"}})"), 100));
  feed().checkLatest();
  feed().handleEvent(QStringLiteral("moment_new"), R"({"moment_id":"35","user_id":"8"})");
  ASSERT_TRUE(waitUntil([&] { return feed().latestMomentId == QLatin1String("40"); }));
}

// Between two checks the order of asking decides, not the id: the first answer brings 50, which is
// greater, but it belongs to the older check and is dropped.
TEST_F(MomentsService, TheLaterLatestCheckWins) {
  int calls = 0;
  fx.peer.setHandler([&](const PeerRequest&) {
    ++calls;
    if (calls == 1) return later(ok(R"({"latest":{"moment_id":"50","user_id":"7"}})"), 300);
    return ok(R"({"latest":{"moment_id":"40","user_id":"7"}})");
  });
  QSignalSpy badge(fx.feed.get(), &Moments::badgeChanged);
  feed().checkLatest();
  feed().checkLatest();
  settle(600);
  EXPECT_EQ(feed().latestMomentId, QStringLiteral("40"));
  EXPECT_EQ(badge.size(), 1);
  feed().checkLatest();
  settle(200);
  EXPECT_EQ(badge.size(), 1) << "the same answer again says nothing";
}

// Notices newest first: times total, total-1, ... 1; pages of up to 50 before `before_ms`.
PeerResponse noticePage(const PeerRequest& request, int total) {
  const QUrlQuery query(QString::fromLatin1(request.query));
  // Without the parameter this gives 0, which the next line turns into a start just above the
  // newest notice.
  qint64 before = query.queryItemValue(QStringLiteral("before_ms")).toLongLong();
  if (before <= 0) before = total + 1;
  QByteArray list;
  int n = 0;
  for (qint64 t = before - 1; t >= 1 && n < 50; --t, ++n) {
    if (n) list += ',';
    list += "{\"type\":\"like\",\"moment_id\":\"1\",\"from_user_id\":\"7\",\"created_ms\":" + QByteArray::number(t) + "}";
  }
  // Counts what is left below this page. Of 90, the first page holds 90 to 41 and leaves 40, so
  // there is more; the second starts before 41, holds 40 to 1 and leaves none.
  const bool more = before - 1 - n >= 1;
  return ok("{\"has_more\":" + QByteArray(more ? "true" : "false") + ",\"notices\":[" + list + "]}");
}

TEST_F(MomentsService, NoticeCountPagesUntilTheSeenMark) {
  fx.peer.setHandler([](const PeerRequest& request) { return noticePage(request, 90); });
  feed().recountNotices();
  // 50 from the first page and 40 from the second.
  ASSERT_TRUE(waitUntil([&] { return feed().unseenNotices == 90; }));
  EXPECT_EQ(fx.count("/v1/moments/notices"), 2);
  fx.peer.clearRequests();
  feed().noticeSeenMs = 20;  // inside the second page
  feed().recountNotices();
  // Notices up to time 20 are already seen: 50 from the first page and 40 down to 21 from the
  // second make 70.
  ASSERT_TRUE(waitUntil([&] { return feed().unseenNotices == 70; }));
  EXPECT_EQ(fx.count("/v1/moments/notices"), 2);
  // The next page starts before the oldest time of the first one, 41.
  EXPECT_EQ(fx.peer.requestsTo("/v1/moments/notices")[1].query, QByteArray("limit=50&before_ms=41"));
}

TEST_F(MomentsService, NoticeCountStopsAtTheCap) {
  // 5000 notices would take 100 pages; the count has to stop at its cap long before that.
  fx.peer.setHandler([](const PeerRequest& request) { return noticePage(request, 5000); });
  feed().recountNotices();
  ASSERT_TRUE(waitUntil([&] { return feed().unseenNotices == Moments::kNoticeCountCap; }));
  // Lets a count that failed to stop send further requests before they are counted.
  settle(200);
  EXPECT_LE(fx.count("/v1/moments/notices"), 3);
}

TEST_F(MomentsService, AnInteractionDuringACountStartsItOver) {
  int calls = 0;
  fx.peer.setHandler([&](const PeerRequest& request) {
    // Keeps other requests out of the count of notice pages.
    if (request.path != "/v1/moments/notices") return PeerResponse::envelope(1005);
    ++calls;
    // The first count is held back for 300 ms, so the push arrives in the middle of it.
    return later(noticePage(request, 3), calls == 1 ? 300 : 0);
  });
  feed().recountNotices();
  feed().handleEvent(QStringLiteral("moment_interaction"), R"({"moment_id":"1"})");
  EXPECT_EQ(feed().unseenNotices, 1) << "raised at once";
  // The new count replaces the 1 raised by the push: the result is 3, not 4.
  ASSERT_TRUE(waitUntil([&] { return calls >= 2 && feed().unseenNotices == 3; }));
  settle(300);
  // The first count gives way to a single new one, and its late answer starts nothing more.
  EXPECT_EQ(calls, 2);
}

TEST_F(MomentsService, LoadingNoticesMarksThemSeen) {
  // The delay leaves room for a push while the load is running.
  fx.peer.setHandler([](const PeerRequest& request) { return later(noticePage(request, 3), 200); });
  feed().unseenNotices = 3;
  QSignalSpy seen(fx.feed.get(), &Moments::noticeSeenChanged);
  int code = 99;
  QList<MomentNotice> got;
  feed().loadNotices([&](int c, const QList<MomentNotice>& notices) {
    code = c;
    got = notices;
  });
  feed().handleEvent(QStringLiteral("moment_interaction"), "{}");
  ASSERT_TRUE(waitUntil([&] { return code == 0; }));
  EXPECT_EQ(got.size(), 3);
  ASSERT_EQ(seen.size(), 1);
  // The seen mark moves to the newest time that was loaded, 3.
  EXPECT_EQ(seen[0][0].toLongLong(), 3);
  EXPECT_EQ(feed().noticeSeenMs, 3);
  // Three unseen plus one pushed, less the three that were loaded, leaves 1.
  EXPECT_EQ(feed().unseenNotices, 1) << "the interaction pushed during the load stays";

  // A broken answer must change nothing: the mark and the unseen count stay as the good load left
  // them.
  fx.peer.setHandler([](const PeerRequest&) { return ok(R"({"notices":5})"); });
  code = 99;
  feed().loadNotices([&](int c, const QList<MomentNotice>& notices) {
    code = c;
    got = notices;
  });
  ASSERT_TRUE(waitUntil([&] { return code != 99; }));
  EXPECT_EQ(code, 1003);
  // The list still held three notices from the first load, so being empty shows that the failure
  // handed over an empty one.
  EXPECT_TRUE(got.isEmpty());
  EXPECT_EQ(feed().noticeSeenMs, 3);
  EXPECT_EQ(feed().unseenNotices, 1);
}

// A page of 20 and a page of 50 notices answered with thousands each hold a page: the rest of such
// an answer would be held, and shown, for nothing the program asked.
TEST_F(MomentsService, AnswersLongerThanTheirPageHoldAPage) {
  // Being a constant expression, it can be used in the handler below without a capture.
  constexpr int kSent = 5000;
  fx.peer.setHandler([](const PeerRequest& request) {
    QList<QByteArray> list;
    QByteArray notices;
    for (int i = 0; i < kSent; ++i) {
      // Ids and times run down from 5000, newest first, as a page is ordered.
      list.append(momentJson(QString::number(kSent - i), QStringLiteral("7")));
      if (i > 0) notices += ',';
      notices += R"({"type":"like","moment_id":"1","from_user_id":"7","created_ms":)" + QByteArray::number(kSent - i) + "}";
    }
    if (request.path.endsWith("/notices")) return ok(R"({"has_more":true,"notices":[)" + notices + "]}");
    return ok(pageJson(list, true));
  });
  feed().refresh();
  ASSERT_TRUE(waitUntil([&] { return !feed().items.isEmpty() && !feed().loading; }));
  EXPECT_EQ(feed().items.size(), Moments::kPageSize);
  // The front of the answer is what is kept: with 20 to a page, the ids 5000 to 4981.
  EXPECT_EQ(feed().items.last().id, QString::number(kSent - Moments::kPageSize + 1));
  // The flag is still taken from the answer, so the moments cut off can be asked for as older
  // pages.
  EXPECT_TRUE(feed().hasMore);
  int code = 99;
  QList<MomentNotice> got;
  feed().loadNotices([&](int c, const QList<MomentNotice>& notices) {
    code = c;
    got = notices;
  });
  ASSERT_TRUE(waitUntil([&] { return code != 99; }));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(got.size(), Moments::kNoticePageSize);
}

// A reset also forgets the client ids of unsent posts, so no later post can go out under one of
// them.
TEST_F(MomentsService, ResetEmptiesListAndBadge) {
  feed().items = {made(QStringLiteral("1"))};
  feed().latestMomentId = QStringLiteral("5");
  feed().unseenNotices = 4;
  feed().pendingPosts.insert(QStringLiteral("k"), QStringLiteral("c"));
  QSignalSpy changed(fx.feed.get(), &Moments::changed);
  QSignalSpy badge(fx.feed.get(), &Moments::badgeChanged);
  feed().reset();
  EXPECT_TRUE(feed().items.isEmpty());
  EXPECT_FALSE(feed().hasNewMoment());
  EXPECT_EQ(feed().unseenNotices, 0);
  EXPECT_TRUE(feed().pendingPosts.isEmpty());
  // One signal of each kind, sent before reset returns, however many fields were emptied.
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(badge.size(), 1);
}

}  // namespace
}  // namespace pellumo::desktop::test
