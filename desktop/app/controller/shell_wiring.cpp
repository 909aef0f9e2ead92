/*
 * Connects the tray, global hotkeys, notification sound and updater to the signed-in account's
 * features. Those features are reached through functions in neighbours_, asked anew at each use,
 * so they may come and go while this object stays. enterAccount creates the sound and hotkeys, and
 * the release methods drop them and the tray, after which handlers that test these pointers do
 * nothing. Conversation and friend-request updates pass through state kept between calls to find
 * what is new, and the tray then announces it.
 */
#include "desktop/app/controller/shell_wiring.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <utility>

#include "desktop/app/controller/app_controller_options.h"
#include "desktop/app/controller/capture_wiring.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/lock_wiring.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/shell/global_hotkeys.h"
#include "desktop/app/shell/hotkey_actions.h"
#include "desktop/app/shell/push_dispatcher.h"
#include "desktop/app/shell/tray_icon.h"
#include "desktop/app/shell/update_prompt.h"
#include "desktop/host/api_client.h"
#include "desktop/main/window/main_window.h"
#include "desktop/remote/app_updater.h"
#include "desktop/remote/build_identity.h"
#include "desktop/settings/hotkey_settings.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/notify_sound.h"

namespace pellumo::desktop {

namespace {

constexpr int kUpdaterStartDelayMs = 5000;

// An unset function and one returning null look the same to callers, so one null test covers both.
template <typename T>
T* lookUp(const std::function<T*()>& get) {
  return get ? get() : nullptr;
}

}  // namespace

ShellWiring::ShellWiring(const I18n& i18n, Neighbours neighbours) : i18n_(i18n), neighbours_(std::move(neighbours)) {}

ShellWiring::~ShellWiring() = default;

MainWindow* ShellWiring::mainWindow() const { return lookUp(neighbours_.mainWindow); }

// Without a neighbour to ask, notifications count as on.
bool ShellWiring::notificationsOn() const { return !neighbours_.notificationsOn || neighbours_.notificationsOn(); }

int ShellWiring::notificationDetailMode() const {
  return neighbours_.notificationDetailMode ? neighbours_.notificationDetailMode() : 0;
}

// ---- the updater ----

void ShellWiring::startUpdater(const AppControllerOptions& options, int apiTimeoutMs) {
  // Built in dependency order: the updater holds the client, and the prompt is made from the
  // updater. A second call would replace them in that same order.
  updaterApi_ = std::make_unique<ApiClient>(options.apiUrl, apiTimeoutMs);
  updaterApi_->setAcceptLanguage(i18n_.language.toUtf8());
  updater_ = std::make_unique<AppUpdater>(*updaterApi_, options.dataDir + QStringLiteral("/updates"), appBuildNumber());
  updatePrompt_ = std::make_unique<UpdatePrompt>(*updater_, i18n_);
  // Hide-on-close is turned off before quitting, or the window could answer the close by hiding.
  updatePrompt_->beforeQuit = [this] {
    if (MainWindow* window = mainWindow()) window->setHideOnClose(false);
  };
  AppUpdater* updater = updater_.get();
  // The updater is the timer's context, so the start is dropped if it is destroyed within the five
  // seconds.
  QTimer::singleShot(kUpdaterStartDelayMs, updater, [updater] { updater->start(); });
}


void ShellWiring::addPushHooks(PushHooks& hooks) {
  // Tests updater_ when the push arrives, so hooks may be added before startUpdater; pushes until
  // then are ignored. The hook captures this object and must not outlive it.
  hooks.updater = [this](const QString& type, const QByteArray& payload) {
    if (updater_) updater_->onPush(type, payload);
  };
}

// ---- the tray, the sound and the hotkeys ----

void ShellWiring::createTrayIcon() {
  tray_ = std::make_unique<TrayIcon>(i18n_);
  connect(tray_.get(), &TrayIcon::showRequested, this, [this] {
    // The empty id asks for the window alone, with no conversation to open.
    if (neighbours_.showWindow) neighbours_.showWindow(QString());
  });
  connect(tray_.get(), &TrayIcon::conversationRequested, this, [this](const QString& convId) {
    // The balloon of a due reminder opens its conversation at the reminded message.
    ChatWiring* chats = lookUp(neighbours_.chats);
    // The reminder route is tried only if the clicked id is the tray's last one; if it declines,
    // the conversation opens the ordinary way.
    if (chats && tray_ && tray_->lastConvId() == convId && chats->openRemindedConversation(convId)) return;
    if (neighbours_.showWindow) neighbours_.showWindow(convId);
  });
  connect(tray_.get(), &TrayIcon::quitRequested, this, &ShellWiring::quitFromTray);
  // Asked at the time of use, so the tray follows the current lock state.
  tray_->appLocked = [this] {
    LockWiring* locks = lookUp(neighbours_.locks);
    return locks && locks->isAppLocked();
  };
}

bool ShellWiring::trayIconShows() const {
  // The icon keeps saying it shows after the tray's host went away.
  return tray_ && tray_->systemTrayIcon()->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void ShellWiring::quitFromTray() {
  if (MainWindow* window = mainWindow()) window->setHideOnClose(false);
  QCoreApplication::quit();
}

void ShellWiring::onActivated(bool showWindow) {
  if (tray_) tray_->stopFlashing();
  if (!showWindow) return;
  MainWindow* window = neighbours_.mainWindow ? neighbours_.mainWindow() : nullptr;
  // Raises the window only when it is hidden and no other window of the program is active, so an
  // open dialog or separate window keeps the focus.
  if (window && !window->isVisible() && !QApplication::activeWindow()) window->showAndRaise();
}

void ShellWiring::enterAccount() {
  notifySound_ = std::make_unique<NotifySound>();
  hotkeys_ = std::make_unique<GlobalHotkeys>();
  // Connected before the hotkeys are applied, so no activation is missed.
  connect(hotkeys_.get(), &GlobalHotkeys::activated, this, &ShellWiring::onHotkey);
  applyHotkeys(hotkeysEnabled());
}

void ShellWiring::releaseHotkeysAndSound() {
  hotkeys_.reset();
  notifySound_.reset();
}

void ShellWiring::releaseTray() {
  tray_.reset();
  // Both notice states start afresh, so what one session had already counted does not carry into
  // the next.
  messageNotify_ = MessageNotifyState();
  friendRequestNotify_ = FriendRequestNotifyState();
}

void ShellWiring::onHotkey(HotkeyAction action) {
  if (action == HotkeyAction::Capture) {
    // Nothing of the screen is captured from behind the lock screen.
    LockWiring* locks = lookUp(neighbours_.locks);
    if (locks && locks->isAppLocked()) return;
    CaptureWiring* capture = lookUp(neighbours_.capture);
    if (capture && capture->hotkeyAction) capture->hotkeyAction();
    return;
  }
  MainWindow* window = mainWindow();
  // Capture has returned by now; anything but the toggle is ignored.
  if (action != HotkeyAction::ToggleWindow || !window) return;
  if (toggleHidesWindow(*window)) {
    window->hide();
    return;
  }
  window->showAndRaise();
}

// Does nothing outside an account, when hotkeys_ is null.
void ShellWiring::applyHotkeys(bool enabled) {
  if (!hotkeys_) return;
  CaptureWiring* capture = lookUp(neighbours_.capture);
  const bool canCapture = capture && capture->hotkeyAction;
  const AppliedHotkeys applied = applyGlobalHotkeys(*hotkeys_, enabled, canCapture);
  // Capture is left unregistered on purpose while nothing can capture: no "in use" for it then.
  if (MeWiring* me = lookUp(neighbours_.me))
    me->setHotkeysRegistered(applied.captureRegistered || !canCapture, applied.toggleRegistered);
  if (MainWindow* window = mainWindow()) window->setCaptureShortcut(applied.captureShortcut);
}

// ---- notices ----

void ShellWiring::onConversationsUpdated(const RowList& rows) {
  if (!neighbours_.signedIn || !neighbours_.signedIn()) return;
  MessageNotifyContext ctx;
  ctx.appActive = QApplication::activeWindow() != nullptr;
  if (ctx.appActive && neighbours_.currentConversationId) ctx.currentConvId = neighbours_.currentConversationId();
  ctx.enabled = notificationsOn();
  // Runs before the tray test and also with notifications off, so messageNotify_ receives each
  // update while signed in.
  const QList<MessageNotification> items = collectRowNotifications(messageNotify_, rows, ctx);
  if (!tray_) return;
  // Set before the empty test, because the unread total can change, as when messages are read,
  // with nothing to announce.
  tray_->setUnreadCount(messageNotify_.totalUnread);
  if (items.isEmpty()) return;
  tray_->notifyMessages(items, notificationDetailMode());
  if (notifySound_) notifySound_->play();
  // A duration of 0 keeps the taskbar alert going until the window is activated.
  if (!ctx.appActive && mainWindow()) QApplication::alert(mainWindow(), 0);
}

void ShellWiring::onFriendRequestsLoaded(const QList<FriendRequestEntry>& requests, qint64 seenMs) {
  if (!neighbours_.signedIn || !neighbours_.signedIn()) return;
  const QList<FriendRequestEntry> fresh =
      collectFriendRequestNotices(friendRequestNotify_, requests, seenMs, notificationsOn());
  if (!tray_ || fresh.isEmpty()) return;
  // A burst of requests is one balloon that counts them and names the newest.
  const FriendRequestEntry* newest = &fresh.first();
  for (const FriendRequestEntry& request : fresh)
    if (request.createdMs >= newest->createdMs) newest = &request;
  // The list size is 64-bit on 64-bit systems, so it is capped before narrowing to int.
  tray_->notifyFriendRequest(newest->fromNickname, notificationDetailMode(), int(std::min<qsizetype>(fresh.size(), INT_MAX)));
}

}  // namespace pellumo::desktop
