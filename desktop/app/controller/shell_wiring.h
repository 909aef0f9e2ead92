// The program's shell around the accounts: the tray icon, the message and friend-request notices
// with their sound, the global hotkeys, and the updater with its prompt. The controller keeps it for
// its lifetime; the tray comes with the first window that needs it, the sound and the hotkeys with
// each account, and all three go when the account does.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "desktop/app/shell/message_notifications.h"

namespace pellumo::desktop {

class ApiClient;
class AppUpdater;
class CaptureWiring;
class ChatWiring;
class GlobalHotkeys;
class I18n;
class LockWiring;
class MainWindow;
class MeWiring;
class NotifySound;
class TrayIcon;
class UpdatePrompt;
enum class HotkeyAction : int;
struct AppControllerOptions;
struct PushHooks;

class ShellWiring : public QObject {
  Q_OBJECT

 public:
  // What the shell reaches of the controller and the account's features; each call looks its target
  // up when it runs, and an empty one does nothing (an empty `notificationsOn` means on).
  struct Neighbours {
    std::function<bool()> signedIn;
    std::function<MainWindow*()> mainWindow;
    // The main window at a conversation (empty: as it was), or the login window without an account.
    std::function<void(const QString& convId)> showWindow;
    std::function<ChatWiring*()> chats;
    std::function<LockWiring*()> locks;
    std::function<CaptureWiring*()> capture;
    std::function<MeWiring*()> me;
    std::function<bool()> notificationsOn;
    // 0 full, 1 names only, 2 no details.
    std::function<int()> notificationDetailMode;
    // The conversation the user reads now.
    std::function<QString()> currentConversationId;
  };

  ShellWiring(const I18n& i18n, Neighbours neighbours);
  ~ShellWiring() override;
  ShellWiring(const ShellWiring&) = delete;
  ShellWiring& operator=(const ShellWiring&) = delete;

  // The updater and its prompt, kept from now on; the updater starts a few seconds later.
  void startUpdater(const AppControllerOptions& options, int apiTimeoutMs);
  // The updater's push.
  void addPushHooks(PushHooks& hooks);

  void createTrayIcon();
  [[nodiscard]] bool trayIconShows() const;
  // The notification sound and the global hotkeys of the account entered now.
  void enterAccount();
  // The program became the active one: the tray stops flashing, and a hidden main window comes back
  // when `showWindow` (not while only the launch at login started the program).
  void onActivated(bool showWindow);
  // Leaving the account: first the hotkeys and the sound, later the tray and what the notices
  // counted.
  void releaseHotkeysAndSound();
  void releaseTray();

  // The conversation list after an update (archived rows included): announces conversations whose
  // unread count grew.
  void onConversationsUpdated(const RowList& rows);
  // The incoming friend requests after a reload, with the user's seen marker.
  void onFriendRequestsLoaded(const QList<FriendRequestEntry>& requests, qint64 seenMs);
  void onHotkey(HotkeyAction action);
  // Registers the global hotkeys anew (none while disabled); the capture key only while a capture
  // service exists (the capture wiring's `hotkeyAction`), so that other programs keep it otherwise.
  void applyHotkeys(bool enabled);

  [[nodiscard]] TrayIcon* trayIcon() const { return tray_.get(); }
  [[nodiscard]] GlobalHotkeys* globalHotkeys() const { return hotkeys_.get(); }
  [[nodiscard]] NotifySound* notifySound() const { return notifySound_.get(); }
  [[nodiscard]] AppUpdater* updater() const { return updater_.get(); }
  [[nodiscard]] UpdatePrompt* updatePrompt() const { return updatePrompt_.get(); }

 private:
  void quitFromTray();
  [[nodiscard]] bool notificationsOn() const;
  [[nodiscard]] int notificationDetailMode() const;
  [[nodiscard]] MainWindow* mainWindow() const;

  const I18n& i18n_;
  Neighbours neighbours_;
  std::unique_ptr<ApiClient> updaterApi_;
  std::unique_ptr<AppUpdater> updater_;
  std::unique_ptr<UpdatePrompt> updatePrompt_;
  std::unique_ptr<GlobalHotkeys> hotkeys_;
  std::unique_ptr<NotifySound> notifySound_;
  std::unique_ptr<TrayIcon> tray_;
  MessageNotifyState messageNotify_;
  FriendRequestNotifyState friendRequestNotify_;
};

}  // namespace pellumo::desktop
