// Creating, listing and revoking invite links against the local test peer, for channels
// ("/invite_links") and groups ("/invite-links").
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <functional>
#include <memory>

#include "desktop/channels/invite/channel_invite_link.h"
#include "desktop/channels/invite/channel_invite_requests.h"
#include "desktop/groups/invite/group_invite_links.h"
#include "tests/desktop/channels/invite/invite_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// The create test's canned answer spells this token out again in its JSON text, so the two have to
// change together.
constexpr char kToken[] = "abcdefghijklmn27";

// One spelling of the invite-link requests: the channel's or the group's.
struct Spelling {
  const char* name;
  const char* path;  // the list path for target "7"
  // Takes the target id, the use limit, the expiry in milliseconds, the context object and a
  // callback that gets a result code and one link.
  std::function<void(ApiClient&, const QString&, int, qint64, QObject*, std::function<void(int, const ChannelInviteLink&)>)>
      create;
  std::function<void(ApiClient&, const QString&, QObject*, std::function<void(int, const QList<ChannelInviteLink>&)>)>
      load;
  std::function<void(ApiClient&, const QString&, const QString&, QObject*, std::function<void(int)>)> revoke;
};

Spelling channelSpelling() {
  return {"channel", "/v1/channels/7/invite_links", createChannelInvite, loadChannelInvites, revokeChannelInvite};
}

// The group's create goes through a lambda that hands the six arguments on in the same order; the
// load and revoke functions convert to their std::function types directly.
Spelling groupSpelling() {
  return {"group", "/v1/groups/7/invite-links",
          [](ApiClient& api, const QString& id, int maxUses, qint64 expireMs, QObject* context,
             std::function<void(int, const ChannelInviteLink&)> done) {
            createGroupInvite(api, id, maxUses, expireMs, context, std::move(done));
          },
          loadGroupInvites, revokeGroupInvite};
}

// Every test here runs twice, once for each path spelling. The base fixture supplies the peer, the
// client and sent(), which leaves out marker requests so that the size checks count real ones.
class InviteRequestsTest : public InvitePeerTest, public ::testing::WithParamInterface<bool> {
 protected:
  [[nodiscard]] Spelling spelling() const { return GetParam() ? groupSpelling() : channelSpelling(); }
};

TEST_P(InviteRequestsTest, CreateSendsTheLimitsAndReadsTheLink) {
  const Spelling s = spelling();
  // The answer differs from the request on purpose: the expiry sent is 1702000000123, the one
  // answered is the string "99". A link with expireMs 99 therefore proves that the answer was
  // read, and that a number in quotes is accepted.
  peer.route("POST", s.path, ok(R"({"token":"abcdefghijklmn27","max_uses":0,"expire_ms":"99"})"));
  QObject context;
  // -99 is none of the codes these tests expect (0, -1, 1003, 4003), so the wait below can take
  // any other value as the sign that the callback has run.
  int code = -99;
  ChannelInviteLink link;
  s.create(*api, QStringLiteral("7"), 0, 1702000000123LL, &context, [&](int c, const ChannelInviteLink& l) {
    code = c;
    link = l;
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != -99; }));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(link.token, kToken);
  EXPECT_EQ(link.expireMs, 99);
  ASSERT_EQ(sent().size(), 1);
  const QJsonObject body = jsonBody(sent().at(0));
  // The default of -1 tells a limit of 0 that was sent from a field that was left out.
  EXPECT_EQ(body.value("max_uses").toInteger(-1), 0);
  // toInteger gives 0 for a JSON string, so this also checks that the expiry goes out as a number,
  // exact to the millisecond.
  EXPECT_EQ(body.value("expire_ms").toInteger(), 1702000000123LL);
}

TEST_P(InviteRequestsTest, CreateAnswerWithoutTokenIsMalformed) {
  const Spelling s = spelling();
  peer.route("POST", s.path, ok(R"({"max_uses":3})"));
  QObject context;
  int code = -99;
  ChannelInviteLink link;
  s.create(*api, QStringLiteral("7"), 0, 1, &context, [&](int c, const ChannelInviteLink& l) {
    code = c;
    link = l;
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != -99; }));
  // The peer's envelope reports success with code 0; 1003 comes from the client side because the
  // record has no token.
  EXPECT_EQ(code, 1003);
  EXPECT_EQ(link.maxUses, 3);  // the partly read record
}

TEST_P(InviteRequestsTest, ListAnswersTheLinksOr1003WithoutArray) {
  const Spelling s = spelling();
  struct Case {
    PeerResponse response;
    int code;
    int count;
  };
  // An entry without a token is skipped and does not fail the list, so three entries give a count
  // of 2. An empty array is a success, an object in its place gives 1003, the peer's own error
  // code passes through unchanged, and a dropped connection gives -1.
  const QList<Case> cases = {
      {ok(R"({"links":[{"token":"a"},{"used_count":1},{"token":"b"}]})"), 0, 2},
      {ok(R"({"links":[]})"), 0, 0},
      {ok(R"({"links":{}})"), 1003, 0},
      {PeerResponse::envelope(4003), 4003, 0},
      {dropped(), -1, 0},
  };
  for (const Case& c : cases) {
    peer.route("GET", s.path, c.response);
    QObject context;
    int code = -99;
    // Starting at -1 shows that the callback delivers a list even on failure: the failing cases
    // expect 0, not an untouched value.
    qsizetype count = -1;
    s.load(*api, QStringLiteral("7"), &context, [&](int got, const QList<ChannelInviteLink>& links) {
      code = got;
      count = links.size();
    });
    ASSERT_TRUE(TestPeer::waitFor([&] { return code != -99; }));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(count, c.count);
  }
}

TEST_P(InviteRequestsTest, RevokeDeletesTheEncodedToken) {
  const Spelling s = spelling();
  // The handler answers whatever path is asked for, so a wrongly encoded token shows up in the
  // path comparison below and not as a request without a route.
  peer.setHandler([](const PeerRequest&) { return ok("{}"); });
  QObject context;
  int code = -99;
  s.revoke(*api, QStringLiteral("7"), QStringLiteral("a/b c"), &context, [&](int c) { code = c; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != -99; }));
  EXPECT_EQ(code, 0);
  ASSERT_EQ(sent().size(), 1);
  EXPECT_EQ(sent().at(0).method, "DELETE");
  // The slash becomes %2F and the space %20. A bare slash would split the token into two path
  // segments.
  EXPECT_EQ(sent().at(0).path, QByteArray(s.path) + "/a%2Fb%20c");
}

TEST_P(InviteRequestsTest, IdsAreEncodedIntoOneSegment) {
  const Spelling s = spelling();
  peer.setHandler([](const PeerRequest&) { return ok(R"({"links":[]})"); });
  QObject context;
  int code = -99;
  s.load(*api, QStringLiteral("7/x"), &context, [&](int c, const QList<ChannelInviteLink>&) { code = c; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != -99; }));
  ASSERT_EQ(sent().size(), 1);
  // With the id "7/x" the channel path becomes /v1/channels/7%2Fx/invite_links, so the id still
  // fills one segment.
  EXPECT_EQ(sent().at(0).path, QByteArray(s.path).replace("/7/", "/7%2Fx/"));
}

TEST_P(InviteRequestsTest, NoCallbackAfterTheContextIsGoneOrWithoutOne) {
  const Spelling s = spelling();
  // The 50 ms delay keeps both answers back until the context has been destroyed below.
  peer.route("GET", s.path, delayed(ok(R"({"links":[]})"), 50));
  int calls = 0;
  auto context = std::make_unique<QObject>();
  s.load(*api, QStringLiteral("7"), context.get(), [&](int, const QList<ChannelInviteLink>&) { ++calls; });
  // A null context counts like one that is gone: the request is still sent, but its callback is
  // never run.
  s.load(*api, QStringLiteral("7"), nullptr, [&](int, const QList<ChannelInviteLink>&) { ++calls; });
  context.reset();
  ASSERT_TRUE(waitReplies(2));
  // Both replies are in by now; this gives a callback still waiting in the event queue its chance
  // to run before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
}

// Bool() yields false and then true, which the name function turns into the suffixes Channel and
// Group.
INSTANTIATE_TEST_SUITE_P(BothPathSpellings, InviteRequestsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Group" : "Channel");
                         });

}  // namespace
}  // namespace pellumo::desktop::testing
