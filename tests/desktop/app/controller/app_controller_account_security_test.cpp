// Two-factor, contact binding, the password change and the account's deletion, reached through the
// security page the signed-in controller builds, against the local peer.
#include <QLineEdit>
#include <QPushButton>

#include "desktop/app/controller/me_wiring.h"
#include "desktop/host/api_client.h"
#include "desktop/security/pages/bind_contact_dialog.h"
#include "desktop/security/pages/security_page.h"
#include "desktop/settings/pages/me_detail.h"
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

class AppControllerAccountSecurity : public ControllerTest {
 protected:
  // Signs in with the given profile and returns the security page, or null when the controller has
  // built none, which callers must check. The checks are EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  SecurityPage* signedIn(const QByteArray& profile) {
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    // Routed before the start, so that the first load of the profile already gets this answer.
    peer.route("GET", "/v1/users/me", PeerResponse::envelope(0, profile));
    makeController();
    start();
    EXPECT_TRUE(waitMain());
    if (!me() || !me()->detail()) return nullptr;
    return me()->detail()->securityPage();
  }
  // Counts the loads of the profile so far. Signing in makes some of its own, so a test compares
  // two counts to see a reload.
  int profileLoads() const {
    int count = 0;
    for (const auto& request : peer.requests()) count += request.method == "GET" && request.path == "/v1/users/me";
    return count;
  }
};

TEST_F(AppControllerAccountSecurity, ThePageShowsTheProfileAndTwoFactorReloadsIt) {
  SecurityPage* page = signedIn(R"({"id":10001,"nickname":"Ann","phone":"+8613800138000","email":"","two_fa_enabled":false})");
  ASSERT_NE(page, nullptr);
  // The rows depend on the loaded profile, so they are checked only once the status is shown.
  ASSERT_TRUE(TestPeer::waitFor([page] { return page->isStatusShown(); }));
  EXPECT_FALSE(page->isDisableRowShown());
  // Index 0 is the phone, masked down to its country code and last three digits; index 1, used
  // further down, is the email.
  EXPECT_TRUE(page->contactText(0).contains(QStringLiteral("+86***000")));
  // A local server sends codes to the phone, so the deletion has its target.
  EXPECT_TRUE(page->deleteButton()->isEnabled());

  peer.route("POST", "/v1/users/me/2fa", PeerResponse::envelope(0, R"({"secret":"S","otpauth_url":"otpauth://totp/a"})"));
  // The confirmation carries no profile data, so the page can learn the new state only by loading
  // the profile again.
  peer.route("POST", "/v1/users/me/2fa/confirm", PeerResponse::envelope(0));
  page->startEnable();
  ASSERT_TRUE(TestPeer::waitFor([page] { return page->isEnrolmentShown(); }));
  // Counted before the code is entered, so that the loads made at sign-in are not taken for the
  // reload.
  const int loads = profileLoads();
  // Replaced before the confirmation is sent; otherwise the reload would still read two-factor as
  // off.
  peer.route("GET", "/v1/users/me",
             PeerResponse::envelope(0, R"({"id":10001,"nickname":"Ann","phone":"+8613800138000","two_fa_enabled":true})"));
  page->enrolCodeEdit()->setText(QStringLiteral("123456"));
  // Emitting the edit's signal stands for the Enter key and needs no keyboard focus.
  emit page->enrolCodeEdit()->returnPressed();
  ASSERT_TRUE(TestPeer::waitFor([this, loads] { return profileLoads() > loads; }));
  EXPECT_FALSE(page->isEnableShown());
  EXPECT_TRUE(page->isDisableRowShown());
}

TEST_F(AppControllerAccountSecurity, ALinkedEmailReachesThePageThroughTheReloadedProfile) {
  SecurityPage* page = signedIn(R"({"id":10001,"nickname":"Ann","phone":"","email":""})");
  ASSERT_NE(page, nullptr);
  // With neither a phone nor an email there is nowhere to send the deletion code.
  EXPECT_FALSE(page->deleteButton()->isEnabled());
  peer.route("POST", "/v1/users/me/bind", PeerResponse::envelope(0, R"({"phone":"","email":"ann@example.com"})"));
  // The reloaded profile must already hold the email when the binding succeeds, so this is set
  // before the dialog opens.
  peer.route("GET", "/v1/users/me", PeerResponse::envelope(0, R"({"id":10001,"nickname":"Ann","email":"ann@example.com"})"));
  page->openBindDialog(1);
  BindContactDialog* dialog = page->currentBindDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->targetEdit()->setText(QStringLiteral("ann@example.com"));
  dialog->codeEdit()->setText(QStringLiteral("123 456"));
  dialog->okButton()->click();
  // The button turning on shows that the page now has a contact; the masked text then tells which
  // one.
  ASSERT_TRUE(TestPeer::waitFor([page] { return page->deleteButton()->isEnabled(); }));
  EXPECT_TRUE(page->contactText(1).contains(QStringLiteral("a***@example.com")));
}

TEST_F(AppControllerAccountSecurity, AChangedPasswordKeepsTheRenewedSession) {
  SecurityPage* page = signedIn(R"({"id":10001,"nickname":"Ann","email":"ann@example.com"})");
  ASSERT_NE(page, nullptr);
  // The answer to a password change is a full set of tokens, which replaces those from sign-in.
  peer.route("POST", "/v1/auth/password", PeerResponse::envelope(0, tokensJson("changed-a", "changed-r", "10001", "Ann")));
  page->submitPassword(QStringLiteral("old secret"), QStringLiteral("new secret"), QStringLiteral("new secret"));
  // The running client must take the new access token, and the stored session the new refresh
  // token, or the next start would use the old one.
  ASSERT_TRUE(TestPeer::waitFor([this] { return api().bearerToken() == QStringLiteral("changed-a"); }));
  const auto stored = loadSession(store);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->refresh_token, "changed-r");
}

TEST_F(AppControllerAccountSecurity, ADeletedAccountEndsAtTheLoginWithItsNotice) {
  SecurityPage* page = signedIn(R"({"id":10001,"nickname":"Ann","email":"ann@example.com"})");
  ASSERT_NE(page, nullptr);
  // A click on a disabled button does nothing, so the profile has to reach the page first.
  ASSERT_TRUE(TestPeer::waitFor([page] { return page->deleteButton()->isEnabled(); }));
  peer.route("POST", "/v1/users/me/delete", PeerResponse::envelope(0));
  // Answers yes in place of the question to the user, which nobody could answer here.
  page->setDeleteConfirmer([](const QString&) { return true; });
  page->deleteCodeEdit()->setText(QStringLiteral("123456"));
  page->deleteButton()->click();
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(lastLoginKey, QStringLiteral("security.delete_done"));
  // The stored session must be gone too, or the next start would try to enter the deleted account.
  EXPECT_FALSE(loadSession(store));
}

}  // namespace
}  // namespace pellumo::desktop::test
