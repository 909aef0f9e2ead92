// The OAuth client against the local peer: what each request sends, how replies are read, the
// refusal address, and which addresses may leave the program.
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/settings/oauth_client.h"
#include "tests/support/api_peer_test.h"

namespace pellumo::desktop::test {
namespace {

using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

class OAuthClientTest : public ApiPeerTest {
 protected:
  // Passed with each request as the object its callback belongs to. Once such an object is
  // destroyed its callback is no longer run, which the revoke test relies on.
  QObject context;
};

TEST_F(OAuthClientTest, LoadAppEncodesBothValuesAndSendsNoState) {
  peer.route("GET", "/v1/oauth/authorize",
             PeerResponse::envelope(0, R"({"client_id":"c1","name":"Notes","icon_url":"https://i","authorized":true})"));
  OAuthClient oauth(*api);
  // The value -2 stands for "no reply yet". The wait below ends when the callback overwrites it,
  // whether with 0 or with an error code.
  int code = -2;
  OAuthApp app;
  oauth.loadApp({QStringLiteral("a b/c.ä"), QStringLiteral("https://x.example/cb?y=1&z"), QStringLiteral("s")},
                &context, [&](int c, const OAuthApp& a) {
                  code = c;
                  app = a;
                });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != -2; }));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(app.name, QStringLiteral("Notes"));
  EXPECT_TRUE(app.authorized);
  ASSERT_EQ(peer.requests().size(), 1);
  // The "&" and "=" inside the redirect address must be encoded, or "z" would become a parameter
  // of its own. Non-ASCII text goes out as UTF-8, so "ä" is %C3%A4. The state "s" given above must
  // not appear here.
  EXPECT_EQ(peer.requests().at(0).query,
            QByteArray("client_id=a%20b%2Fc.%C3%A4&redirect_uri=https%3A%2F%2Fx.example%2Fcb%3Fy%3D1%26z"));
}

TEST_F(OAuthClientTest, AllowSendsTheKeysInOrderAndAMissingRedirectIsMalformed) {
  peer.route("POST", "/v1/oauth/authorize", PeerResponse::envelope(0, R"({"other":1})"));
  OAuthClient oauth(*api);
  int code = -2;
  // Starts with an address so that the check for an empty one proves that the callback was handed
  // an empty URL on failure.
  QUrl url(QStringLiteral("https://stale"));
  oauth.allow({QStringLiteral("c\"1"), QStringLiteral("https://x/cb"), QString()}, &context, [&](int c, const QUrl& u) {
    code = c;
    url = u;
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != -2; }));
  // The server answered with code 0, but a reply without "redirect_url" is of no use, so the
  // client itself reports 1003.
  EXPECT_EQ(code, 1003);
  EXPECT_TRUE(url.isEmpty());
  ASSERT_EQ(peer.requests().size(), 1);
  // The body is compared byte for byte: the order of keys is fixed, a quotation mark in the id is
  // escaped, and an empty state is sent as "" and not left out.
  EXPECT_EQ(peer.requests().at(0).body, QByteArray(R"({"client_id":"c\"1","redirect_uri":"https://x/cb","state":""})"));

  peer.route("POST", "/v1/oauth/authorize", PeerResponse::envelope(0, R"({"redirect_url":"https://x/cb?code=9"})"));
  // Without this reset the wait below would end at once on the 1003 of the first request.
  code = -2;
  oauth.allow({QStringLiteral("c"), QStringLiteral("https://x/cb"), QStringLiteral("st")}, &context,
              [&](int c, const QUrl& u) {
                code = c;
                url = u;
              });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != -2; }));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(url, QUrl(QStringLiteral("https://x/cb?code=9")));
}

TEST_F(OAuthClientTest, GrantsWithoutAClientIdAreDroppedAndDatesReadFromNumbersOrDigits) {
  peer.route("GET", "/v1/oauth/grants",
             PeerResponse::envelope(0, R"({"grants":[{"client_id":"a","name":"A","authorized_ms":1700000000000},)"
                                       R"({"name":"no id","authorized_ms":5},{"client_id":"","name":"empty"},)"
                                       R"({"client_id":"b","authorized_ms":"1700000000001"},)"
                                       R"({"client_id":"c","authorized_ms":1.5},{"client_id":"d","authorized_ms":"x"},7]})"));
  OAuthClient oauth(*api);
  int code = -2;
  QList<OAuthGrant> grants;
  oauth.loadGrants(&context, [&](int c, const QList<OAuthGrant>& g) {
    code = c;
    grants = g;
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != -2; }));
  EXPECT_EQ(code, 0);
  ASSERT_EQ(grants.size(), 4);
  EXPECT_EQ(grants.at(0).client_id, QStringLiteral("a"));
  EXPECT_EQ(grants.at(0).authorized_ms, 1700000000000);
  EXPECT_EQ(grants.at(1).authorized_ms, 1700000000001);
  EXPECT_EQ(grants.at(2).authorized_ms, 0);
  EXPECT_EQ(grants.at(3).authorized_ms, 0);
}

TEST_F(OAuthClientTest, RevokeEncodesTheIdAndAGoneContextHearsNothing) {
  peer.setHandler([](const pellumo::testing::PeerRequest&) {
    PeerResponse response = PeerResponse::envelope(0);
    // The delay keeps the replies out long enough for one context to be destroyed while its
    // request is still under way.
    response.delayMs = 100;
    return response;
  });
  OAuthClient oauth(*api);
  auto gone = std::make_unique<QObject>();
  int calls = 0;
  oauth.revoke(QStringLiteral("gone"), gone.get(), [&](int) { ++calls; });
  int code = -2;
  oauth.revoke(QStringLiteral("a/b"), &context, [&](int c) { code = c; });
  int dots = -2;
  oauth.revoke(QStringLiteral(".."), &context, [&](int c) { dots = c; });
  // Destroyed after sending and before the reply, so the callback counting into calls must never
  // run.
  gone.reset();
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != -2 && dots != -2; }));
  settle();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(code, 0);
  // The refusal still reaches the callback, as a code other than 0, so a caller waiting for an
  // answer isn't left hanging.
  EXPECT_NE(dots, 0);  // ".." is encoded whole and then never sent
  QList<QByteArray> targets;
  for (const auto& request : realRequests()) targets.append(request.target);
  EXPECT_TRUE(targets.contains(QByteArray("/v1/oauth/grants/a%2Fb")));
  // Losing the context silences only the callback. The request itself still goes to the server, so
  // the grant is revoked even if the page that asked for it has closed.
  EXPECT_TRUE(targets.contains(QByteArray("/v1/oauth/grants/gone")));
  EXPECT_EQ(targets.size(), 2);
}

TEST(OAuthDeniedRedirect, KeepsOtherItemsAndReplacesErrorAndState) {
  const struct {
    const char* redirect;
    const char* state;
    const char* expected;
  } cases[] = {
      {"https://app.example/cb?x=1&state=old#top", "s 1", "https://app.example/cb?x=1&error=access_denied&state=s%201#top"},
      {"https://app.example/cb", "", "https://app.example/cb?error=access_denied&state="},
      {"https://app.example/cb?error=x&state=y", "z", "https://app.example/cb?error=access_denied&state=z"},
      {"http://127.0.0.1:8123/cb?a=b%26c", "&", "http://127.0.0.1:8123/cb?a=b%26c&error=access_denied&state=%26"},
  };
  for (const auto& c : cases) {
    const QUrl url = OAuthClient::deniedRedirect(
        {QStringLiteral("c"), QString::fromLatin1(c.redirect), QString::fromLatin1(c.state)});
    // The default text form of QUrl may show encoded characters decoded, so only the fully encoded
    // form proves what is sent.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromLatin1(c.expected)) << c.redirect;
  }
}

TEST(OAuthRedirect, OnlyHttpsOrHttpToThisMachineMayBeOpened) {
  const struct {
    const char* url;
    bool openable;
  } cases[] = {
      {"https://app.example/cb?code=1", true},
      {"HTTPS://App.Example/", true},
      {"http://127.0.0.1:8080/cb", true},
      {"http://localhost/cb", true},
      {"http://[::1]:9000/cb", true},
      {"http://127.0.0.2/cb", false},
      {"http://app.example/cb", false},
      {"http://localhost.app.example/", false},
      {"https:///nohost", false},
      {"file:///etc/passwd", false},
      {"smb://server/share", false},
      {"data:text/html,hi", false},
      {"javascript:alert(1)", false},
      {"pellumo://oauth/authorize", false},
      {"myapp://callback", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isOpenableRedirect(QUrl(QString::fromLatin1(c.url))), c.openable) << c.url;
}

}  // namespace
}  // namespace pellumo::desktop::test
