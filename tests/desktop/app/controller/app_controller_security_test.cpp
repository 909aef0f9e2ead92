// The app lock and the security page through the controller, signed in against the local peer.
#include <QDialog>
#include <QPushButton>
#include <QSettings>

#include "desktop/app/controller/capture_wiring.h"
#include "desktop/app/shell/global_hotkeys.h"
#include "desktop/host/api_client.h"
#include "desktop/app/shell/tray_icon.h"
#include "desktop/auth/login_info.h"
#include "desktop/security/app_lock.h"
#include "desktop/security/app_lock_overlay.h"
#include "desktop/security/pages/security_page.h"
#include "desktop/security/touch_id_backend.h"
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::TestPeer;

const QString kPin = QStringLiteral("246802");

class AppControllerSecurity : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    AppLock::setKdfForTesting(PasscodeKdf{1u << 10, 8, 1});
    routeRefresh(tokensJson("access", "refresh"));
  }
  void TearDown() override {
    setTouchIdBackend({});
    AppLock::setKdfForTesting(std::nullopt);
    ControllerTest::TearDown();
  }
  void setPasscode(bool touchId = false) {
    QSettings settings;
    AppLock lock(store, QStringLiteral("10001"), &settings, false);
    ASSERT_TRUE(lock.setPasscode(kPin));
    lock.setTouchIdEnabled(touchId);
  }
  AppController& resume() {
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    AppController& app = makeController();
    app.start();
    EXPECT_TRUE(waitMain());
    return app;
  }
};

TEST_F(AppControllerSecurity, AResumedSessionOpensLockedAndHoldsBackWhatTheLockCovers) {
  setPasscode();
  AppController& app = resume();
  ASSERT_NE(app.appLock(), nullptr);
  ASSERT_NE(app.lockOverlay(), nullptr);
  EXPECT_TRUE(app.appLock()->isLocked());
  EXPECT_TRUE(app.lockOverlay()->isVisible());
  ASSERT_NE(app.trayIcon(), nullptr);
  ASSERT_TRUE(app.trayIcon()->appLocked);
  EXPECT_TRUE(app.trayIcon()->appLocked());

  int captures = 0;
  ASSERT_NE(app.capture(), nullptr);
  app.capture()->hotkeyAction = [&] { ++captures; };
  app.onHotkey(HotkeyAction::Capture);
  EXPECT_EQ(captures, 0);
  // A modeless window the controller knows of hides while locked and comes back on unlock.
  QWidget settingsWindow;
  settingsWindow.show();
  app.hideWhileLocked(&settingsWindow);
  EXPECT_FALSE(settingsWindow.isVisible());

  app.lockOverlay()->enterPin(kPin);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !app.appLock()->isLocked(); }, 8000));
  EXPECT_FALSE(app.lockOverlay()->isVisible());
  EXPECT_TRUE(settingsWindow.isVisible());
  EXPECT_FALSE(app.trayIcon()->appLocked());
  app.onHotkey(HotkeyAction::Capture);
  EXPECT_EQ(captures, 1);

  // Locking again rejects an open dialog and hides the registered window once more.
  QDialog dialog(app.mainWindow());
  dialog.setWindowModality(Qt::WindowModal);
  dialog.show();
  emit app.mainWindow()->lockNowRequested();
  EXPECT_TRUE(app.appLock()->isLocked());
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(settingsWindow.isVisible());
}

TEST_F(AppControllerSecurity, AFreshLoginOpensUnlocked) {
  setPasscode();
  AppController& app = makeController();
  app.start();
  ASSERT_TRUE(waitLogin());
  app.onLoggedIn(LoginInfo::fromJson(tokensJson("a", "r", "10001", "Ann")), QString());
  ASSERT_TRUE(waitMain());
  ASSERT_NE(app.appLock(), nullptr);
  EXPECT_TRUE(app.appLock()->isEnabled());
  EXPECT_FALSE(app.appLock()->isLocked());
  EXPECT_FALSE(app.lockOverlay()->isVisible());
}

TEST_F(AppControllerSecurity, LockNowAsksNoBiometricsButALockAfterTimeAwayDoes) {
  setPasscode(true);
  int requests = 0;
  setTouchIdBackend({[] { return true; }, [&](const QString&, std::function<void(bool)> done) {
                       ++requests;
                       done(true);
                     }});
  AppController& app = makeController();
  app.start();
  ASSERT_TRUE(waitLogin());
  app.onLoggedIn(LoginInfo::fromJson(tokensJson("a", "r", "10001", "Ann")), QString());
  ASSERT_TRUE(waitMain());
  emit app.mainWindow()->lockNowRequested();
  EXPECT_TRUE(app.appLock()->isLocked());
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(requests, 0);
  EXPECT_TRUE(app.lockOverlay()->touchIdButtonShown());
  app.lockOverlay()->enterPin(kPin);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !app.appLock()->isLocked(); }, 8000));

  app.appLock()->noteInactive(1000);
  app.appLock()->noteActive(1000 + 3'600'000);
  EXPECT_TRUE(app.appLock()->isLocked());
  ASSERT_TRUE(TestPeer::waitFor([&] { return !app.appLock()->isLocked(); }, 2000));
  EXPECT_EQ(requests, 1);
  EXPECT_FALSE(app.lockOverlay()->isVisible());
}

TEST_F(AppControllerSecurity, AForgottenPasscodeEndsAtTheLoginWithTheLockGone) {
  setPasscode();
  AppController& app = resume();
  ASSERT_TRUE(app.appLock()->isLocked());
  app.lockOverlay()->setForgotConfirm([](const QString&) { return true; });
  const auto buttons = app.lockOverlay()->findChildren<QPushButton*>(QStringLiteral("linkButton"));
  ASSERT_FALSE(buttons.isEmpty());
  buttons.last()->click();
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(app.appLock(), nullptr);
  EXPECT_EQ(app.mainWindow(), nullptr);
  EXPECT_FALSE(store.read(AppLock::credentialKey(QStringLiteral("10001"))).has_value());
  QSettings settings;
  EXPECT_FALSE(AppLock(store, QStringLiteral("10001"), &settings, true).isEnabled());
}

TEST_F(AppControllerSecurity, TheSecurityPageGetsTheLockTheRenewerAndTheDeletionExit) {
  AppController& app = resume();
  auto* page = new SecurityPage(app.api(), i18n);
  app.wireSecurityPage(page);
  EXPECT_EQ(page->appLock(), app.appLock());
  ASSERT_TRUE(page->sessionRenewer);
  // The renewer outlives the page: the server has already replaced the tokens.
  const auto renewer = page->sessionRenewer;
  delete page;
  renewer(LoginInfo::fromJson(tokensJson("renewed-access", "renewed-refresh", "10001", "Ann")));
  const auto stored = loadSession(store);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->access_token, "renewed-access");
  EXPECT_EQ(app.api().bearerToken(), "renewed-access");

  auto* second = new SecurityPage(app.api(), i18n);
  app.wireSecurityPage(second);
  emit second->accountDeleted();
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(lastLoginKey, QStringLiteral("security.delete_done"));
}

}  // namespace
}  // namespace pellumo::desktop::test
