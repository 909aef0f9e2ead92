// The account's locks: the app lock with its lock screen over the main window (locking after time
// away and on request, what hides while locked, the forgotten-passcode exit), the per-chat lock with
// its passcode gates and the unlocks of this run, and the Me area's security page. Made once the
// main window exists; the app lock starts when the window is complete and stops first when the
// account goes, the chat lock lives until the window is gone.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class QSettings;
class QWidget;

namespace pellumo::desktop {

class Account;
class AppLock;
class AppLockOverlay;
class ChatLockGate;
class ChatPanel;
class SecurityPage;
struct ControllerSeams;

class LockWiring : public QObject {
  Q_OBJECT

 public:
  // Leaves the account for the login page with the notice of `reasonKey` (empty: none).
  using Logout = std::function<void(const QString& reasonKey)>;

  // Sets the "security_changed" push hook: call before the pushes are attached.
  LockWiring(Account& account, const ControllerSeams& seams, Logout logout);
  ~LockWiring() override;
  LockWiring(const LockWiring&) = delete;
  LockWiring& operator=(const LockWiring&) = delete;

  // The app lock and its lock screen over the main window; a running one stops first. A resumed
  // session starts locked, the user who just typed their password does not.
  void startAppLock(bool startLocked);
  // The lock screen goes and the lock ends; what it hid goes with the account.
  void stopAppLock();
  // Logging out turns the account's app lock off and removes its passcode.
  void forgetPasscode();
  // A modeless top-level window (settings, announcements) that hides while the app is locked and
  // comes back on unlock; unregisters itself when destroyed.
  void hideWhileLocked(QWidget* window);
  // Null until the app lock started and after it stopped.
  [[nodiscard]] AppLock* appLock() const { return appLock_.get(); }
  [[nodiscard]] AppLockOverlay* lockOverlay() const;
  [[nodiscard]] bool isAppLocked() const;

  // The per-chat lock. A conversation is gated while it is chat-locked and not unlocked in this
  // run; a gated panel carries a passcode gate.
  // The main window showed a conversation in a panel: its gate follows; runs before anything that
  // shows the conversation's content.
  void onConversationShown(const QString& convId, ChatPanel* panel);
  void showChatLockGate(ChatPanel* panel, const QString& convId);
  // Every recorded panel's gate follows the current lock flags (after each list update).
  void relockChatPanels();
  void forgetChatUnlocks();
  // Behind `toggleChatLock`: turning a lock off asks for the password, and a first lock without a
  // password sets one.
  void setChatLockOf(const QString& convId, bool on);
  // Turns the chat lock of a conversation on or off (off asks for the password).
  std::function<void(const QString& convId, bool on)> toggleChatLock;
  // Application state changes on the monotonic clock: five minutes or more away gates the chats
  // again.
  void noteChatLockAppState(Qt::ApplicationState state);
  [[nodiscard]] bool isChatGated(const QString& convId) const;
  [[nodiscard]] const QSet<QString>& unlockedChats() const { return unlockedChats_; }

  // The Me area's security page, once it exists.
  void wireSecurityPage(SecurityPage* page);
  // The security page's device-lock section reloads (the "security_changed" push).
  void reloadDeviceLock();

 private:
  void onAppLockChanged(bool locked);
  [[nodiscard]] QString askChatLockPassword(QWidget* parent, const QString& title, const QString& label);
  // The passcode typed into a gate goes to the server; it opens the chat or says why not.
  void verifyAtGate(const QPointer<ChatLockGate>& gate, const QString& convId, const QString& password);
  // A gate whose check found no passcode: the user sets one, which then opens the chat.
  void setUpPasscodeAtGate(const QPointer<ChatLockGate>& gate, const QString& convId);
  void setUpFirstChatLock(const QString& convId);
  // Asks twice for a new passcode over `parent` and sets it: `done` with it, or `refused` with
  // what went wrong. A cancel ends it silently.
  void setUpChatLockPassword(const QPointer<QWidget>& parent, const std::function<void(const QString&)>& done,
                             const std::function<void(const QString&)>& refused);
  void chatLockToast(const QString& text);

  Account& account_;
  const ControllerSeams& seams_;
  Logout logout_;
  QPointer<SecurityPage> securityPage_;
  QSet<QString> unlockedChats_;
  QHash<ChatPanel*, QString> chatPanelConvs_;
  qint64 chatLockAwaySinceMs_ = 0;
  std::unique_ptr<QSettings> lockSettings_;
  std::unique_ptr<AppLock> appLock_;
  QPointer<AppLockOverlay> lockOverlay_;
  // Set while a lock asked for with lock-now is being shown: no biometric prompt pops up for it.
  bool manualLock_ = false;
  QList<QPointer<QWidget>> lockHiddenWindows_;
  QList<QPointer<QWidget>> hiddenByAppLock_;
};

}  // namespace pellumo::desktop
