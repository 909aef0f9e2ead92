// The Me tab and the settings window as the controller wires them after sign-in: the pages sit in
// the main window, sections 3 and 9 open the settings window, the late pages exist, the storage
// section knows the account, the shortcut settings reach the hotkeys and the lock key, and the
// notification hooks read the stored switches; the wheel scrolls the pages and changes no setting.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaMethod>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "desktop/app/controller/account.h"
#include "desktop/app/controller/favorites_wiring.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/main/window/main_window.h"
#include "desktop/directory/my_devices.h"
#include "desktop/directory/my_profile.h"
#include "desktop/favorites/favorites_page.h"
#include "desktop/security/pages/device_lock_section.h"
#include "desktop/security/pages/security_page.h"
#include "desktop/settings/pages/about_page.h"
#include "desktop/settings/pages/block_list.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/settings/pages/me_side.h"
#include "desktop/settings/pages/oauth_grants_section.h"
#include "desktop/settings/pages/settings_window.h"
#include "desktop/settings/pages/shortcuts_section.h"
#include "desktop/settings/pages/storage_section.h"
#include "desktop/settings/local_preferences.h"
#include "desktop/ui/action_row_list.h"
#include "desktop/ui/notify_preferences.h"
#include "desktop/ui/wheel_guard.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/desktop/app/controller/wheel_turns.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

class MeWiringTest : public ControllerTest {
 protected:
  AppController& signedIn() {
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    peer.route("GET", "/v1/users/me",
               PeerResponse::envelope(0, R"({"id":10001,"nickname":"Ann","username":"ann_lee","phone":"+100"})"));
    AppController& app = makeController();
    start();
    EXPECT_TRUE(waitMain());
    return app;
  }
};

TEST_F(MeWiringTest, SignInPutsTheMePagesAndTheSettingsWindowInPlace) {
  signedIn();
  MainWindow* window = mainWindow();
  ASSERT_NE(window, nullptr);
  MeWiring* me = this->me();
  ASSERT_NE(me, nullptr);
  MeSide* side = me->side();
  MeDetail* detail = me->detail();
  SettingsWindow* settings = me->settingsWindow();
  ASSERT_TRUE(side && detail && settings);
  EXPECT_EQ(window->sideStack()->indexOf(side), 2);
  EXPECT_EQ(window->mainStack()->indexOf(detail), 2);

  // The five widgets moved into the settings window's tabs.
  EXPECT_TRUE(settings->isAncestorOf(detail->storageSection()));
  EXPECT_TRUE(settings->isAncestorOf(detail->shortcutsSection()));
  EXPECT_TRUE(settings->isAncestorOf(detail->aboutPage()));
  EXPECT_TRUE(settings->isAncestorOf(detail->generalPane()));
  EXPECT_TRUE(settings->isAncestorOf(detail->notifyPane()));

  // The late pages of the account's services.
  EXPECT_NE(detail->securityPage(), nullptr);
  EXPECT_NE(detail->walletPage(), nullptr);
  EXPECT_NE(detail->vipPage(), nullptr);
  EXPECT_TRUE(detail->aboutPage()->checkButton->isHidden());  // no updater in tests
  EXPECT_FALSE(detail->storageSection()->locations().dataDir.isEmpty());
  EXPECT_FALSE(detail->storageSection()->keepHistoryRow()->isHidden());

  // Sections 3 and 9 open the settings window, then the column goes back to the profile.
  side->selectSection(9);
  EXPECT_TRUE(settings->isVisible());
  EXPECT_EQ(settings->currentTab(), 4);
  ASSERT_TRUE(TestPeer::waitFor([&] { return side->menu()->currentRow() == side->rowOfSection(0); }));
  side->selectSection(3);
  EXPECT_EQ(settings->currentTab(), 1);
  side->selectSection(2);
  EXPECT_EQ(detail->currentSection(), 2);

  ASSERT_TRUE(window->settingsOpener);
  window->settingsOpener(2);
  EXPECT_EQ(settings->currentTab(), 2);

  logout(QString());
  EXPECT_TRUE(waitLogin());
  EXPECT_EQ(this->me(), nullptr);
}

// Whether anything receives a signal (the check QObject keeps for its own subclasses).
struct SignalProbe : QObject {
  template <typename Func>
  static bool connected(const QObject* object, Func signal) {
    return (object->*(&SignalProbe::isSignalConnected))(QMetaMethod::fromSignal(signal));
  }
};

// The pages and the settings window are made when the Me tab first shows, not at sign-in, and are
// then wired as they were when made at sign-in, holding what came before them.
TEST_F(MeWiringTest, TheMePagesAreMadeWhenFirstShownWiredAndHoldingWhatCameBefore) {
  signedIn();
  MainWindow* window = mainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(me()->isBuilt());
  EXPECT_EQ(window->findChild<MeDetail*>(), nullptr);
  EXPECT_EQ(window->findChild<SettingsWindow*>(), nullptr);
  ASSERT_TRUE(TestPeer::waitFor([&] { return myProfile()->profile().username == QLatin1String("ann_lee"); }));
  // A hotkey registration that failed before the pages existed.
  me()->setHotkeysRegistered(false, false);
  ASSERT_FALSE(me()->isBuilt());

  window->showMePages();
  ASSERT_TRUE(me()->isBuilt());
  MeSide* side = me()->builtSide();
  MeDetail* detail = me()->builtDetail();
  ASSERT_TRUE(side && detail);
  EXPECT_EQ(window->sideStack()->currentWidget(), side);
  EXPECT_EQ(window->mainStack()->currentWidget(), detail);
  EXPECT_EQ(detail->nicknameEdit()->text(), QStringLiteral("Ann"));
  EXPECT_TRUE(detail->usernameLabel()->text().contains(QStringLiteral("ann_lee")));

  // The other features' hooks into the pages.
  EXPECT_TRUE(SignalProbe::connected(detail, &MeDetail::avatarChangeRequested));
  EXPECT_TRUE(SignalProbe::connected(detail, &MeDetail::avatarVideoChangeRequested));
  EXPECT_TRUE(SignalProbe::connected(detail, &MeDetail::avatarVideoRemoveRequested));
  EXPECT_TRUE(SignalProbe::connected(detail, &MeDetail::relaunchRequested));
  EXPECT_TRUE(SignalProbe::connected(detail->aboutPage(), &AboutPage::announcementsRequested));
  EXPECT_TRUE(SignalProbe::connected(side, &MeSide::momentsRequested));
  EXPECT_TRUE(SignalProbe::connected(detail->shortcutsSection(), &ShortcutsSection::lockShortcutChanged));
  EXPECT_NE(detail->findChild<OAuthGrantsSection*>(), nullptr);
  EXPECT_NE(detail->findChild<BlockList*>(), nullptr);
  EXPECT_NE(detail->securityPage(), nullptr);
  EXPECT_NE(detail->walletPage(), nullptr);
  FavoritesPage* favorites = this->favorites()->favoritesPage();
  ASSERT_NE(favorites, nullptr);
  detail->showSection(7);
  EXPECT_TRUE(detail->isAncestorOf(favorites));
  EXPECT_FALSE(detail->storageSection()->locations().dataDir.isEmpty());

  // The registration reported before: every assigned hotkey says it is in use.
  ShortcutsSection* shortcuts = detail->shortcutsSection();
  ASSERT_TRUE(shortcuts->enableSwitch()->isChecked());
  EXPECT_TRUE(shortcuts->rowTexts().join(u'\n').contains(i18n.tr(QStringLiteral("shortcuts.in_use"))))
      << shortcuts->rowTexts().join(u'|').toStdString();

  // Made once: the settings window opens the same pages' tabs.
  window->settingsOpener(2);
  SettingsWindow* settings = me()->settingsWindow();
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->isVisible());
  EXPECT_EQ(settings->currentTab(), 2);
  EXPECT_TRUE(settings->isAncestorOf(shortcuts));
  EXPECT_EQ(me()->builtDetail(), detail);
  EXPECT_EQ(window->findChildren<MeDetail*>().size(), 1);
}

// Opened first through the settings window, the pages are made with it and the Me tab shows them.
TEST_F(MeWiringTest, TheSettingsWindowOpenedFirstMakesThePagesWithIt) {
  signedIn();
  MainWindow* window = mainWindow();
  ASSERT_FALSE(me()->isBuilt());
  ASSERT_TRUE(window->settingsOpener);
  window->settingsOpener(1);
  ASSERT_TRUE(me()->isBuilt());
  SettingsWindow* settings = me()->settingsWindow();
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->isVisible());
  EXPECT_EQ(settings->currentTab(), 1);
  EXPECT_TRUE(settings->isAncestorOf(me()->builtDetail()->generalPane()));
  window->showMePages();
  EXPECT_EQ(window->mainStack()->currentWidget(), me()->builtDetail());
  EXPECT_EQ(window->sideStack()->indexOf(me()->builtSide()), 2);
}

TEST_F(MeWiringTest, ShortcutAndNotificationSettingsReachTheController) {
  signedIn();
  ShortcutsSection* shortcuts = me()->detail()->shortcutsSection();
  // A lock key cleared in the settings turns the window's lock-now shortcut off; nothing breaks.
  shortcuts->applyLockKey(QKeySequence());
  EXPECT_TRUE(lockShortcut().isEmpty());
  shortcuts->onEnableToggled(false);
  EXPECT_FALSE(hotkeysEnabled());

  ASSERT_TRUE(notificationsEnabledHook());
  ASSERT_TRUE(notificationDetailModeHook());
  setNotificationsEnabled(false);
  setNotificationDetailMode(2);
  EXPECT_FALSE(notificationsEnabledHook()());
  EXPECT_EQ(notificationDetailModeHook()(), 2);
}

TEST_F(MeWiringTest, TheWheelOverASettingLeavesItAndSendsNothing) {
  signedIn();
  MainWindow* window = mainWindow();
  MeDetail* detail = me()->detail();
  SettingsWindow* settings = me()->settingsWindow();
  window->showMePages();
  struct Page {
    const char* name;
    std::function<QWidget*()> show;
  };
  const Page pages[] = {
      {"profile", [detail] { detail->showSection(0); return detail->pages()->currentWidget(); }},
      {"friend permissions", [detail] { detail->showSection(1); return detail->pages()->currentWidget(); }},
      {"security and app lock", [detail] { detail->showSection(6); return detail->pages()->currentWidget(); }},
      {"settings: account and storage", [settings] { settings->openTab(0); return settings->pageStack()->currentWidget(); }},
      {"settings: general", [settings] { settings->openTab(1); return settings->pageStack()->currentWidget(); }},
      {"settings: shortcuts", [settings] { settings->openTab(2); return settings->pageStack()->currentWidget(); }},
      {"settings: notifications", [settings] { settings->openTab(3); return settings->pageStack()->currentWidget(); }},
  };
  int turned = 0;
  for (const Page& page : pages) {
    QWidget* shown = page.show();
    ASSERT_NE(shown, nullptr) << page.name;
    QCoreApplication::processEvents();
    peer.clearRequests();
    for (QWidget* control : shown->findChildren<QWidget*>()) {
      if (!wheelChangesValueOf(control)) continue;
      const QString before = controlValueOf(control);
      turnWheelBackAndForthOver(control);
      EXPECT_EQ(controlValueOf(control), before)
          << page.name << ": " << control->metaObject()->className() << " " << control->objectName().toStdString();
      ++turned;
    }
    QTest::qWait(100);
    EXPECT_TRUE(writeRequestsTo(peer).isEmpty()) << page.name << ": " << writeRequestsTo(peer).join(", ").toStdString();
  }
  // The drop-downs of the permissions, the auto-lock delay, the theme, font size, languages, list
  // mode, notification details and the send key at least.
  EXPECT_GE(turned, 12);
}

// 10,000 signed-in devices: the page shows at once as one view of the rows in view, with no widget
// per device, and the last device is signed out with its row's two clicks.
TEST_F(MeWiringTest, TenThousandDevicesShowAsTheRowsInViewAndTheLastOneSignsOut) {
  constexpr int kDevices = 10000;
  QByteArray list = R"({"devices":[{"device_id":"d0","platform":4,"model":"Desk","current":true,"last_active_ms":0})";
  for (int i = 1; i < kDevices; ++i) {
    list += QStringLiteral(R"(,{"device_id":"d%1","platform":2,"model":"Phone %1","last_active_ms":%2})")
                .arg(i)
                .arg(1'700'000'000'000 - qint64(i) * 60000)
                .toUtf8();
  }
  peer.route("GET", "/v1/users/me/devices", PeerResponse::envelope(0, list + "]}"));
  signedIn();
  MainWindow* window = mainWindow();
  MeDetail* detail = me()->detail();
  QWidget* page = detail->pages()->widget(2);
  const qsizetype widgets = page->findChildren<QWidget*>().size();
  window->showMePages();
  me()->side()->selectSection(2);
  ActionRowList* rows = detail->deviceList();
  ASSERT_TRUE(TestPeer::waitFor([&] { return rows->model()->rowCount() == kDevices && rows->isVisible(); }, 15000));
  QTest::qWait(100);
  // No widget for a device, and only the rows in view were painted.
  EXPECT_EQ(page->findChildren<QWidget*>().size(), widgets);
  EXPECT_EQ(rows->firstRowShown(), 0);
  EXPECT_LE(rows->lastRowShown(), rows->height() / rows->rowHeight() + 1);
  EXPECT_LE(rows->height(), page->height());

  peer.route("DELETE", "/v1/users/me/devices/d9999", PeerResponse::envelope(0));
  ASSERT_TRUE(rows->clickAction(kDevices - 1));
  EXPECT_EQ(detail->removeButtonText(QStringLiteral("d9999")), i18n.tr(QStringLiteral("common.ok")));
  ASSERT_TRUE(rows->clickAction(kDevices - 1));
  ASSERT_TRUE(TestPeer::waitFor([&] { return rows->model()->rowCount() == kDevices - 1; }, 8000));
  EXPECT_EQ(peer.requestsTo("/v1/users/me/devices/d9999").size(), 1);
  EXPECT_EQ(page->findChildren<QWidget*>().size(), widgets);
}

// The service may leave "current" out: this installation's own device id still marks its row as this
// device, on the devices page and among the trusted devices, and neither offers to sign it out.
TEST_F(MeWiringTest, ThisInstallationsDeviceIsMarkedAsThisDeviceWithoutTheServicesMark) {
  peer.route("GET", "/v1/users/me/devices",
             PeerResponse::envelope(0, R"({"devices":[{"device_id":"device-1","platform":4,"model":"Test Machine","last_active_ms":0},)"
                                       R"({"device_id":"p2","platform":2,"model":"Phone","last_active_ms":0}]})"));
  peer.route("GET", "/v1/users/me/device-lock",
             PeerResponse::envelope(0, R"({"enabled":true,"devices":[{"device_id":"device-1","platform":4,"model":"Test Machine"},)"
                                       R"({"device_id":"p2","platform":2,"model":"Phone"}]})"));
  signedIn();
  MeDetail* detail = me()->detail();
  mainWindow()->showMePages();
  me()->side()->selectSection(2);
  ASSERT_TRUE(TestPeer::waitFor([&] { return detail->deviceNames().size() == 2; }, 8000));
  const QString thisDevice = i18n.tr(QStringLiteral("me.this_device"));
  EXPECT_TRUE(detail->deviceNames().at(0).endsWith(thisDevice)) << detail->deviceNames().at(0).toStdString();
  EXPECT_FALSE(detail->deviceNames().at(0).startsWith(QStringLiteral("Windows"))) << detail->deviceNames().at(0).toStdString();
  EXPECT_FALSE(detail->deviceNames().at(1).endsWith(thisDevice));
  EXPECT_TRUE(detail->removeButtonText(QStringLiteral("device-1")).isEmpty());
  EXPECT_FALSE(detail->isRemoveEnabled(QStringLiteral("device-1")));
  EXPECT_EQ(detail->removeButtonText(QStringLiteral("p2")), i18n.tr(QStringLiteral("me.remove_device")));
  int answer = -2;
  account()->myDevices()->remove(QStringLiteral("device-1"), [&answer](int code) { answer = code; });
  EXPECT_EQ(answer, 0);
  QTest::qWait(100);
  EXPECT_TRUE(peer.requestsTo("/v1/users/me/devices/device-1").isEmpty());

  DeviceLockSection* lock = detail->securityPage()->deviceLockSection();
  ASSERT_NE(lock, nullptr);
  lock->reload();
  ASSERT_TRUE(TestPeer::waitFor([&] { return lock->rowTexts().size() == 2; }, 8000));
  EXPECT_TRUE(lock->rowTexts().at(0).endsWith(thisDevice)) << lock->rowTexts().at(0).toStdString();
  EXPECT_TRUE(lock->removeButtonText(QStringLiteral("device-1")).isEmpty());
  EXPECT_FALSE(lock->removeButtonText(QStringLiteral("p2")).isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop::test
