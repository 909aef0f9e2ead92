// Two-factor, contact binding and account deletion requests against the local peer.
#include <QObject>

#include <memory>

#include "desktop/security/contact_binding.h"
#include "desktop/security/two_factor.h"
#include "desktop/security/verification_codes.h"
#include "tests/desktop/auth/auth_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// A value no test expects as a result, so a variable that still holds it means the callback has
// not run.
constexpr int kPending = 12345;

TEST(TwoFactorCode, DropsSpacesOnlyAndTakesAsciiDigits) {
  struct Case {
    QString text;
    bool valid;
  };
  // Plain spaces are removed before six ASCII digits are required: " 12 34 56 " becomes 123456 and
  // passes. A tab or a newline is kept and fails the check, so trimming all white space would be
  // wrong here. Arabic-Indic and full-width digits fail although Unicode counts them as digits.
  const Case cases[] = {
      {QStringLiteral("123456"), true},
      {QStringLiteral("123 456"), true},
      {QStringLiteral(" 12 34 56 "), true},
      {QStringLiteral("\t123456"), false},
      {QStringLiteral("123456\n"), false},
      {QStringLiteral("12345"), false},
      {QStringLiteral("1234567"), false},
      {QStringLiteral("12345a"), false},
      {QString::fromUtf8("١٢٣٤٥٦"), false},
      {QString::fromUtf8("１２３４５６"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isTwoFactorCode(c.text), c.valid) << c.text.toStdString();
}

class TwoFactorRequests : public PeerTest {
 protected:
  // Members of the derived fixture are destroyed before those of its base, so the context is gone
  // before the inherited client.
  QObject context;
};

TEST_F(TwoFactorRequests, BeginReadsTheSetupAndNeedsAUrl) {
  struct Case {
    PeerResponse response;
    int code;
    QString secret;
    QString url;
  };
  // The address decides the result. Without a secret the setup still succeeds, but an address that
  // is missing, empty or not a string gives 1003, and a secret that was read is still handed over
  // with that code. An answer that is an array instead of an object gives 1003 with both fields
  // empty.
  const Case cases[] = {
      {ok(R"({"secret":"ABC","otpauth_url":"otpauth://totp/x?secret=ABC"})"), 0, QStringLiteral("ABC"),
       QStringLiteral("otpauth://totp/x?secret=ABC")},
      {ok(R"({"otpauth_url":"otpauth://totp/x"})"), 0, QString(), QStringLiteral("otpauth://totp/x")},
      {ok(R"({"secret":"ABC","otpauth_url":""})"), 1003, QStringLiteral("ABC"), QString()},
      {ok(R"({"secret":"ABC"})"), 1003, QStringLiteral("ABC"), QString()},
      {ok(R"({"otpauth_url":5})"), 1003, QString(), QString()},
      {ok(R"(["otpauth://totp/x"])"), 1003, QString(), QString()},
      {refusal(1001), 1001, QString(), QString()},
      {dropped(), -1, QString(), QString()},
  };
  for (const Case& c : cases) {
    // Setting the route again replaces the answer of the round before.
    peer.route("POST", "/v1/users/me/2fa", c.response);
    int code = kPending;
    int calls = 0;
    TwoFactorSetup setup;
    beginTwoFactor(*api, &context, [&](int result, const TwoFactorSetup& s) {
      code = result;
      setup = s;
      ++calls;
    });
    ASSERT_TRUE(TestPeer::waitFor([&code] { return code != kPending; }));
    // The wait above ends at the first callback; settling afterwards gives a second one the chance
    // to show up in the count.
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(setup.secret, c.secret);
    EXPECT_EQ(setup.otpauthUrl, c.url);
  }
  const QList<PeerRequest> sent = realRequests();
  ASSERT_FALSE(sent.isEmpty());
  // The request has nothing to say but still carries an empty JSON object, not an empty body.
  EXPECT_EQ(sent[0].body, QByteArray("{}"));
}

TEST_F(TwoFactorRequests, ConfirmAndDisableSendTheDigitsWithoutSpaces) {
  peer.route("POST", "/v1/users/me/2fa/confirm", ok());
  // The DELETE request carries its code in a body, just as the POST does.
  peer.route("DELETE", "/v1/users/me/2fa", refusal(2013));
  int confirmed = kPending;
  int disabled = kPending;
  confirmTwoFactor(*api, QStringLiteral("123 456"), &context, [&](int c) { confirmed = c; });
  disableTwoFactor(*api, QStringLiteral("654321"), &context, [&](int c) { disabled = c; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return confirmed != kPending && disabled != kPending; }));
  EXPECT_EQ(confirmed, 0);
  EXPECT_EQ(disabled, 2013);
  const QList<PeerRequest> sent = realRequests();
  ASSERT_EQ(sent.size(), 2);
  // Both requests are under way together and may reach the peer in either order, so they are told
  // apart by method and not by position.
  for (const PeerRequest& request : sent) {
    if (request.method == "POST") EXPECT_EQ(request.body, QByteArray(R"({"code":"123456"})"));
    else EXPECT_EQ(request.body, QByteArray(R"({"code":"654321"})"));
  }
}

TEST_F(TwoFactorRequests, ABadCodeIsRefusedAtOnceAndNothingIsSent) {
  int confirmed = kPending;
  int disabled = kPending;
  // A null context will do here because the refusal is given inside the call and nothing is left
  // to deliver later.
  confirmTwoFactor(*api, QStringLiteral("\t123456"), nullptr, [&](int c) { confirmed = c; });
  disableTwoFactor(*api, QStringLiteral("12345"), nullptr, [&](int c) { disabled = c; });
  EXPECT_EQ(confirmed, 1001);
  EXPECT_EQ(disabled, 1001);
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
}

TEST_F(TwoFactorRequests, NoAnswerOnceTheContextIsGone) {
  // The answer is held back for 100 ms so that the context is destroyed before it arrives.
  peer.route("POST", "/v1/users/me/2fa", delayed(ok(R"({"otpauth_url":"otpauth://x"})"), 100));
  auto gone = std::make_unique<QObject>();
  bool called = false;
  beginTwoFactor(*api, gone.get(), [&called](int, const TwoFactorSetup&) { called = true; });
  gone.reset();
  // Once the reply has come in, a callback that is still silent was dropped because its context is
  // gone.
  ASSERT_TRUE(waitReplies(1));
  EXPECT_FALSE(called);
}

TEST(BindTarget, NormalizesByKind) {
  struct Case {
    int kind;
    QString region;
    QString text;
    QString target;
  };
  // An email is trimmed but keeps its case, and a space inside it is refused. A national phone
  // number loses its spaces and its leading zero and takes the region's prefix: "0138 0013 8000"
  // in CN becomes +8613800138000. A number typed with a plus keeps its own country, whatever the
  // region. Whatever cannot be used gives an empty string.
  const Case cases[] = {
      {1, QString(), QStringLiteral("  Ann@Example.com "), QStringLiteral("Ann@Example.com")},
      {1, QString(), QStringLiteral("a@@b.com"), QString()},
      {1, QString(), QStringLiteral("a@b@c.com"), QString()},
      {1, QString(), QStringLiteral("a@example"), QString()},
      {1, QString(), QStringLiteral("@example.com"), QString()},
      {1, QString(), QStringLiteral("a b@example.com"), QString()},
      {0, QStringLiteral("CN"), QStringLiteral("ann@example.com"), QString()},
      {0, QStringLiteral("CN"), QStringLiteral("0138 0013 8000"), QStringLiteral("+8613800138000")},
      {0, QStringLiteral("CN"), QStringLiteral("+44 20 7946 0958"), QStringLiteral("+442079460958")},
      {0, QStringLiteral("CN"), QStringLiteral("12345"), QString()},
      {0, QStringLiteral("CN"), QString(), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeBindTarget(c.kind, c.region, c.text), c.target) << c.text.toStdString();
}

TEST(BindTarget, TitlesAndMessagesFollowKindAndBinding) {
  EXPECT_EQ(bindTitleKey(0, QString()), QStringLiteral("security.bind_phone"));
  EXPECT_EQ(bindTitleKey(0, QStringLiteral("+8613800138000")), QStringLiteral("security.change_phone"));
  // A current contact made of spaces counts as none, so the title offers to link and not to
  // change.
  EXPECT_EQ(bindTitleKey(1, QStringLiteral("   ")), QStringLiteral("security.bind_email"));
  // Kind 0 is the phone; other values, such as 7 here and 3 below, are treated as an email.
  EXPECT_EQ(bindTitleKey(7, QStringLiteral("a@b.c")), QStringLiteral("security.change_email"));
  EXPECT_EQ(invalidTargetKey(0), QStringLiteral("login.phone_invalid"));
  EXPECT_EQ(invalidTargetKey(3), QStringLiteral("login.email_invalid"));
}

class BindRequests : public PeerTest {
 protected:
  // Sends one bind request and pumps events until it is answered. If no answer comes, the
  // expectation fails and kPending is returned as the code.
  std::pair<int, BoundContacts> bind(const QString& target, const QString& code, const QString& password) {
    int result = kPending;
    BoundContacts contacts;
    submitBind(*api, target, code, password, &context, [&](int c, const BoundContacts& b) {
      result = c;
      contacts = b;
    });
    EXPECT_TRUE(TestPeer::waitFor([&result] { return result != kPending; }));
    return {result, contacts};
  }
  QObject context;
};

TEST_F(BindRequests, SendsTheBodyAndChecksTheEcho) {
  struct Case {
    QString target;
    PeerResponse response;
    int code;
  };
  // The answer has to repeat the target that was sent. Emails are compared without regard to case,
  // but a phone must match exactly, so "+86 13800138000" gives 1003. Both fields must be present
  // as strings: a phone that is null or missing fails even when the email matches.
  const Case cases[] = {
      {QStringLiteral("ann@example.com"), ok(R"({"phone":"","email":"Ann@Example.com"})"), 0},
      {QStringLiteral("ann@example.com"), ok(R"({"phone":null,"email":"ann@example.com"})"), 1003},
      {QStringLiteral("ann@example.com"), ok(R"({"email":"ann@example.com"})"), 1003},
      {QStringLiteral("ann@example.com"), ok(R"({"phone":"","email":"bob@example.com"})"), 1003},
      {QStringLiteral("+8613800138000"), ok(R"({"phone":"+8613800138000","email":""})"), 0},
      {QStringLiteral("+8613800138000"), ok(R"({"phone":"+86 13800138000","email":""})"), 1003},
      {QStringLiteral("+8613800138000"), refusal(2005), 2005},
      {QStringLiteral("+8613800138000"), dropped(), -1},
  };
  for (const Case& c : cases) {
    peer.route("POST", "/v1/users/me/bind", c.response);
    const auto [code, contacts] = bind(c.target, QStringLiteral(" 123 456"), QString());
    EXPECT_EQ(code, c.code) << c.target.toStdString();
    if (code != 0) {
      // Some of the 1003 answers did carry contacts, and those must not reach the caller.
      EXPECT_TRUE(contacts.email.isEmpty() && contacts.phone.isEmpty());
    }
  }
  const QList<PeerRequest> sent = realRequests();
  ASSERT_FALSE(sent.isEmpty());
  // The spaces are gone from the code, and the empty password left no key in the body.
  EXPECT_EQ(sent[0].body, QByteArray(R"({"code":"123456","target":"ann@example.com"})"));
}

TEST_F(BindRequests, PasswordGoesAlongOnlyWhenTyped) {
  peer.route("POST", "/v1/users/me/bind", ok(R"({"phone":"","email":"a@b.co"})"));
  // Two spaces are a typed password and are sent untrimmed. Only an empty string leaves the key
  // out, as the second call shows.
  EXPECT_EQ(bind(QStringLiteral("a@b.co"), QStringLiteral("123456"), QStringLiteral("  ")).first, 0);
  EXPECT_EQ(bind(QStringLiteral("a@b.co"), QStringLiteral("123456"), QString()).first, 0);
  const QList<PeerRequest> sent = realRequests();
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(jsonBody(sent[0]).value(QStringLiteral("password")).toString(), QStringLiteral("  "));
  EXPECT_FALSE(jsonBody(sent[1]).contains(QStringLiteral("password")));
}

TEST_F(BindRequests, LocalRefusalsSendNothing) {
  // This client points at a server that is not local, which is what makes the phone requests below
  // fail with 2015.
  ApiClient production(QUrl(QStringLiteral("https://api.example.org")), 1000);
  int code = kPending;
  // The target is checked as well as the code: a valid code with an empty target is refused with
  // 1001.
  submitBind(*api, QString(), QStringLiteral("123456"), QString(), nullptr, [&](int c, const BoundContacts&) { code = c; });
  EXPECT_EQ(code, 1001);
  submitBind(*api, QStringLiteral("a@b.co"), QStringLiteral("12345"), QString(), nullptr, [&](int c, const BoundContacts&) { code = c; });
  EXPECT_EQ(code, 1001);
  // Both the target and the code are well formed here, so 2015 can only come from sending a phone
  // number to this server.
  submitBind(production, QStringLiteral("+8613800138000"), QStringLiteral("123456"), QString(), nullptr,
             [&](int c, const BoundContacts&) { code = c; });
  EXPECT_EQ(code, 2015);
  // The code variable already holds 2015 from the call before, so the change from -7 to 0 is what
  // shows that this callback ran.
  int wait = -7;
  requestBindCode(production, QStringLiteral("+8613800138000"), nullptr, [&](int c, int w) {
    code = c;
    wait = w;
  });
  EXPECT_EQ(code, 2015);
  EXPECT_EQ(wait, 0);
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
}

TEST_F(BindRequests, PhoneCodesGoOutAgainstALocalServer) {
  peer.route("POST", "/v1/auth/code", ok(R"({"resend_after_s":45})"));
  int code = kPending;
  int wait = 0;
  // The same phone number that the production client refuses is accepted here, because the
  // fixture's client talks to the local peer.
  requestBindCode(*api, QStringLiteral("+8613800138000"), &context, [&](int c, int w) {
    code = c;
    wait = w;
  });
  ASSERT_TRUE(TestPeer::waitFor([&code] { return code != kPending; }));
  EXPECT_EQ(code, 0);
  // The wait handed to the callback is the peer's resend_after_s, in seconds.
  EXPECT_EQ(wait, 45);
  const QList<PeerRequest> sent = realRequests();
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].body, QByteArray(R"({"scene":"bind","target":"+8613800138000"})"));
}

class DeletionRequests : public PeerTest {
 protected:
  QObject context;
};

TEST_F(DeletionRequests, CodeAndDeletionCarryTheirBodies) {
  peer.route("POST", "/v1/auth/code", ok());
  peer.route("POST", "/v1/users/me/delete", ok());
  int sentCode = kPending;
  int deleted = kPending;
  sendAccountDeletionCode(*api, QStringLiteral("ann@example.com"), &context, [&](int c, int) { sentCode = c; });
  requestAccountDeletion(*api, QStringLiteral(" 12 34 56 "), &context, [&](int c) { deleted = c; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return sentCode != kPending && deleted != kPending; }));
  EXPECT_EQ(sentCode, 0);
  EXPECT_EQ(deleted, 0);
  QList<QByteArray> bodies;
  // The two requests may arrive in either order, so each is joined as "path body" and looked up in
  // the list instead of being read by index.
  for (const PeerRequest& request : realRequests()) bodies.append(request.path + ' ' + request.body);
  EXPECT_TRUE(bodies.contains(QByteArray(R"(/v1/auth/code {"scene":"delete_account","target":"ann@example.com"})")));
  EXPECT_TRUE(bodies.contains(QByteArray(R"(/v1/users/me/delete {"code":"123456"})")));
}

TEST_F(DeletionRequests, ABadCodeIsRefusedAtOnce) {
  int deleted = kPending;
  // Dashes are not dropped the way spaces are, so six digits written as 12-34-56 are refused with
  // 1001 inside the call.
  requestAccountDeletion(*api, QStringLiteral("12-34-56"), nullptr, [&](int c) { deleted = c; });
  EXPECT_EQ(deleted, 1001);
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop::testing
