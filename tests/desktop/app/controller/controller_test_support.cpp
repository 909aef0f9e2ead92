/*
 * Builds, drives and tears down the one controller a test works with, and looks up its parts on
 * demand. Each accessor goes through the current controller, and through its account where needed,
 * so it follows a controller that was replaced, while a pointer a test kept does not. Two
 * counters, raised by the controller's signals, tell the waiting helpers that the main window or
 * the login was entered. A controller must be made before any step that drives it; most pointer
 * accessors answer null without one.
 */
#include "tests/desktop/app/controller/controller_test_support.h"

#include <utility>

#include "core/engine/chat_engine.h"
#include "core/engine/connection_state.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/controller/shell_wiring.h"
#include "desktop/host/engine_host.h"

namespace pellumo::desktop::test {

// Settings outlive a single test in the platform's storage, so they are cleared here as well as in
// TearDown, in case an earlier run ended before its own clean-up.
ControllerTest::ControllerTest() : frames(&peer) {
  qtApp();
  QSettings().clear();
}

// Defaulted here and not in the header, because destroying the unique_ptr needs the complete
// AppController, which the header only declares.
ControllerTest::~ControllerTest() = default;

// The controller goes first, so that any setting written while it is destroyed is cleared too.
void ControllerTest::TearDown() {
  controller.reset();
  QSettings().clear();
}

AppController& ControllerTest::makeController(AppControllerOptions o) {
  // The new controller is built before the assignment destroys the previous one, so the two
  // briefly overlap. A test that imitates a restart calls resetController() first.
  controller = std::make_unique<AppController>(std::move(o), store, i18n);
  // Connected before start() can run, so no entry is missed. The counts carry on across
  // controllers: after a second one enters the main window, a test waits for 2, not 1.
  QObject::connect(controller.get(), &AppController::enteredMain, [this] { ++mainEntries; });
  QObject::connect(controller.get(), &AppController::enteredLogin, [this](const QString& key) {
    ++loginEntries;
    lastLoginKey = key;
  });
  return *controller;
}

void ControllerTest::resetController() { controller.reset(); }

AppController& ControllerTest::startOnline() {
  // Taken before the start, so that an entry made by an earlier controller does not satisfy the
  // wait: with mainEntries at 1, it waits for 2.
  const int entries = mainEntries + 1;
  AppController& app = makeController();
  app.start();
  // A fatal assertion cannot be used in a function that returns a value, so a timeout is recorded
  // as a failure and the test still goes on with the controller.
  EXPECT_TRUE(waitMain(entries));
  EXPECT_TRUE(testing::TestPeer::waitFor(
      [&] {
        // Looked up afresh on each check, and the null tests come first because the host or its
        // engine may not exist yet.
        return engineHost() && engineHost()->engine() &&
               engineHost()->engine()->connectionState() == ConnectionState::online;
      },
      8000));
  return app;
}

// This and the forwarding steps below dereference the controller unchecked, so makeController()
// has to come first.
void ControllerTest::start() { controller->start(); }
void ControllerTest::logout(const QString& reasonKey) { controller->logout(reasonKey); }
void ControllerTest::switchAccount(const QString& userId) { controller->switchAccount(userId); }
void ControllerTest::onLoggedIn(const LoginInfo& info, const QString& currentPassword) {
  controller->onLoggedIn(info, currentPassword);
}
void ControllerTest::onHotkey(HotkeyAction action) { controller->shell().onHotkey(action); }
void ControllerTest::openLink(const QUrl& url) { controller->openLink(url); }
void ControllerTest::setThemeController(ThemeController* theme) { controller->setThemeController(theme); }
void ControllerTest::setRemoteConfig(RemoteConfig* config) { controller->setRemoteConfig(config); }
// The hook is stored in the current controller, so it has to be set again after another one is
// made.
void ControllerTest::setTrayIconVisible(std::function<bool()> visible) {
  controller->trayIconVisible = std::move(visible);
}

const std::optional<Session>& ControllerTest::session() const { return controller->session(); }
ApiClient& ControllerTest::api() const { return controller->api(); }
const QUrl& ControllerTest::pendingLink() const { return controller->pendingLink(); }
OAuthClient* ControllerTest::oauthClient() const { return controller ? controller->seams().oauthClient.get() : nullptr; }
LoginPage* ControllerTest::loginWindow() const { return controller ? controller->loginWindow() : nullptr; }
TrayIcon* ControllerTest::trayIcon() const { return controller ? controller->shell().trayIcon() : nullptr; }
// Hands out the stored function itself and not its result, so a test can call it again after a
// switch changes.
const std::function<bool()>& ControllerTest::notificationsEnabledHook() const {
  return controller->notificationsEnabled;
}
const std::function<int()>& ControllerTest::notificationDetailModeHook() const {
  return controller->notificationDetailMode;
}

Account* ControllerTest::account() const { return controller ? controller->account() : nullptr; }
MainWindow* ControllerTest::mainWindow() const { return controller ? controller->mainWindow() : nullptr; }
// account() is already null without a controller, so this one check covers both cases, here and in
// the lookups below.
ChatBinder* ControllerTest::chatBinder() const { return account() ? account()->chatBinder() : nullptr; }
EngineHost* ControllerTest::engineHost() const { return account() ? account()->engineHost() : nullptr; }
TitleCache* ControllerTest::titleCache() const { return account() ? account()->titleCache() : nullptr; }
MyProfile* ControllerTest::myProfile() const { return account() ? account()->myProfile() : nullptr; }
MediaDownloader* ControllerTest::downloader() const { return account() ? account()->downloader() : nullptr; }
PushDispatcher* ControllerTest::pushDispatcher() const { return account() ? account()->pushDispatcher() : nullptr; }

CallWiring* ControllerTest::calls() const { return controller ? controller->calls() : nullptr; }
NotesWiring* ControllerTest::notes() const { return controller ? controller->notes() : nullptr; }
ChatWiring* ControllerTest::chats() const { return controller ? controller->chats() : nullptr; }
LockWiring* ControllerTest::locks() const { return controller ? controller->locks() : nullptr; }
FilesWiring* ControllerTest::files() const { return controller ? controller->files() : nullptr; }
FavoritesWiring* ControllerTest::favorites() const { return controller ? controller->favorites() : nullptr; }
CoinWiring* ControllerTest::coins() const { return controller ? controller->coins() : nullptr; }
PeopleWiring* ControllerTest::people() const { return controller ? controller->people() : nullptr; }
MeWiring* ControllerTest::me() const { return controller ? controller->me() : nullptr; }
AvatarWiring* ControllerTest::avatars() const { return controller ? controller->avatars() : nullptr; }
AvatarVideoWiring* ControllerTest::avatarVideos() const { return controller ? controller->avatarVideos() : nullptr; }
BackgroundWiring* ControllerTest::backgrounds() const { return controller ? controller->backgrounds() : nullptr; }
CaptureWiring* ControllerTest::capture() const { return controller ? controller->capture() : nullptr; }
OAuthWiring* ControllerTest::oauth() const { return controller ? controller->oauth() : nullptr; }
WindowWiring* ControllerTest::windowWiring() const { return controller ? controller->windowWiring() : nullptr; }
MomentsWiring* ControllerTest::moments() const { return controller ? controller->moments() : nullptr; }
// Returns a reference and so has no null to fall back on, unlike the wirings above.
ControllerSeams& ControllerTest::seams() const { return controller->seams(); }

}  // namespace pellumo::desktop::test
