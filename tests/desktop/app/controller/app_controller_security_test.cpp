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
#include "desktop/security/app_lock.h"
#include "desktop/security/app_lock_overlay.h"
#include "desktop/security/pages/security_page.h"
#include "desktop/security/touch_id_backend.h"
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::TestPeer;

const QString kPin = QStringLiteral("246802");

// The account's app lock; null outside the main window.
AppLock* appLock(const AppController& app) { return app.locks() ? app.locks()->appLock() : nullptr; }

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
  ASSERT_NE(appLock(app), nullptr);
  ASSERT_NE(app.locks()->lockOverlay(), nullptr);
  EXPECT_TRUE(appLock(app)->isLocked());
  EXPECT_TRUE(app.locks()->lockOverlay()->isVisible());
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
  app.locks()->hideWhileLocked(&settingsWindow);
  EXPECT_FALSE(settingsWindow.isVisible());

  app.locks()->lockOverlay()->enterPin(kPin);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !appLock(app)->isLocked(); }, 8000));
  EXPECT_FALSE(app.locks()->lockOverlay()->isVisible());
  EXPECT_TRUE(settingsWindow.isVisible());
  EXPECT_FALSE(app.trayIcon()->appLocked());
  app.onHotkey(HotkeyAction::Capture);
  EXPECT_EQ(captures, 1);

  // Locking again rejects an open dialog and hides the registered window once more.
  QDialog dialog(app.mainWindow());
  dialog.setWindowModality(Qt::WindowModal);
  dialog.show();
  emit app.mainWindow()->lockNowRequested();
  EXPECT_TRUE(appLock(app)->isLocked());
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
  ASSERT_NE(appLock(app), nullptr);
  EXPECT_TRUE(appLock(app)->isEnabled());
  EXPECT_FALSE(appLock(app)->isLocked());
  EXPECT_FALSE(app.locks()->lockOverlay()->isVisible());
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
  EXPECT_TRUE(appLock(app)->isLocked());
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(requests, 0);
  EXPECT_TRUE(app.locks()->lockOverlay()->touchIdButtonShown());
  app.locks()->lockOverlay()->enterPin(kPin);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !appLock(app)->isLocked(); }, 8000));

  appLock(app)->noteInactive(1000);
  appLock(app)->noteActive(1000 + 3'600'000);
  EXPECT_TRUE(appLock(app)->isLocked());
  ASSERT_TRUE(TestPeer::waitFor([&] { return !appLock(app)->isLocked(); }, 2000));
  EXPECT_EQ(requests, 1);
  EXPECT_FALSE(app.locks()->lockOverlay()->isVisible());
}

TEST_F(AppControllerSecurity, AForgottenPasscodeEndsAtTheLoginWithTheLockGone) {
  setPasscode();
  AppController& app = resume();
  ASSERT_TRUE(appLock(app)->isLocked());
  app.locks()->lockOverlay()->setForgotConfirm([](const QString&) { return true; });
  const auto buttons = app.locks()->lockOverlay()->findChildren<QPushButton*>(QStringLiteral("linkButton"));
  ASSERT_FALSE(buttons.isEmpty());
  buttons.last()->click();
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(appLock(app), nullptr);
  EXPECT_EQ(app.mainWindow(), nullptr);
  EXPECT_FALSE(store.read(AppLock::credentialKey(QStringLiteral("10001"))).has_value());
  QSettings settings;
  EXPECT_FALSE(AppLock(store, QStringLiteral("10001"), &settings, true).isEnabled());
}

TEST_F(AppControllerSecurity, TheSecurityPageGetsTheLockTheRenewerAndTheDeletionExit) {
  AppController& app = resume();
  auto* page = new SecurityPage(app.api(), i18n);
  app.locks()->wireSecurityPage(page);
  EXPECT_EQ(page->appLock(), appLock(app));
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
  app.locks()->wireSecurityPage(second);
  emit second->accountDeleted();
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(lastLoginKey, QStringLiteral("security.delete_done"));
}

}  // namespace
}  // namespace pellumo::desktop::test
