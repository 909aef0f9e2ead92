// Group invite links: recognition, environments, share links, and the preview and join requests
// against the local test peer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QUrl>

#include <memory>

#include "desktop/channels/invite/channel_invite_link.h"
#include "desktop/groups/invite/group_invite_links.h"
#include "tests/desktop/channels/invite/invite_test_support.h"

namespace pellumo::desktop::testing {
namespace {

constexpr char kToken[] = "abcdefghijklmn27";

TEST(GroupInviteLink, RecognisesAppAndWebForms) {
  struct Case {
    const char* text;
    bool recognised;
  };
  const Case cases[] = {
      {"pellumo://group/join?token=abcdefghijklmn27", true},
      {"PELLUMO://GROUP/join?token=abcdefghijklmn27", true},
      {"pellumo://group/join/?token=abcdefghijklmn27", true},
      {"  pellumo://group/join?token=abcdefghijklmn27\n", true},
      {"pellumo://group/JOIN?token=abcdefghijklmn27", false},
      {"pellumo://group/join", false},
      {"pellumo://group/join?tok=abcdefghijklmn27", false},
      {"pellumo://channel/join?token=abcdefghijklmn27", false},
      {"https://pellumo.com/g/abcdefghijklmn27", true},
      {"https://pellumo.com/g/abcdefghijklmn27/", true},
      {"https://pellumo.com/g/abcdefghijklmn27?from=chat#top", true},
      {"http://www.tessavo.com/g/abcdefghijklmn27", true},
      {"https://web-test.pellumo.com/g/abcdefghijklmn27", true},
      {"https://api-test.pellumo.com/g/abcdefghijklmn27", false},
      {"https://pellumo.com/G/abcdefghijklmn27", false},
      {"https://pellumo.com/g/abcdefghijklmn27/x", false},
      {"ftp://pellumo.com/g/abcdefghijklmn27", false},
      {"https://evil.example/g/abcdefghijklmn27", false},
      {"https://pellumo.com/g/abcdefghijklmn2", false},
      {"https://pellumo.com/g/abcdefghijklmn277", false},
      {"https://pellumo.com/g/abcdefghijklmn20", false},
      {"https://pellumo.com/g/abcdefghijklmn18", false},
      {"https://pellumo.com/g/abcdefghijklmn29", false},
      {"https://pellumo.com/g/Abcdefghijklmn27", false},
      {"abcdefghijklmn27", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const auto token = parseGroupInviteLink(QString::fromUtf8(c.text));
    EXPECT_EQ(token.has_value(), c.recognised) << c.text;
    if (token) {
      EXPECT_EQ(*token, kToken) << c.text;
    }
  }
}

TEST(GroupInviteLink, MapsHostsToTheirWebSites) {
  struct Case {
    const char* host;
    const char* site;
  };
  const Case cases[] = {
      {"api-test.pellumo.com", "web-test.pellumo.com"}, {"test.pellumo.com", "web-test.pellumo.com"},
      {"web-test.pellumo.com", "web-test.pellumo.com"}, {"api.pellumo.com", "pellumo.com"},
      {"pellumo.com", "pellumo.com"},                   {"www.tessavo.com", "pellumo.com"},
      {"api.tessavo.com", ""},                          {"127.0.0.1", ""},
      {"localhost", ""},                                {"evil.example", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(webHostFor(QString::fromLatin1(c.host)), c.site) << c.host;
}

TEST(GroupInviteLink, TellsLinksOfAnotherEnvironment) {
  struct Case {
    const char* link;
    const char* api;
    bool other;
  };
  const Case cases[] = {
      {"https://pellumo.com/g/abcdefghijklmn27", "https://api-test.pellumo.com", true},
      {"https://web-test.pellumo.com/g/abcdefghijklmn27", "https://api.pellumo.com", true},
      {"https://www.pellumo.com/g/abcdefghijklmn27", "https://api.pellumo.com", false},
      {"https://web-test.pellumo.com/g/abcdefghijklmn27", "https://test.pellumo.com", false},
      {"https://pellumo.com/g/abcdefghijklmn27", "http://127.0.0.1:8080", false},
      {"pellumo://group/join?token=abcdefghijklmn27", "https://api-test.pellumo.com", false},
      {"https://pellumo.com/g/abcdefghijklmn27", "https://api.tessavo.com", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pointsToOtherServer(QUrl(QString::fromLatin1(c.link)), QUrl(QString::fromLatin1(c.api))), c.other)
        << c.link << " " << c.api;
  }
}

TEST(GroupInviteLink, BuildsShareAppAndWebLinks) {
  ChannelInviteLink link;
  link.token = kToken;
  link.shareUrl = "https://pellumo.com/custom?x=1";
  EXPECT_EQ(groupShareUrl(link, QUrl("https://api-test.pellumo.com")), link.shareUrl);
  link.shareUrl.clear();
  EXPECT_EQ(groupShareUrl(link, QUrl("https://api.pellumo.com/v1")), "https://pellumo.com/g/abcdefghijklmn27");
  EXPECT_EQ(groupShareUrl(link, QUrl("https://api-test.pellumo.com")), "https://web-test.pellumo.com/g/abcdefghijklmn27");
  EXPECT_EQ(groupShareUrl(link, QUrl("http://user:secret@10.0.0.5:8443/api/v1?x=1#f")),
            "http://10.0.0.5:8443/g/abcdefghijklmn27");
  link.token = "a/../b?c";
  EXPECT_EQ(groupShareUrl(link, QUrl("https://api.pellumo.com")), "https://pellumo.com/g/a%2F..%2Fb%3Fc");
  EXPECT_EQ(groupAppLink(kToken), "pellumo://group/join?token=abcdefghijklmn27");
  EXPECT_EQ(groupWebLink(kToken), "https://pellumo.com/g/abcdefghijklmn27");
  EXPECT_EQ(groupInviteLinksPath("5"), "/v1/groups/5/invite-links");
  EXPECT_EQ(parseGroupInviteLink(groupAppLink(kToken)), QString(kToken));
  EXPECT_EQ(parseGroupInviteLink(groupWebLink(kToken)), QString(kToken));
}

using GroupJoinRequestsTest = InvitePeerTest;

TEST_F(GroupJoinRequestsTest, InvalidTokensAnswer1001AtOnceWithoutRequest) {
  int previewCode = 0;
  int joinCode = 0;
  QObject context;
  previewGroupJoin(*api, "ABCDEFGHIJKLMN27", &context, [&](int code, const GroupJoinPreview&) { previewCode = code; });
  joinGroupByLink(*api, "short", nullptr, [&](int code, const GroupJoinResult&) { joinCode = code; });
  EXPECT_EQ(previewCode, 1001);
  EXPECT_EQ(joinCode, 1001);
  settle();
  EXPECT_TRUE(sent().isEmpty());
}

TEST_F(GroupJoinRequestsTest, PreviewReadsTheGroupAndSendsTheTokenAsQueryValue) {
  struct Case {
    PeerResponse response;
    int code;
    const char* groupId;
  };
  const QList<Case> cases = {
      {ok(R"({"group_id":"12","name":"Hikers","member_count":7,"need_approval":true})"), 0, "12"},
      {ok(R"({"group_id":42,"name":"N"})"), 0, "42"},
      {ok(R"({"group_id":4.5})"), 0, "0"},
      {ok(R"({"name":"No id"})"), 1003, ""},
      {ok(R"({"group_id":true})"), 1003, ""},
      {PeerResponse::envelope(4001), 4001, ""},
      {dropped(), -1, ""},
  };
  for (const Case& c : cases) {
    peer.route("GET", "/v1/groups/join-preview", c.response);
    QObject context;
    int code = -99;
    GroupJoinPreview preview;
    previewGroupJoin(*api, kToken, &context, [&](int got, const GroupJoinPreview& p) {
      code = got;
      preview = p;
    });
    ASSERT_TRUE(TestPeer::waitFor([&] { return code != -99; }));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(preview.groupId, c.groupId);
  }
  EXPECT_EQ(sent().first().query, "link_token=abcdefghijklmn27");
}

TEST_F(GroupJoinRequestsTest, PreviewKeepsEveryField) {
  peer.route("GET", "/v1/groups/join-preview",
             ok(R"({"group_id":"12","name":"Hikers","avatar_file_id":99,"member_count":7,"need_approval":true,)"
                R"("is_member":"yes"})"));
  QObject context;
  GroupJoinPreview preview;
  bool done = false;
  previewGroupJoin(*api, kToken, &context, [&](int, const GroupJoinPreview& p) {
    preview = p;
    done = true;
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return done; }));
  EXPECT_EQ(preview.name, "Hikers");
  EXPECT_EQ(preview.avatarFileId, "99");
  EXPECT_EQ(preview.memberCount, 7);
  EXPECT_TRUE(preview.needApproval);
  EXPECT_FALSE(preview.isMember);
}

TEST_F(GroupJoinRequestsTest, JoinAcceptsOnlyJoinedOrPendingWithAGroup) {
  struct Case {
    const char* data;
    int code;
  };
  const Case cases[] = {
      {R"({"status":"joined","group_id":"12"})", 0},   {R"({"status":"pending","group_id":12})", 0},
      {R"({"status":"JOINED","group_id":"12"})", 1003}, {R"({"status":"left","group_id":"12"})", 1003},
      {R"({"status":"joined"})", 1003},                 {R"([])", 1003},
  };
  for (const Case& c : cases) {
    peer.route("POST", "/v1/groups/join", ok(c.data));
    QObject context;
    int code = -99;
    GroupJoinResult result;
    joinGroupByLink(*api, kToken, &context, [&](int got, const GroupJoinResult& r) {
      code = got;
      result = r;
    });
    ASSERT_TRUE(TestPeer::waitFor([&] { return code != -99; }));
    EXPECT_EQ(code, c.code) << c.data;
  }
  EXPECT_EQ(jsonBody(sent().first()).value("link_token").toString(), kToken);
}

TEST_F(GroupJoinRequestsTest, MyQrcodeReadsTheLink) {
  peer.route("GET", "/v1/groups/5/qrcode", ok(R"({"token":"abcdefghijklmn27","share_url":"https://pellumo.com/g/x"})"));
  QObject context;
  int code = -99;
  ChannelInviteLink link;
  loadMyGroupQrcode(*api, "5", &context, [&](int got, const ChannelInviteLink& l) {
    code = got;
    link = l;
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != -99; }));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(link.shareUrl, "https://pellumo.com/g/x");
}

TEST_F(GroupJoinRequestsTest, NoCallbackAfterTheContextIsGone) {
  peer.route("GET", "/v1/groups/join-preview", delayed(ok(R"({"group_id":"1"})"), 50));
  peer.route("POST", "/v1/groups/join", delayed(ok(R"({"status":"joined","group_id":"1"})"), 50));
  int calls = 0;
  auto context = std::make_unique<QObject>();
  previewGroupJoin(*api, kToken, context.get(), [&](int, const GroupJoinPreview&) { ++calls; });
  joinGroupByLink(*api, kToken, context.get(), [&](int, const GroupJoinResult&) { ++calls; });
  context.reset();
  ASSERT_TRUE(waitReplies(2));
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace pellumo::desktop::testing
