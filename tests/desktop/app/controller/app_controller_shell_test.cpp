// The shell around the signed-in window as the controller wires it: pushes reaching the account
// services, the tray icon and its decision about closing, message notifications and the hotkeys.
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/capture_wiring.h"
#include "desktop/app/controller/shell_wiring.h"
#include "desktop/capture/screen_capture.h"
#include "desktop/main/window/main_window.h"
#include "desktop/settings/hotkey_settings.h"
#include "desktop/ui/connection_notice_bar.h"
#include "desktop/app/shell/global_hotkeys.h"
#include "desktop/app/shell/hotkey_actions.h"
#include "desktop/remote/remote_banner_bar.h"
#include "desktop/app/shell/tray_icon.h"
#include "desktop/host/engine_host.h"
#include "desktop/ui/notify_sound.h"
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::TestPeer;

class AppControllerShell : public ControllerTest {
 protected:
  // Signs "Ann" in from a stored session and waits until the engine has authenticated.
  AppController& signedIn(AppControllerOptions o) {
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    const size_t authsBefore = authTokens().size();
    AppController& app = makeController(std::move(o));
    app.start();
    EXPECT_TRUE(waitMain());
    EXPECT_TRUE(TestPeer::waitFor([&] { return authTokens().size() > authsBefore; }, 8000));
    return app;
  }

  int updateChecks() const {
    int count = 0;
    for (const auto& request : peer.requests())
      if (request.path == "/v1/app/latest") ++count;
    return count;
  }
};

ConversationItem row(const QString& id, quint64 unread, bool archived = false) {
  ConversationItem item;
  item.id = id;
  item.title = QStringLiteral("Chat ") + id;
  item.preview = QStringLiteral("hello");
  item.unread = unread;
  item.archived = archived;
  return item;
}

TEST_F(AppControllerShell, SecurityPushReloadsTheProfile) {
  signedIn(options());
  ASSERT_NE(pushDispatcher(), nullptr);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/users/me").isEmpty(); }, 8000));
  const auto before = peer.requestsTo("/v1/users/me").size();

  ASSERT_TRUE(frames.notify("security_changed", ""));
  EXPECT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/users/me").size() > before; }, 8000));
}

TEST_F(AppControllerShell, AppVersionPushChecksForUpdatesOnlyWhileUpdatesAreOn) {
  for (const bool updatesOn : {false, true}) {
    SCOPED_TRACE(updatesOn);
    AppControllerOptions o = options();
    o.enableUpdater = updatesOn;
    AppController& app = signedIn(o);
    EXPECT_EQ(app.shell().updatePrompt() != nullptr, updatesOn);
    // The updater's own first check waits five seconds; this one comes from the push.
    const int before = updateChecks();
    EXPECT_EQ(before, 0);
    ASSERT_TRUE(frames.notify("app_version", "{}"));
    if (updatesOn) {
      EXPECT_TRUE(TestPeer::waitFor([&] { return updateChecks() > before; }, 8000));
    } else {
      TestPeer::waitFor([] { return false; }, 300);
      EXPECT_EQ(updateChecks(), 0);
    }
    app.logout(QString());
    ASSERT_TRUE(waitLogin());
    controller.reset();
    mainEntries = 0;
    loginEntries = 0;
  }
}

TEST_F(AppControllerShell, TrayIconLivesWithTheMainWindowAndDecidesWhetherClosingHides) {
  AppController& app = signedIn(options());
  TrayIcon* tray = app.shell().trayIcon();
  ASSERT_NE(tray, nullptr);
  ASSERT_TRUE(app.trayIconVisible);
  // Closing hides the window exactly when the tray icon shows (never on a desktop without a tray).
  EXPECT_EQ(app.trayIconVisible(), tray->systemTrayIcon()->isVisible());
  EXPECT_EQ(mainWindow()->hideOnClose(), tray->systemTrayIcon()->isVisible());

  // The tray's "show" brings the hidden window back.
  mainWindow()->hide();
  emit tray->showRequested();
  EXPECT_TRUE(mainWindow()->isVisible());

  app.logout(QString());
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(app.shell().trayIcon(), nullptr);
  EXPECT_FALSE(app.trayIconVisible());
}

TEST_F(AppControllerShell, TrayQuitClearsHideOnCloseAndQuits) {
  AppController& app = signedIn(options());
  ASSERT_NE(app.shell().trayIcon(), nullptr);
  mainWindow()->setHideOnClose(true);
  QTimer::singleShot(0, app.shell().trayIcon(), [&app] { emit app.shell().trayIcon()->quitRequested(); });
  QTimer guard;  // never hang the test
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  guard.start(5000);
  EXPECT_EQ(QApplication::exec(), 0);
  ASSERT_NE(mainWindow(), nullptr);
  EXPECT_FALSE(mainWindow()->hideOnClose());
}

TEST_F(AppControllerShell, ConversationUpdatesAnnounceGrownUnreadThroughTheTray) {
  AppController& app = signedIn(options());
  TrayIcon* tray = app.shell().trayIcon();
  ASSERT_NE(tray, nullptr);
  int detailMode = 0;
  app.notificationDetailMode = [&detailMode] { return detailMode; };

  // The first update only records.
  app.shell().onConversationsUpdated({row("c1", 1), row("c2", 0), row("c3", 0, true)});
  EXPECT_TRUE(tray->lastConvId().isEmpty());
  EXPECT_EQ(tray->unreadCount(), 1);

  // Archived rows stay silent.
  app.shell().onConversationsUpdated({row("c1", 1), row("c2", 0), row("c3", 4, true)});
  EXPECT_TRUE(tray->lastConvId().isEmpty());

  app.shell().onConversationsUpdated({row("c1", 1), row("c2", 2), row("c3", 4, true)});
  EXPECT_EQ(tray->lastConvId(), "c2");
  EXPECT_EQ(tray->lastTitle(), "Chat c2");
  EXPECT_EQ(tray->unreadCount(), 3);
  // The message sound follows the balloon (the sound effect exists once it has played).
  ASSERT_NE(app.shell().notifySound(), nullptr);
  EXPECT_NE(app.shell().notifySound()->effect(), nullptr);

  // Switched off: nothing new is announced.
  app.notificationsEnabled = [] { return false; };
  app.shell().onConversationsUpdated({row("c1", 5), row("c2", 2)});
  EXPECT_EQ(tray->lastConvId(), "c2");

  // A new account starts from scratch: its first update primes again.
  app.notificationsEnabled = {};
  app.logout(QString());
  ASSERT_TRUE(waitLogin());
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a2", "r2")));
  app.start();
  ASSERT_TRUE(waitMain(2));
  ASSERT_NE(app.shell().trayIcon(), nullptr);
  app.shell().onConversationsUpdated({row("c1", 9)});
  EXPECT_TRUE(app.shell().trayIcon()->lastConvId().isEmpty());
}

TEST_F(AppControllerShell, ToggleHotkeyHidesAndShowsTheWindowAndCaptureIsAHook) {
  AppController& app = signedIn(options());
  ASSERT_NE(app.shell().globalHotkeys(), nullptr);
  MainWindow* window = mainWindow();
  ASSERT_NE(window, nullptr);

  window->hide();
  app.shell().onHotkey(HotkeyAction::ToggleWindow);
  EXPECT_TRUE(window->isVisible());

  window->activateWindow();
  QApplication::setActiveWindow(window);
  const bool hides = toggleHidesWindow(*window);
  app.shell().onHotkey(HotkeyAction::ToggleWindow);
  EXPECT_EQ(window->isVisible(), !hides);

  // The capture hotkey runs the controller's own capture (with no conversation shown: an overlay
  // whose picture goes to the clipboard); a replaced action runs instead.
  app.shell().onHotkey(HotkeyAction::Capture);
  for (QWidget* shown : QApplication::topLevelWidgets()) {
    if (auto* overlay = qobject_cast<ScreenCapture*>(shown)) overlay->cancel();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  int captures = 0;
  ASSERT_NE(capture(), nullptr);
  capture()->hotkeyAction = [&captures] { ++captures; };
  app.shell().onHotkey(HotkeyAction::Capture);
  EXPECT_EQ(captures, 1);

  app.logout(QString());
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(app.shell().globalHotkeys(), nullptr);
}

TEST_F(AppControllerShell, WindowCarriesTheConnectionAndBannerBars) {
  AppController& app = signedIn(options());
  ConnectionNoticeBar* bar = app.connectionNoticeBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(app.remoteBannerBar(), nullptr);
  EXPECT_EQ(bar->window(), mainWindow());
  EXPECT_EQ(app.remoteBannerBar()->window(), mainWindow());

  emit engineHost()->connectionStateChanged(5);
  EXPECT_EQ(bar->noticeKey(), ConnectionNoticeBar::noticeKeyFor(5));
  EXPECT_FALSE(bar->noticeKey().isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop::test
