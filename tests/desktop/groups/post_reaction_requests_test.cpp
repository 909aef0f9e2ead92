// The post-reaction requests against the local test peer (the record itself is tested with the
// channels).
#include "desktop/channels/post_reactions.h"

#include "tests/desktop/groups/groups_test_support.h"

namespace pellumo::desktop::testing {
namespace {

const QString kThumbs = QString::fromUtf8("👍");
const QString kFire = QString::fromUtf8("🔥");
const QString kClap = QString::fromUtf8("👏");

class PostReactionRequestsTest : public PeerTest {
 protected:
  // The code starts at 12345, which no test expects as a result, so a callback that never ran
  // cannot pass for a success.
  struct Loaded {
    int code = 12345;
    PostReactionTable table;
    int calls = 0;
  };

  // The callback writes into a local of this function, so it must have run before the function
  // returns. Passing wait = false is therefore only for lists that leave nothing to ask, where the
  // answer comes within the call itself.
  Loaded load(const QList<quint64>& seqs, bool wait = true) {
    Loaded out;
    loadPostReactions(*api, QStringLiteral("5"), seqs, &context, [&out](int code, const PostReactionTable& table) {
      out.code = code;
      out.table = table;
      ++out.calls;
    });
    if (wait) {
      EXPECT_TRUE(TestPeer::waitFor([&out] { return out.calls > 0; }));
    }
    return out;
  }

  // Turns the callback into a return value by waiting until the code is no longer 12345. An empty
  // emoji clears the reaction.
  int react(quint64 seq, const QString& emoji) {
    int code = 12345;
    setPostReaction(*api, QStringLiteral("5"), seq, emoji, &context, [&code](int c) { code = c; });
    EXPECT_TRUE(TestPeer::waitFor([&code] { return code != 12345; }));
    return code;
  }

  // Lives as long as the fixture, so answers awaited by a test still find their context.
  QObject context;
};

TEST_F(PostReactionRequestsTest, NothingToAskAnswersAtOnce) {
  Loaded out = load({}, false);
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.code, 0);
  // Of 150 entries the last 100 are indexes 50 to 149. The 7 at index 10 lies before them and the
  // rest are 0, which names no post, so nothing is left to ask for.
  QList<quint64> seqs(150, 0);
  seqs[10] = 7;
  out = load(seqs, false);
  EXPECT_EQ(out.calls, 1) << "only the last 100 count";
  // Gives a request sent by mistake the time to reach the peer before the list is found empty.
  settle();
  EXPECT_TRUE(sent().isEmpty());
}

TEST_F(PostReactionRequestsTest, AsksForTheLast100InOrder) {
  answers["GET /v1/channels/5/reactions"] = ok(R"({"posts":[]})");
  QList<quint64> seqs;
  for (quint64 i = 1; i <= 150; ++i) seqs.append(i);
  // The last 100 entries held 51 to 150. Now 150 has become a second 60 and 149 has become 0. The
  // 0 is dropped, while the repeated 60 stays in its place at the end: 51 to 148, then 60, which
  // makes 99 numbers.
  seqs[149] = 60;
  seqs[148] = 0;
  const Loaded out = load(seqs);
  EXPECT_EQ(out.code, 0);
  EXPECT_TRUE(out.table.isEmpty());
  QStringList expected;
  for (quint64 i = 51; i <= 148; ++i) expected.append(QString::number(i));
  expected.append(QStringLiteral("60"));
  EXPECT_EQ(to("/v1/channels/5/reactions").first().query, "seqs=" + expected.join(u',').toUtf8());
}

TEST_F(PostReactionRequestsTest, ParsesCountsLargestFirst) {
  // Post 3 keeps four counts: zero, negative, fractional and text values are dropped, and so is
  // 3000000000, which does not fit an int. Entries whose seq is not a positive whole number leave
  // nothing in the table. Post 9 comes twice, and its second entry replaces the first instead of
  // adding to it.
  const QByteArray data = QStringLiteral(
      R"({"posts":[{"seq":3,"mine":"%1","counts":{"%2":2,"%1":2,"%3":5,"★":2,"x":0,"y":-1,"z":2.5,"w":"3","v":3000000000}},)"
      R"({"seq":0,"counts":{"a":1}},{"seq":-4},{"seq":1.5},{"seq":"8"},{},"junk",)"
      R"({"seq":7,"mine":"%2"},{"seq":9,"counts":{"%1":1}},{"seq":9,"counts":{"%2":4},"mine":"%2"}]})")
                              .arg(kThumbs, kFire, kClap)
                              .toUtf8();
  answers["GET /v1/channels/5/reactions"] = ok(data);
  const Loaded out = load({3, 7, 9});
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.table.keys().size(), 3);
  const PostReactions three = out.table.value(3);
  ASSERT_EQ(three.counts.size(), 4);
  EXPECT_EQ(three.counts[0], qMakePair(kClap, 5));
  EXPECT_EQ(three.counts[1], qMakePair(QString::fromUtf8("★"), 2)) << "unlisted emoji first on equal counts";
  // The data names the fire before the thumbs, both with 2, so this order comes from the sorting
  // and not from the answer.
  EXPECT_EQ(three.counts[2], qMakePair(kThumbs, 2));
  EXPECT_EQ(three.counts[3], qMakePair(kFire, 2));
  EXPECT_EQ(three.mine, kThumbs);
  EXPECT_TRUE(out.table.value(7).counts.isEmpty());
  EXPECT_EQ(out.table.value(7).mine, kFire);
  // An own reaction without any counts gives no summary.
  EXPECT_TRUE(reactionSummaryText(out.table.value(7)).isEmpty());
  EXPECT_EQ(out.table.value(9), (PostReactions{{{kFire, 4}}, kFire})) << "the later entry wins";
}

// An answer naming every post of the channel, one with every emoji there is: only the posts asked
// for are kept, each with its largest counts.
TEST_F(PostReactionRequestsTest, AnAnswerOfAnyLengthKeepsThePostsAskedFor) {
  QByteArray many = "{";
  // The counts run from 1 to 9 and start again: e0 has 1, e8 has 9, e9 has 1. That gives 555 names
  // with a 9, far more than the 24 that may be kept.
  for (int i = 0; i < 5000; ++i) many += (i ? ",\"e" : "\"e") + QByteArray::number(i) + "\":" + QByteArray::number(1 + i % 9);
  many += '}';
  QByteArray posts = R"({"posts":[)";
  for (int seq = 1; seq <= 20000; ++seq)
    posts += (seq > 1 ? "," : "") + QByteArray(R"({"seq":)") + QByteArray::number(seq) + R"(,"counts":)" +
             (seq == 3 ? many : QByteArray(R"({"x":1})")) + '}';
  answers["GET /v1/channels/5/reactions"] = ok(posts + "]}");
  const Loaded out = load({2, 3});
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.table.size(), 2);
  EXPECT_TRUE(out.table.contains(2) && out.table.contains(3));
  ASSERT_LE(out.table.value(3).counts.size(), 24);
  EXPECT_EQ(out.table.value(3).counts.first().second, 9) << "the largest counts are kept";
}

TEST_F(PostReactionRequestsTest, UnusableRepliesAndFailures) {
  struct Case {
    PeerResponse response;
    int code;
  };
  // A successful reply without a posts array ends as 1003, a failure of the service keeps its own
  // code, and a dropped connection gives -1. The table is empty in every case.
  const Case cases[] = {{ok("{}"), 1003},
                        {ok(R"({"posts":null})"), 1003},
                        {ok(R"({"posts":{}})"), 1003},
                        {failure(4040), 4040},
                        {dropped(), -1}};
  for (const Case& c : cases) {
    answers["GET /v1/channels/5/reactions"] = c.response;
    const Loaded out = load({1});
    EXPECT_EQ(out.code, c.code);
    EXPECT_TRUE(out.table.isEmpty());
  }
}

TEST_F(PostReactionRequestsTest, SettingAndClearing) {
  // Post 0 and emoji outside the accepted set are refused with 1001 before anything is sent, as
  // the empty list of requests below confirms.
  EXPECT_EQ(react(0, kThumbs), 1001);
  EXPECT_EQ(react(4, QString::fromUtf8("\u2764")), 1001) << "the heart needs its variation selector";
  EXPECT_EQ(react(4, QStringLiteral("a")), 1001);
  settle();
  EXPECT_TRUE(sent().isEmpty());
  EXPECT_EQ(react(4, kThumbs), 0);
  EXPECT_EQ(react(4, QString()), 0);
  // Scripted only now, so the first POST above got the peer's default reply and this failure meets
  // the second one.
  answers["POST /v1/channels/5/posts/4/reactions"] = failure(4300);
  EXPECT_EQ(react(4, QString::fromUtf8("\u2764\uFE0F")), 4300);
  EXPECT_EQ(sent(), (QStringList{"POST /v1/channels/5/posts/4/reactions", "DELETE /v1/channels/5/posts/4/reactions",
                                 "POST /v1/channels/5/posts/4/reactions"}));
  const QList<PeerRequest> requests = to("/v1/channels/5/posts/4/reactions");
  ASSERT_EQ(requests.size(), 3);
  EXPECT_EQ(jsonBody(requests[0]).value("emoji").toString(), kThumbs);
  EXPECT_TRUE(requests[1].body.isEmpty());
}

// Unescaped, the slash in "a/b?x" would add a path segment and the question mark would start a
// query, so the request would go to another route.
TEST_F(PostReactionRequestsTest, ChannelIdsAreOnePathSegment) {
  int code = 12345;
  setPostReaction(*api, QStringLiteral("a/b?x"), 4, QString(), &context, [&code](int c) { code = c; });
  ASSERT_TRUE(TestPeer::waitFor([&code] { return code != 12345; }));
  EXPECT_EQ(sent(), (QStringList{"DELETE /v1/channels/a%2Fb%3Fx/posts/4/reactions"}));
}

TEST_F(PostReactionRequestsTest, GoneContextSilencesTheAnswer) {
  answers["GET /v1/channels/5/reactions"] = delayed(ok(R"({"posts":[]})"), 200);
  bool called = false;
  auto gone = std::make_unique<QObject>();
  loadPostReactions(*api, "5", {1}, gone.get(), [&called](int, const PostReactionTable&) { called = true; });
  // With no context at all the request still goes out, but its callback is not called.
  setPostReaction(*api, "5", 1, QString(), nullptr, [&called](int) { called = true; });
  gone.reset();
  // The event loop has not run since the two requests were made, so both replies are still to come
  // and are counted from here.
  const int before = finishedReplies;
  ASSERT_TRUE(waitReplies(before + 2));
  settle();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace pellumo::desktop::testing
