// The set-password step: the password kept from the login, the 2005 answer, the renewed session
// that keeps the account's identity, and late replies.
#include <QLabel>
#include <QSignalSpy>

#include "desktop/auth/pages/set_password_page.h"
#include "tests/desktop/auth/pages/pages_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// The reply has tokens but no user object, so an identity in the finished result can come from
// nowhere but the LoginInfo given to begin().
const QByteArray kRenewedWithoutUser = R"({"access_token":"a2","refresh_token":"r2","access_expire_ms":5})";

class SetPasswordPageTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    // The base SetUp() has to run first, because the page is built on the api it creates.
    page = std::make_unique<SetPasswordPage>(api.get(), i18n);
    page->show();
    info.user_id = QStringLiteral("10086");
    info.nickname = QStringLiteral("Ann");
    info.access_token = QStringLiteral("first-token");
    info.need_set_password = true;
    // The page is both sender and context object, so this connection ends with the page. The last
    // test destroys the page early and relies on that.
    QObject::connect(page.get(), &SetPasswordPage::finished, page.get(),
                     [this](const LoginInfo& renewed) { results.append(renewed); });
  }
  void fill(const QString& password, const QString& confirmation) {
    page->newPasswordField()->setText(password);
    page->confirmationField()->setText(confirmation);
  }
  // Filters by path and builds a new list on each call, so a waitFor() condition that calls it
  // sees requests as they arrive.
  [[nodiscard]] QList<PeerRequest> changes() const { return peer.requestsTo("/v1/auth/password"); }

  std::unique_ptr<SetPasswordPage> page;
  LoginInfo info;
  QList<LoginInfo> results;
};

TEST_F(SetPasswordPageTest, RenewedSessionKeepsTheAccountWhenTheReplyNamesNone) {
  peer.route("POST", "/v1/auth/password", ok(kRenewedWithoutUser));
  // A password kept from the login makes the page hide the current-password field and send the
  // kept value as old_password.
  page->begin(info, QStringLiteral("old-secret"));
  EXPECT_TRUE(page->currentPasswordField()->isHidden());
  // begin() puts the session's token on the api before anything is submitted. The change request
  // is authorised with it, as the header check below shows.
  EXPECT_EQ(api->bearerToken(), QStringLiteral("first-token"));
  fill(QStringLiteral("new-secret"), QStringLiteral("new-secret"));
  page->submit();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !results.isEmpty(); }));
  ASSERT_EQ(changes().size(), 1);
  EXPECT_EQ(changes().first().header("authorization"), QByteArray("Bearer first-token"));
  const QJsonObject body = jsonBody(changes().first());
  EXPECT_EQ(body.value(QStringLiteral("old_password")).toString(), QStringLiteral("old-secret"));
  EXPECT_EQ(body.value(QStringLiteral("new_password")).toString(), QStringLiteral("new-secret"));
  ASSERT_EQ(results.size(), 1);
  // The result is a merge: user_id and nickname are carried over from info, while both tokens come
  // from the reply.
  EXPECT_EQ(results.first().user_id, QStringLiteral("10086"));
  EXPECT_EQ(results.first().nickname, QStringLiteral("Ann"));
  EXPECT_EQ(results.first().access_token, QStringLiteral("a2"));
  EXPECT_EQ(results.first().refresh_token, QStringLiteral("r2"));
  // info went in with this flag set and the reply does not mention it, so the page itself has to
  // clear it. A flag left set would describe the account as still needing a password.
  EXPECT_FALSE(results.first().need_set_password);
}

// The counterpart of the merge: info says "Ann" and the reply says "Annie", and the reply wins as
// soon as it names a user.
TEST_F(SetPasswordPageTest, RenewedSessionThatNamesTheUserIsTakenAsIs) {
  peer.route("POST", "/v1/auth/password",
             ok(R"({"user":{"user_id":"10086","nickname":"Annie"},"access_token":"a2","refresh_token":"r2"})"));
  page->begin(info, QString());
  fill(QStringLiteral("new-secret"), QStringLiteral("new-secret"));
  page->submit();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !results.isEmpty(); }));
  EXPECT_EQ(results.first().nickname, QStringLiteral("Annie"));
}

TEST_F(SetPasswordPageTest, WrongCurrentPasswordRevealsTheFieldAndSendsWhatIsTypedNext) {
  peer.route("POST", "/v1/auth/password", refusal(2005));
  page->begin(info, QStringLiteral("kept"));
  fill(QStringLiteral("new-secret"), QStringLiteral("new-secret"));
  page->submit();
  // A refusal emits no finished signal, so the end of the busy state is what marks the answer as
  // handled.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !page->isBusy(); }));
  EXPECT_EQ(page->statusText(), i18n.tr(QStringLiteral("security.wrong_password")));
  EXPECT_FALSE(page->currentPasswordField()->isHidden());
  EXPECT_TRUE(page->currentPasswordField()->text().isEmpty());
  EXPECT_EQ(page->focusWidget(), page->currentPasswordField());
  // What was typed as the new password survives the refusal, so the user has just the current
  // password to enter before submitting again.
  EXPECT_EQ(page->newPasswordField()->text(), QStringLiteral("new-secret"));

  page->currentPasswordField()->setText(QStringLiteral("typed"));
  page->submit();
  // The route still answers 2005, so this waits for the second request to arrive and not for a
  // result.
  ASSERT_TRUE(TestPeer::waitFor([&] { return changes().size() == 2; }));
  EXPECT_EQ(jsonBody(changes().at(0)).value(QStringLiteral("old_password")).toString(), QStringLiteral("kept"));
  EXPECT_EQ(jsonBody(changes().at(1)).value(QStringLiteral("old_password")).toString(), QStringLiteral("typed"));
  EXPECT_TRUE(results.isEmpty());
}

TEST_F(SetPasswordPageTest, LocalChecksSendNothing) {
  page->begin(info, QString());
  // With no kept password there is nothing to send as the old one, so the field is shown from the
  // start.
  EXPECT_FALSE(page->currentPasswordField()->isHidden());
  // Five characters break the length rule although both fields agree. The pair below has seven
  // characters each and passes the rule, so it reaches the comparison of the two fields.
  fill(QStringLiteral("12345"), QStringLiteral("12345"));
  page->submit();
  EXPECT_EQ(page->statusText(), i18n.tr(QStringLiteral("password.rule_invalid")));
  EXPECT_EQ(page->focusWidget(), page->newPasswordField());
  fill(QStringLiteral("secret1"), QStringLiteral("secret2"));
  page->submit();
  EXPECT_EQ(page->statusText(), i18n.tr(QStringLiteral("password.not_match")));
  // A mismatch clears the confirmation and leaves the new password as typed.
  EXPECT_TRUE(page->confirmationField()->text().isEmpty());
  EXPECT_EQ(page->newPasswordField()->text(), QStringLiteral("secret1"));
  // Gives a request sent by mistake time to reach the peer; checking at once could pass too early.
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
}

TEST_F(SetPasswordPageTest, SixEmojiPassTheRuleAndAnEmptyOldPasswordIsSent) {
  peer.route("POST", "/v1/auth/password", ok(kRenewedWithoutUser));
  page->begin(info, QString());
  const QString emoji = QStringLiteral("\U0001F600\U0001F601\U0001F602\U0001F603\U0001F604\U0001F605");
  // QString::size() counts UTF-16 units. Each of these emoji lies outside the basic plane and
  // takes a surrogate pair, so six characters give 6 x 2 = 12. The assertion guards the literal
  // itself.
  ASSERT_EQ(emoji.size(), 12);
  fill(emoji, emoji);
  page->submit();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !results.isEmpty(); }));
  EXPECT_EQ(jsonBody(changes().first()).value(QStringLiteral("old_password")).toString(), QString());
}

TEST_F(SetPasswordPageTest, FailuresAreWordedPerCode) {
  struct Case {
    PeerResponse reply;
    QString text;
  };
  // A lost connection and code 1001 have wordings of their own on this page, and 2002 falls back
  // to the general text for its code. The last reply is a success without a refresh token, which
  // is reported as 1003.
  const QList<Case> cases{
      {dropped(), i18n.tr(QStringLiteral("common.network_error"))},
      {refusal(1001), i18n.tr(QStringLiteral("password.rule_invalid"))},
      {refusal(2002), i18n.errorText(2002)},
      {ok(R"({"access_token":"only"})"), i18n.errorText(1003)},
  };
  for (const Case& c : cases) {
    peer.route("POST", "/v1/auth/password", c.reply);
    // One page serves the whole loop, so begin() has to make it ready again after the failure of
    // the previous case.
    page->begin(info, QStringLiteral("kept"));
    fill(QStringLiteral("new-secret"), QStringLiteral("new-secret"));
    page->submit();
    // This works because submit() turns the page busy before it returns; otherwise the wait would
    // end at once and the old status would be compared.
    ASSERT_TRUE(TestPeer::waitFor([&] { return !page->isBusy(); }));
    EXPECT_EQ(page->statusText(), c.text);
  }
  EXPECT_TRUE(results.isEmpty());
}

TEST_F(SetPasswordPageTest, DoubleSubmitSendsOnce) {
  // The delay keeps the first change in flight while the Return key submits a second time.
  peer.route("POST", "/v1/auth/password", delayed(ok(kRenewedWithoutUser), 100));
  page->begin(info, QString());
  fill(QStringLiteral("new-secret"), QStringLiteral("new-secret"));
  page->submit();
  QTest::keyClick(page->confirmationField(), Qt::Key_Return);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !results.isEmpty(); }));
  settle();
  EXPECT_EQ(changes().size(), 1);
  EXPECT_EQ(results.size(), 1);
}

TEST_F(SetPasswordPageTest, LateRepliesAreDroppedAfterLogoutOrANewBegin) {
  peer.route("POST", "/v1/auth/password", delayed(ok(kRenewedWithoutUser), 100));
  QSignalSpy logout(page.get(), &SetPasswordPage::logoutRequested);
  page->begin(info, QString());
  fill(QStringLiteral("new-secret"), QStringLiteral("new-secret"));
  page->submit();
  // Logging out ends the busy state at once, without waiting for the reply that is still on its
  // way.
  page->logoutLink()->click();
  EXPECT_EQ(logout.size(), 1);
  EXPECT_FALSE(page->isBusy());

  page->begin(info, QString());
  fill(QStringLiteral("new-secret"), QStringLiteral("new-secret"));
  page->submit();
  // A second begin() with the same account still makes the running change stale, so staleness
  // depends on the begin() call and not on who is logged in.
  page->begin(info, QString());
  // Both replies must really have come in, one dropped by the logout and one by the new begin().
  // An empty result list would prove nothing before that.
  ASSERT_TRUE(waitReplies(2));
  QCoreApplication::processEvents();
  EXPECT_TRUE(results.isEmpty());
}

// A change made stale (the session torn down) never answers: the page takes the next submit.
TEST_F(SetPasswordPageTest, AChangeMadeStaleLetsTheNextSubmitSend) {
  peer.route("POST", "/v1/auth/password", delayed(ok(kRenewedWithoutUser), 200));
  page->begin(info, QString());
  fill(QStringLiteral("new-secret"), QStringLiteral("new-secret"));
  page->submit();
  // Waits until the peer has the first change, so that the count of two at the end includes it
  // even though it is invalidated next.
  ASSERT_TRUE(TestPeer::waitFor([&] { return changes().size() == 1; }));
  api->invalidateRequests();
  EXPECT_FALSE(page->isBusy());
  // The fields still hold the valid pair typed above, so the second submit needs no new input.
  page->submit();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !results.isEmpty(); }));
  EXPECT_EQ(changes().size(), 2);
}

TEST_F(SetPasswordPageTest, ALateReplyAfterThePageIsGoneIsHarmless) {
  peer.route("POST", "/v1/auth/password", delayed(ok(kRenewedWithoutUser), 100));
  page->begin(info, QString());
  fill(QStringLiteral("new-secret"), QStringLiteral("new-secret"));
  page->submit();
  // The recording connection goes with the page, so the empty list below is expected. The stronger
  // check is that handling the reply does not touch the destroyed page.
  page.reset();
  ASSERT_TRUE(waitReplies(1));
  QCoreApplication::processEvents();
  EXPECT_TRUE(results.isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop::testing
