/*
 * Checks the password change request, from the length rule to the renewed login. Most tests go
 * through a client and a local peer whose answer is set with route(); the change() helper sends a
 * request, pumps events until the callback has run and returns what it was given. A password the
 * rule refuses must be answered inside the call, while other answers arrive later through the
 * context object.
 */
#include "desktop/security/password_change.h"

#include <QObject>

#include <memory>

#include "desktop/auth/login_info.h"
#include "tests/desktop/auth/auth_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// The limit is six code points, not UTF-16 units: "abcde" plus one astral character has 7 units
// but 6 code points and passes.
TEST(IsAcceptablePassword, CountsCodePointsOfValidText) {
  const QString astral = QString::fromUcs4(U"\U0001F600");
  struct Case {
    QString password;
    bool acceptable;
  };
  const Case cases[] = {
      {QStringLiteral("abcde"), false},
      {QStringLiteral("abcdef"), true},
      {QStringLiteral("      "), true},
      {QStringLiteral("abcde") + astral, true},
      {astral + astral + astral + QStringLiteral("ab"), false},  // 8 UTF-16 units, 5 code points
      {QStringLiteral("abcdef") + QChar(0xD800), false},          // a lone surrogate
      {QString(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isAcceptablePassword(c.password), c.acceptable) << c.password.size();
}

class ChangePassword : public PeerTest {
 protected:
  // Runs one change and waits for its answer.
  std::pair<int, LoginInfo> change(const QString& newPassword) {
    // No expected answer uses 12345, so the wait below can tell "not answered yet" from every code
    // under test.
    int code = 12345;
    LoginInfo info;
    changePassword(*api, QStringLiteral("old pass"), newPassword, &context, [&](int c, const LoginInfo& i) {
      code = c;
      info = i;
    });
    EXPECT_TRUE(TestPeer::waitFor([&code] { return code != 12345; }));
    return {code, info};
  }
  QObject context;
};

TEST_F(ChangePassword, RefusesAShortPasswordAtOnce) {
  int code = 12345;
  changePassword(*api, QString(), QStringLiteral("12345"), &context, [&code](int c, const LoginInfo&) { code = c; });
  // Nothing pumps events between the call and this check, so the callback has to have run before
  // changePassword returned.
  EXPECT_EQ(code, 1001);
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
}

TEST_F(ChangePassword, SendsBothPasswordsAndReturnsTheRenewedLogin) {
  peer.route("POST", "/v1/auth/password",
             ok(R"({"access_token":"a2","refresh_token":"r2","access_expire_ms":5,"user":{"user_id":"10086"}})"));
  api->setBearerToken(QStringLiteral("a1"));
  const auto [code, info] = change(QStringLiteral("new secret"));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(info.access_token, QStringLiteral("a2"));
  EXPECT_EQ(info.user_id, QStringLiteral("10086"));
  const QList<PeerRequest> sent = realRequests();
  ASSERT_EQ(sent.size(), 1);
  // The body is compared byte for byte, so the order of the keys counts too.
  EXPECT_EQ(sent[0].body, QByteArray(R"({"new_password":"new secret","old_password":"old pass"})"));
  EXPECT_EQ(sent[0].header("authorization"), QByteArray("Bearer a1"));
}

TEST_F(ChangePassword, AnswersFailuresWithAnEmptyLogin) {
  struct Case {
    PeerResponse response;
    int code;
  };
  // An accepted answer still gives 1003 when it lacks the refresh token or when its user id is
  // "../x". The server's own code, 2005, passes through unchanged, and a dropped connection gives
  // -1.
  const Case cases[] = {
      {ok(R"({"access_token":"a2"})"), 1003},
      {ok(R"({"access_token":"a2","refresh_token":"r2","user":{"user_id":"../x"}})"), 1003},
      {refusal(2005), 2005},
      {dropped(), -1},
  };
  for (const Case& c : cases) {
    peer.route("POST", "/v1/auth/password", c.response);
    const auto [code, info] = change(QStringLiteral("new secret"));
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(info.access_token.isEmpty());
    EXPECT_TRUE(info.raw.isEmpty());
  }
}

TEST_F(ChangePassword, DropsTheAnswerWhenTheContextIsGone) {
  // The 100 ms delay leaves time to destroy the context while the request is still under way.
  peer.route("POST", "/v1/auth/password", delayed(ok(R"({"access_token":"a","refresh_token":"r"})"), 100));
  auto gone = std::make_unique<QObject>();
  bool called = false;
  changePassword(*api, QString(), QStringLiteral("new secret"), gone.get(), [&called](int, const LoginInfo&) { called = true; });
  gone.reset();
  // Waiting for the reply shows that it did arrive, so the callback stayed silent because of the
  // context and not because there was no answer.
  ASSERT_TRUE(waitReplies(1));
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace pellumo::desktop::testing
