// The app lock and the security page through the controller, signed in against the local peer.
#include <QDialog>
#include <QPushButton>
#include <QSettings>

#include "desktop/app/controller/capture_wiring.h"
#include "desktop/app/controller/lock_wiring.h"
#include "desktop/app/shell/global_hotkeys.h"
#include "desktop/host/api_client.h"
#include "desktop/app/shell/tray_icon.h"
#include "desktop/auth/login_info.h"
#include "desktop/main/window/main_window.h"
#include "desktop/security/app_lock.h"
#include "desktop/security/app_lock_overlay.h"
#include "desktop/security/pages/security_page.h"
#include "desktop/security/touch_id_backend.h"
#include "desktop/settings/hotkey_settings.h"
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::TestPeer;

// Takes the controller through sign-in, locking, unlocking and sign-out, and checks what the app
// lock does at each point. The fixture stores a passcode or a session first, then the controller
// starts and either resumes into the main window or stops at the login, where a test hands it a
// login result. The lock under test is the controller's own, so a passcode reaches it only through
// the shared store and settings, and has to be written before the main window opens.
const QString kPin = QStringLiteral("246802");

class AppControllerSecurity : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // The override is static and outlives the fixture, so TearDown has to reset it, as it does the
    // Touch ID backend.
    AppLock::setKdfForTesting(PasscodeKdf{1u << 10, 8, 1});
    routeRefresh(tokensJson("access", "refresh"));
  }
  void TearDown() override {
    setTouchIdBackend({});
    AppLock::setKdfForTesting(std::nullopt);
    ControllerTest::TearDown();
  }
  // Writes the passcode through a short-lived lock for account 10001, the same id the sessions and
  // logins here use; another id would leave the controller's lock without it. A failed assertion
  // here returns only from this helper, not from the test.
  void setPasscode(bool touchId = false) {
    QSettings settings;
    AppLock lock(store, QStringLiteral("10001"), &settings, false);
    ASSERT_TRUE(lock.setPasscode(kPin));
    lock.setTouchIdEnabled(touchId);
  }
  // The account's app lock; null outside the main window.
  AppLock* appLock() const { return locks() ? locks()->appLock() : nullptr; }
  // Uses EXPECT because the ASSERT macros need a function returning void. With a session already
  // stored, start() reaches the main window without a login.
  AppController& resume() {
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    AppController& app = makeController();
    start();
    EXPECT_TRUE(waitMain());
    return app;
  }
};

TEST_F(AppControllerSecurity, AResumedSessionOpensLockedAndHoldsBackWhatTheLockCovers) {
  setPasscode();
  resume();
  ASSERT_NE(appLock(), nullptr);
  ASSERT_NE(locks()->lockOverlay(), nullptr);
  EXPECT_TRUE(appLock()->isLocked());
  EXPECT_TRUE(locks()->lockOverlay()->isVisible());
  ASSERT_NE(trayIcon(), nullptr);
  ASSERT_TRUE(trayIcon()->appLocked);
  EXPECT_TRUE(trayIcon()->appLocked());

  int captures = 0;
  ASSERT_NE(capture(), nullptr);
  capture()->hotkeyAction = [&] { ++captures; };
  onHotkey(HotkeyAction::Capture);
  EXPECT_EQ(captures, 0);
  // A modeless window the controller knows of hides while locked and comes back on unlock.
  QWidget settingsWindow;
  settingsWindow.show();
  // The lock is already on at this point, so registering the window hides it at once.
  locks()->hideWhileLocked(&settingsWindow);
  EXPECT_FALSE(settingsWindow.isVisible());

  locks()->lockOverlay()->enterPin(kPin);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !appLock()->isLocked(); }, 8000));
  EXPECT_FALSE(locks()->lockOverlay()->isVisible());
  EXPECT_TRUE(settingsWindow.isVisible());
  EXPECT_FALSE(trayIcon()->appLocked());
  // The same hotkey now counts one capture, which shows that the lock, not a missing hook, held
  // back the earlier press.
  onHotkey(HotkeyAction::Capture);
  EXPECT_EQ(captures, 1);

  // Locking again rejects an open dialog and hides the registered window once more.
  QDialog dialog(mainWindow());
  // show() returns immediately, unlike exec(), so the test can go on to lock while the dialog is
  // open.
  dialog.setWindowModality(Qt::WindowModal);
  dialog.show();
  emit mainWindow()->lockNowRequested();
  EXPECT_TRUE(appLock()->isLocked());
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(settingsWindow.isVisible());
}

TEST_F(AppControllerSecurity, AFreshLoginOpensUnlocked) {
  setPasscode();
  makeController();
  start();
  ASSERT_TRUE(waitLogin());
  onLoggedIn(LoginInfo::fromJson(tokensJson("a", "r", "10001", "Ann")), QString());
  ASSERT_TRUE(waitMain());
  ASSERT_NE(appLock(), nullptr);
  EXPECT_TRUE(appLock()->isEnabled());
  EXPECT_FALSE(appLock()->isLocked());
  EXPECT_FALSE(locks()->lockOverlay()->isVisible());
}

TEST_F(AppControllerSecurity, LockNowAsksNoBiometricsButALockAfterTimeAwayDoes) {
  setPasscode(true);
  int requests = 0;
  // The backend approves within the call itself, so a single request would be enough to unlock.
  setTouchIdBackend({[] { return true; }, [&](const QString&, std::function<void(bool)> done) {
                       ++requests;
                       done(true);
                     }});
  makeController();
  start();
  ASSERT_TRUE(waitLogin());
  onLoggedIn(LoginInfo::fromJson(tokensJson("a", "r", "10001", "Ann")), QString());
  ASSERT_TRUE(waitMain());
  emit mainWindow()->lockNowRequested();
  EXPECT_TRUE(appLock()->isLocked());
  // Gives a request queued by the lock the chance to run before the count is checked.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(requests, 0);
  EXPECT_TRUE(locks()->lockOverlay()->touchIdButtonShown());
  locks()->lockOverlay()->enterPin(kPin);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !appLock()->isLocked(); }, 8000));

  appLock()->noteInactive(1000);
  // Times are passed in, so no real waiting is needed: from 1000 to 3601000 is 3600000 away, long
  // enough to lock.
  appLock()->noteActive(1000 + 3'600'000);
  EXPECT_TRUE(appLock()->isLocked());
  // No passcode is entered this time; the one biometric request does the unlocking.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !appLock()->isLocked(); }, 2000));
  EXPECT_EQ(requests, 1);
  EXPECT_FALSE(locks()->lockOverlay()->isVisible());
}

TEST_F(AppControllerSecurity, AForgottenPasscodeEndsAtTheLoginWithTheLockGone) {
  setPasscode();
  resume();
  ASSERT_TRUE(appLock()->isLocked());
  // Answers the confirmation in place of a user, so the click goes straight through.
  locks()->lockOverlay()->setForgotConfirm([](const QString&) { return true; });
  const auto buttons = locks()->lockOverlay()->findChildren<QPushButton*>(QStringLiteral("linkButton"));
  ASSERT_FALSE(buttons.isEmpty());
  // Picks the button by position, so it depends on the forgotten-passcode link being the last
  // "linkButton" child.
  buttons.last()->click();
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(appLock(), nullptr);
  EXPECT_EQ(mainWindow(), nullptr);
  EXPECT_FALSE(store.read(AppLock::credentialKey(QStringLiteral("10001"))).has_value());
  QSettings settings;
  // A new lock built from the same store and settings must also find no passcode.
  EXPECT_FALSE(AppLock(store, QStringLiteral("10001"), &settings, true).isEnabled());
}

TEST_F(AppControllerSecurity, TheSecurityPageGetsTheLockTheRenewerAndTheDeletionExit) {
  resume();
  auto* page = new SecurityPage(api(), i18n);
  locks()->wireSecurityPage(page);
  EXPECT_EQ(page->appLock(), appLock());
  ASSERT_TRUE(page->sessionRenewer);
  // The renewer outlives the page: the server has already replaced the tokens.
  const auto renewer = page->sessionRenewer;
  delete page;
  // Called through the copy taken before the page was deleted; it must update both the stored
  // session and the client's bearer token.
  renewer(LoginInfo::fromJson(tokensJson("renewed-access", "renewed-refresh", "10001", "Ann")));
  const auto stored = loadSession(store);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->access_token, "renewed-access");
  EXPECT_EQ(api().bearerToken(), "renewed-access");

  auto* second = new SecurityPage(api(), i18n);
  locks()->wireSecurityPage(second);
  emit second->accountDeleted();
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(lastLoginKey, QStringLiteral("security.delete_done"));
}

}  // namespace
}  // namespace pellumo::desktop::test
