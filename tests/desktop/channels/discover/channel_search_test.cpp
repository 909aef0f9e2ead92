// The channel search service: the reply reader, search generations and subscribing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "desktop/channels/discover/channel_search.h"
#include "tests/desktop/channels/invite/invite_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// Path the scripted peer answers for the searches in this file.
constexpr char kSearch[] = "/v1/channels/search";

// Six entries go in and three come out: the one without an id, the one with an empty id and the
// bare string are skipped without failing the reply.
TEST(ChannelSearchReply, ReadsChannelsAndLeavesOutThoseWithoutId) {
  bool ok = false;
  const QList<ChannelSearchResult> results = parseChannelSearch(
      R"({"channels":[{"id":123,"name":"News","username":"news","intro":"Daily","subscriber_count":1234,"my_role":2},)"
      R"({"id":"7","conv_id":"c_7","name":"Seven"},{"name":"no id"},{"id":""},"x",)"
      R"({"id":"8","subscriber_count":"many","my_role":1.5}]})",
      ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(results.size(), 3);
  // A numeric id is accepted and turned into text.
  EXPECT_EQ(results.at(0).id, "123");
  // Without `conv_id` the conversation id is built as "c_" plus the id, so 123 gives "c_123".
  EXPECT_EQ(results.at(0).convId, "c_123");
  EXPECT_EQ(results.at(0).subscriberCount, 1234);
  EXPECT_EQ(results.at(0).myRole, 2);
  EXPECT_EQ(results.at(1).convId, "c_7");
  // -1 stands for no role, which keeps it apart from the real role 0.
  EXPECT_EQ(results.at(1).myRole, -1);
  // Values of the wrong kind fall back to the defaults and the channel stays: "many" gives 0
  // subscribers and 1.5 gives role -1.
  EXPECT_EQ(results.at(2).subscriberCount, 0);
  EXPECT_EQ(results.at(2).myRole, -1);
  // The flag tells a malformed reply from an empty one: an object in place of the array clears it,
  // while an empty array sets it.
  EXPECT_TRUE(parseChannelSearch(R"({"channels":{}})", ok).isEmpty());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(parseChannelSearch(R"({"channels":[]})", ok).isEmpty());
  EXPECT_TRUE(ok);
}

using ChannelSearchTest = InvitePeerTest;

TEST_F(ChannelSearchTest, BlankSearchStaysIdleWithoutRequest) {
  ChannelSearch search(*api);
  QSignalSpy changed(&search, &ChannelSearch::changed);
  search.search("   ");
  // A blank search sends nothing but still announces a change, so a listener can redraw for the
  // idle state.
  EXPECT_EQ(changed.size(), 1);
  EXPECT_FALSE(search.isLoading());
  EXPECT_TRUE(search.query().isEmpty());
  settle();
  EXPECT_TRUE(sent().isEmpty());
}

TEST_F(ChannelSearchTest, SendsTheTrimmedEncodedQueryEvenOfOneCharacter) {
  ChannelSearch search(*api);
  peer.route("GET", kSearch, ok(R"({"channels":[]})"));
  search.search(" @a b ");
  EXPECT_TRUE(search.isLoading());
  ASSERT_TRUE(waitReplies(1));
  QCoreApplication::processEvents();
  // The outer spaces are trimmed, the inner one becomes %20 and "@" becomes %40.
  EXPECT_EQ(sent().at(0).query, "q=%40a%20b");
  search.search("x");
  ASSERT_TRUE(waitReplies(2));
  EXPECT_EQ(sent().at(1).query, "q=x");
}

TEST_F(ChannelSearchTest, OnlyTheLatestSearchChangesTheState) {
  ChannelSearch search(*api);
  peer.setHandler([](const PeerRequest& request) {
    // The 60 ms delay makes the answer to the older search arrive after the newer one, so a late
    // answer would overwrite the results if it were not dropped.
    if (request.query == "q=first") return delayed(ok(R"({"channels":[{"id":"1","name":"First"}]})"), 60);
    return ok(R"({"channels":[{"id":"2","name":"Second"}]})");
  });
  search.search("first");
  // The first search must have reached the peer before the second starts, or there would be no
  // late answer to test.
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requests().size() == 1; }));
  search.search("second");
  ASSERT_TRUE(waitReplies(2));
  QCoreApplication::processEvents();
  ASSERT_EQ(search.results().size(), 1);
  EXPECT_EQ(search.results().at(0).name, "Second");
  EXPECT_FALSE(search.isLoading());
  EXPECT_EQ(search.query(), "second");
}

TEST_F(ChannelSearchTest, FailuresBecomeErrorCodes) {
  struct Case {
    PeerResponse response;
    int code;
  };
  // A lost connection gives -1, an error reply passes on its own code, a reply without a
  // `channels` array gives 1003 and success gives 0.
  const QList<Case> cases = {
      {dropped(), -1}, {PeerResponse::envelope(6001), 6001}, {ok(R"({"list":[]})"), 1003}, {ok(R"({"channels":[]})"), 0}};
  // One service runs through all cases, so the last one also shows that a success clears the error
  // before it.
  ChannelSearch search(*api);
  int replies = 0;
  for (const Case& c : cases) {
    peer.route("GET", kSearch, c.response);
    search.search("news");
    ASSERT_TRUE(waitReplies(++replies));
    QCoreApplication::processEvents();
    EXPECT_EQ(search.errorCode(), c.code);
    EXPECT_FALSE(search.isLoading());
    EXPECT_TRUE(search.results().isEmpty());
  }
}

TEST_F(ChannelSearchTest, SubscribeMarksTheResultAndAnnouncesTheConversation) {
  ChannelSearch search(*api);
  // "c_1x" differs from the "c_1" that would be built from the id, so the test can tell whether
  // the sent conversation id is used.
  peer.route("GET", kSearch,
             ok(R"({"channels":[{"id":"1","conv_id":"c_1x","name":"A"},{"id":"2","name":"B","my_role":2}]})"));
  search.search("a");
  ASSERT_TRUE(waitReplies(1));
  QCoreApplication::processEvents();
  // From here every request succeeds, whatever its path, including the one for a channel that was
  // never found.
  peer.setHandler([](const PeerRequest&) { return ok("{}"); });
  QSignalSpy changed(&search, &ChannelSearch::changed);
  QSignalSpy subscribed(&search, &ChannelSearch::subscribed);
  QList<int> codes;
  // Fixes the order on success: the role is updated, then `subscribed` is raised, then the
  // callback runs.
  search.subscribe("1", [&](int code) {
    // By now the page can read the new role and the conversation was announced.
    EXPECT_EQ(search.results().at(0).myRole, 0);
    EXPECT_EQ(subscribed.last().at(0).toString(), "c_1x");
    codes << code;
  });
  // Role 2 must survive, since subscribing sets 0 only where there was no role. The last argument
  // is the link token.
  search.subscribe("2", [&](int code) { codes << code; }, "abcdefghijklmn27");
  // Channel 99 is not among the results, so there is no role to mark, yet it is announced as
  // "c_99".
  search.subscribe("99", [&](int code) { codes << code; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return codes.size() == 3; }));
  EXPECT_EQ(codes, QList<int>({0, 0, 0}));
  EXPECT_EQ(search.results().at(0).myRole, 0);
  EXPECT_EQ(search.results().at(1).myRole, 2);
  EXPECT_EQ(changed.size(), 3);
  ASSERT_EQ(subscribed.size(), 3);
  QStringList convIds;
  for (const QList<QVariant>& signal : subscribed) convIds << signal.at(0).toString();
  // The three requests may finish in any order, so the ids are sorted before they are compared.
  convIds.sort();
  EXPECT_EQ(convIds, QStringList({"c_1x", "c_2", "c_99"}));
  const QList<PeerRequest> posts = peer.requestsTo("/v1/channels/1/subscribe");
  ASSERT_EQ(posts.size(), 1);
  // Without a token the body is left empty altogether.
  EXPECT_TRUE(posts.at(0).body.isEmpty());
  EXPECT_EQ(jsonBody(peer.requestsTo("/v1/channels/2/subscribe").at(0)).value("link_token").toString(),
            "abcdefghijklmn27");
}

TEST_F(ChannelSearchTest, SubscribeFailuresPassTheCodeAndTouchNothing) {
  ChannelSearch search(*api);
  QSignalSpy changed(&search, &ChannelSearch::changed);
  // 0 means "not called yet" for the waits below, which works only because a failure never reports
  // 0.
  int code = 0;
  peer.route("POST", "/v1/channels/5/subscribe", PeerResponse::envelope(4001));
  search.subscribe("5", [&](int c) { code = c; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != 0; }));
  EXPECT_EQ(code, 4001);
  EXPECT_EQ(changed.size(), 0);
  // Reset so that the second wait cannot end on the code left by the first attempt.
  code = 0;
  peer.route("POST", "/v1/channels/5/subscribe", dropped());
  search.subscribe("5", [&](int c) { code = c; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != 0; }));
  EXPECT_EQ(code, -1);
}

TEST_F(ChannelSearchTest, NoCallbackAfterTheServiceIsGone) {
  auto search = std::make_unique<ChannelSearch>(*api);
  peer.route("POST", "/v1/channels/5/subscribe", delayed(ok("{}"), 40));
  int calls = 0;
  search->subscribe("5", [&](int) { ++calls; });
  // The service goes while its request is under way. The peer still replies, but the callback must
  // not run, as whatever it captured may be gone too.
  search.reset();
  ASSERT_TRUE(waitReplies(1));
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace pellumo::desktop::testing
