/*
 * Puts off the Me pages and the settings window until first use, then builds them once and
 * connects them to the account and the neighbouring wirings. The main window's callbacks and the
 * accessors lead to build, which makes the pages first, then the settings window that takes over
 * some of their panes, and then passes in services and connects signals. Hotkey results and update
 * status that arrive earlier are stored and applied near the end of build, before pagesBuilt
 * releases the callers waiting in whenBuilt.
 */
#include "desktop/app/controller/me_wiring.h"

#include <QFileInfo>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>

#include <utility>

#include "core/engine/chat_engine.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller_options.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/coin_wiring.h"
#include "desktop/app/controller/lock_wiring.h"
#include "desktop/app/controller/moments_wiring.h"
#include "desktop/app/controller/notes_wiring.h"
#include "desktop/app/shell/update_prompt.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/window/main_window.h"
#include "desktop/settings/hotkey_settings.h"
#include "desktop/settings/legal_links.h"
#include "desktop/settings/pages/about_page.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/settings/pages/me_side.h"
#include "desktop/settings/pages/settings_window.h"
#include "desktop/settings/pages/shortcuts_section.h"
#include "desktop/settings/pages/storage_section.h"

namespace pellumo::desktop {
namespace {

// Sections are rows of the Me column and tabs are positions in the settings window: section 3
// opens tab 1 and section 9 opens tab 4. The tab values must match the addToTab calls in
// buildSettingsWindow.
constexpr int kGeneralSection = 3;
constexpr int kAboutSection = 9;
constexpr int kGeneralTab = 1;
constexpr int kAboutTab = 4;

// The video thumbnails' folder; empty when the system names no cache location, so that clearing
// never reaches a folder at the root.
QString videoThumbsDir() {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (cache.isEmpty()) return QString();
  return cache + QStringLiteral("/video_thumbs");
}

}  // namespace

MeWiring::MeWiring(Account& account, Neighbours neighbours)
    : account_(account), neighbours_(std::move(neighbours)), window_(account_.mainWindow()) {
  MainWindow* window = window_.data();
  if (!window || !account_.myProfile()) return;
  // A dozen pages and a window of their own: made when the user first opens one, not at sign-in.
  window->mePagesBuilder = [this] { build(); };
  window->settingsOpener = [this](int tab) {
    build();
    if (settings_) settings_->openTab(tab);
  };
  if (UpdatePrompt* prompt = neighbours_.updatePrompt) {
    // The text is stored as well as shown, so a status that arrives before the pages exist appears
    // once they are built.
    prompt->setStatus = [this](const QString& text) {
      updateStatus_ = text;
      if (detail_) detail_->aboutPage()->setUpdateStatus(text);
    };
  }
}

MeWiring::~MeWiring() {
  // These callbacks capture this object, so they are cleared before it goes; the prompt and the
  // window can outlive it.
  if (neighbours_.updatePrompt) neighbours_.updatePrompt->setStatus = nullptr;
  if (window_) {
    window_->mePagesBuilder = nullptr;
    window_->settingsOpener = nullptr;
  }
}

void MeWiring::build() {
  MainWindow* window = window_.data();
  if (built_ || !window || !account_.myProfile()) return;
  // Set before the work starts, so a call to build or an accessor from within the building does
  // not make a second set of pages.
  built_ = true;
  buildPages(*window);
  buildSettingsWindow(*window);
  handOverServices();
  wireSections(*window);
  // The separate flag tells "not reported yet" from a report in which both registrations failed.
  if (hotkeysReported_) detail_->shortcutsSection()->setHotkeysRegistered(captureRegistered_, toggleRegistered_);
  if (!updateStatus_.isEmpty()) detail_->aboutPage()->setUpdateStatus(updateStatus_);
  emit pagesBuilt();
}

void MeWiring::whenBuilt(QObject* context, std::function<void()> wire) {
  // Once the pages are built the callback runs at once, or not at all if they have since been
  // destroyed. Before that it waits for pagesBuilt, runs once, and is dropped if the context dies
  // first.
  if (built_) {
    if (detail_) wire();
    return;
  }
  connect(this, &MeWiring::pagesBuilt, context, std::move(wire), Qt::SingleShotConnection);
}

void MeWiring::buildPages(MainWindow& window) {
  auto* side = new MeSide(account_.myProfile(), account_.i18n(), window.sideStack());
  auto* detail = new MeDetail(account_.myProfile(), account_.myDevices(), account_.i18n(), window.mainStack());
  side_ = side;
  detail_ = detail;
  window.setMePages(side, detail);

  connect(detail, &MeDetail::relaunchRequested, &window, &MainWindow::relaunchRequested);
  connect(side, &MeSide::switchAccountRequested, &window, &MainWindow::switchAccountRequested);
  connect(side, &MeSide::logoutRequested, &window, [w = &window] { w->confirmLogout(w); });
  connect(side, &MeSide::sectionSelected, this, &MeWiring::onSectionSelected);
  connect(side, &MeSide::qrCodeRequested, this, [this] {
    if (!side_ || !detail_) return;
    // The row is selected first: if that leads to onSectionSelected, its showSection(0) would
    // otherwise replace the QR code.
    side_->selectSection(0);
    detail_->showMyQrCode();
  });
  connect(side, &MeSide::remindersRequested, this, [this] {
    if (neighbours_.chats) neighbours_.chats->openReminders();
  });
  connect(side, &MeSide::momentsRequested, this, [this] {
    // The moments wiring is looked up at each click, and both a missing getter and a null result
    // are tolerated.
    if (MomentsWiring* moments = neighbours_.moments ? neighbours_.moments() : nullptr) moments->openOwnAlbum();
  });
  connect(detail, &MeDetail::discoverDotsChanged, &window, &MainWindow::updateMomentsDot);
}

void MeWiring::onSectionSelected(int section) {
  if (!detail_) return;
  if (section != kGeneralSection && section != kAboutSection) {
    detail_->showSection(section);
    return;
  }
  if (settings_) settings_->openTab(section == kGeneralSection ? kGeneralTab : kAboutTab);
  // Those two live in the settings window: the column goes back to the profile row.
  QPointer<MeSide> side(side_);
  // The row is changed back from the event loop, after the column has finished handling the
  // selection that led here.
  QTimer::singleShot(0, side_, [side] {
    if (side) side->selectSection(0);
  });
}

void MeWiring::buildSettingsWindow(MainWindow& window) {
  auto* created = new SettingsWindow(account_.myProfile(), account_.i18n(), &window);
  settings_ = created;
  // The settings window is a top-level window that the lock screen inside the main window cannot
  // cover, so it has to hide on its own.
  if (neighbours_.locks) neighbours_.locks->hideWhileLocked(created);
  // The panes come from the detail page, which is why buildPages must have run before this.
  created->addToTab(0, detail_->storageSection());
  created->addToTab(1, detail_->generalPane());
  created->addToTab(2, detail_->shortcutsSection());
  created->addToTab(3, detail_->notifyPane());
  created->addToTab(4, detail_->aboutPage());
  QPointer<SettingsWindow> settings(created);
  connect(created, &SettingsWindow::logoutRequested, &window, [w = &window, settings] {
    if (settings) w->confirmLogout(settings);
  });
  StorageSection* storage = detail_->storageSection();
  connect(created, &SettingsWindow::tabShown, storage, [storage](int tab) {
    // isHidden is true only for an explicitly hidden section, so usage is not refreshed when the
    // section has been switched off.
    if (tab == 0 && !storage->isHidden()) storage->refreshUsage();
  });
}

void MeWiring::handOverServices() {
  MeDetail* detail = detail_.data();
  detail->setGeneralSettings(account_.generalSettings());
  detail->setNotes(neighbours_.notes ? neighbours_.notes->noteStore() : nullptr);
  AboutPage* about = detail->aboutPage();
  about->legalLinks()->setBaseUrl(account_.options().apiUrl);
  UpdatePrompt* prompt = neighbours_.updatePrompt;
  about->checkButton->setVisible(prompt != nullptr);
  connect(about, &AboutPage::checkUpdateRequested, this, [prompt] {
    if (prompt) prompt->checkForUpdates();
  });

  StorageSection* storage = detail->storageSection();
  StorageLocations locations;
  // absolutePath drops the last part of the path: a files folder of /data/u1/files gives /data/u1.
  // Without a host or a folder dataDir stays empty.
  if (EngineHost* host = account_.engineHost(); host && !host->filesDir().isEmpty())
    locations.dataDir = QFileInfo(host->filesDir()).absolutePath();
  locations.cacheDir = videoThumbsDir();
  // The engine is looked up when the wipe is requested, not now, and without one the wipe reports
  // false.
  storage->setLocations(locations, [this] {
    EngineHost* host = account_.engineHost();
    ChatEngine* engine = host ? host->engine() : nullptr;
    return engine != nullptr && engine->wipeLocalHistory();
  });
  storage->setAccount(account_.selfId());

  CoinWiring* coins = neighbours_.coins;
  detail->setWallet(coins ? coins->wallet() : nullptr);
  detail->setCoinOps(coins ? coins->coinOps() : nullptr);
  if (coins) coins->wirePages(detail->walletPage(), detail->vipPage());
  detail->setApiClient(&account_.api());
  if (neighbours_.locks) neighbours_.locks->wireSecurityPage(detail->securityPage());
}

void MeWiring::wireSections(MainWindow& window) {
  ShortcutsSection* shortcuts = detail_->shortcutsSection();
  connect(shortcuts, &ShortcutsSection::enabledChanged, this, [this](bool enabled) {
    if (neighbours_.applyHotkeys) neighbours_.applyHotkeys(enabled);
  });
  connect(shortcuts, &ShortcutsSection::hotkeysChanged, this, [this] {
    // A changed key combination carries no on/off state, so the current setting is read and the
    // hotkeys are applied again with it.
    if (neighbours_.applyHotkeys) neighbours_.applyHotkeys(hotkeysEnabled());
  });
  connect(shortcuts, &ShortcutsSection::lockShortcutChanged, &window, &MainWindow::reloadLockShortcut);
}

MeSide* MeWiring::side() {
  build();
  return side_;
}

MeDetail* MeWiring::detail() {
  build();
  return detail_;
}

SettingsWindow* MeWiring::settingsWindow() {
  build();
  return settings_;
}

// Unlike side and detail, these two never start a build and return null until one has happened.
MeSide* MeWiring::builtSide() const { return side_; }
MeDetail* MeWiring::builtDetail() const { return detail_; }

// The result is stored without building the pages; build passes it on later if they do not exist
// yet.
void MeWiring::setHotkeysRegistered(bool capture, bool toggleWindow) {
  hotkeysReported_ = true;
  captureRegistered_ = capture;
  toggleRegistered_ = toggleWindow;
  if (detail_) detail_->shortcutsSection()->setHotkeysRegistered(capture, toggleWindow);
}

}  // namespace pellumo::desktop
