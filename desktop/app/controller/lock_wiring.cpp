// The account's locks: the app lock over the main window, the per-chat lock and its passcode
// gates, and the Me area's security page.
#include "desktop/app/controller/lock_wiring.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QSettings>
#include <QTimer>

#include <utility>

#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller_options.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/shell/push_dispatcher.h"
#include "desktop/auth/flows/token_keeper.h"
#include "desktop/auth/login_info.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/window/main_window.h"
#include "desktop/security/app_lock.h"
#include "desktop/security/app_lock_overlay.h"
#include "desktop/security/chat_lock_gate.h"
#include "desktop/security/chat_lock_requests.h"
#include "desktop/security/device_lock.h"
#include "desktop/security/monotonic_clock.h"
#include "desktop/security/pages/device_lock_section.h"
#include "desktop/security/pages/security_page.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

// Back after this long away (or more), the opened locked chats need the passcode again.
constexpr qint64 kChatUnlockAwayMs = 300000;

}  // namespace

LockWiring::LockWiring(Account& account, const ControllerSeams& seams, Logout logout)
    : account_(account), seams_(seams), logout_(std::move(logout)) {
  toggleChatLock = [this](const QString& convId, bool on) { setChatLockOf(convId, on); };
  // Without a GUI application object there is nothing to connect to, and time away is then not
  // tracked for the chat lock.
  if (qGuiApp) connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &LockWiring::noteChatLockAppState);
  account_.pushHooks().reloadDeviceLock = [this] { reloadDeviceLock(); };
}

LockWiring::~LockWiring() { stopAppLock(); }

// ---- the app lock ----

AppLockOverlay* LockWiring::lockOverlay() const { return lockOverlay_.data(); }

bool LockWiring::isAppLocked() const { return appLock_ && appLock_->isLocked(); }

void LockWiring::forgetPasscode() {
  if (appLock_) appLock_->forget();
}

void LockWiring::hideWhileLocked(QWidget* window) {
  // A second registration of the same window is ignored, so it is neither listed nor connected
  // twice.
  if (!window || lockHiddenWindows_.contains(window)) return;
  lockHiddenWindows_.append(window);
  connect(window, &QObject::destroyed, this, [this, window] {
    lockHiddenWindows_.removeAll(window);
    hiddenByAppLock_.removeAll(window);
  });
  // A window registered while the app is already locked missed the hiding pass in
  // onAppLockChanged, so it is hidden here and listed for the next unlock.
  if (isAppLocked() && window->isVisible()) {
    window->hide();
    hiddenByAppLock_.append(window);
  }
}

void LockWiring::startAppLock(bool startLocked) {
  stopAppLock();
  MainWindow* window = account_.mainWindow();
  if (!window) return;
  // The lock keeps working on this settings object through a raw pointer, so the settings are made
  // before the lock and released after it in stopAppLock.
  lockSettings_ = std::make_unique<QSettings>();
  appLock_ = std::make_unique<AppLock>(account_.credentialStore(), account_.selfId(), lockSettings_.get(), startLocked);
  AppLock* lock = appLock_.get();
  auto* overlay = new AppLockOverlay(lock, account_.i18n(), window);
  lockOverlay_ = overlay;
  manualLock_ = false;

  // The overlay is the context of the connections that use the raw lock pointer. Deleting the
  // overlay ends them, and stopAppLock does that before it frees the lock, so none of these
  // lambdas runs on a dead lock.
  connect(lock, &AppLock::lockedChanged, overlay, [this](bool locked) { onAppLockChanged(locked); });
  // Each state other than active counts as away, including inactive, hidden and suspended. Both
  // calls pass the monotonic clock, so changing the system time does not alter the measured
  // absence.
  connect(qApp, &QGuiApplication::applicationStateChanged, overlay, [lock](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive)
      lock->noteActive(monotonicMs());
    else
      lock->noteInactive(monotonicMs());
  });
  window->setLockShortcutEnabled(lock->isEnabled());
  connect(lock, &AppLock::settingsChanged, overlay, [this, lock] {
    if (account_.mainWindow()) account_.mainWindow()->setLockShortcutEnabled(lock->isEnabled());
  });
  connect(window, &MainWindow::lockNowRequested, overlay, [this, lock] {
    // The flag is set before lockNow so that it is in place when lockedChanged reaches
    // onAppLockChanged. It stays false when the lock is off or already engaged; otherwise a
    // leftover true would be applied to a later lock that nobody asked for by hand.
    manualLock_ = lock->isEnabled() && !lock->isLocked();
    lock->lockNow();
  });
  // Queued, so the overlay's signal has returned before the logout runs; leaving the account
  // deletes that overlay. The empty key means the login page shows no notice.
  connect(overlay, &AppLockOverlay::forgotConfirmed, this, [logout = logout_] { logout(QString()); },
          Qt::QueuedConnection);
  // The page may have been wired before the lock existed; wireSecurityPage covers the opposite
  // order.
  if (securityPage_) securityPage_->setAppLock(lock);
  // A lock that starts engaged was locked before lockedChanged was connected, so the lock screen
  // is brought up by hand.
  if (lock->isLocked()) onAppLockChanged(true);
}

void LockWiring::stopAppLock() {
  // Teardown follows the raw pointers: the security page lets go of the lock, the overlay built on
  // the lock is deleted, then the lock goes, and its settings last. With nothing running each step
  // does nothing, so startAppLock and the destructor can call this at any time.
  if (securityPage_) securityPage_->setAppLock(nullptr);
  delete lockOverlay_.data();
  lockOverlay_.clear();
  appLock_.reset();
  lockSettings_.reset();
  manualLock_ = false;
  // The account is leaving: what the lock hid goes with it.
  hiddenByAppLock_.clear();
}

void LockWiring::onAppLockChanged(bool locked) {
  MainWindow* window = account_.mainWindow();
  if (!window || !lockOverlay_) return;
  window->setAppLocked(locked);
  if (!locked) {
    lockOverlay_->hide();
    // Only windows that this lock hid are shown again, and one destroyed in the meantime is a null
    // pointer and is skipped.
    for (const QPointer<QWidget>& hidden : std::as_const(hiddenByAppLock_)) {
      if (hidden) hidden->show();
    }
    hiddenByAppLock_.clear();
    return;
  }
  for (const QPointer<QWidget>& registered : std::as_const(lockHiddenWindows_)) {
    // A window that was already hidden is left off the list, so unlocking does not open something
    // the user had closed.
    if (!registered || !registered->isVisible()) continue;
    registered->hide();
    hiddenByAppLock_.append(registered);
  }
  // Dialogs open when the lock engaged would stay above the lock screen.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    // Rejecting, unlike hiding, ends a dialog's exec loop as a cancel. An open passcode prompt
    // then returns an empty text and its flow stops. A modeless dialog is passed over here and
    // hides only if it was registered with hideWhileLocked.
    if (dialog && dialog->isVisible() && dialog->windowModality() != Qt::NonModal) dialog->reject();
  }
  // After lock-now the flag is true and showLocked gets false; after time away it gets true.
  // Resetting the flag afterwards limits it to this one lock.
  lockOverlay_->showLocked(!manualLock_);
  manualLock_ = false;
}

// ---- the chat lock ----

bool LockWiring::isChatGated(const QString& convId) const {
  ConversationSync* sync = account_.conversationSync();
  return sync && sync->isChatLocked(convId) && !unlockedChats_.contains(convId);
}

void LockWiring::onConversationShown(const QString& convId, ChatPanel* panel) {
  if (!panel || !account_.conversationSync()) return;
  // The first showing records the panel with an empty conversation and connects its destruction
  // once. When the panel dies, the unlock of the conversation it last showed goes with it; the
  // pointer serves only as a key by then.
  if (!chatPanelConvs_.contains(panel)) {
    chatPanelConvs_.insert(panel, QString());
    connect(panel, &QObject::destroyed, this, [this, panel] { unlockedChats_.remove(chatPanelConvs_.take(panel)); });
  }
  // If a panel moves from A to B, the unlock of A is dropped and A asks again next time. Showing A
  // again in the same panel leaves its unlock in place.
  const QString before = chatPanelConvs_.value(panel);
  // Leaving a chat in a panel forgets that it was opened.
  if (!before.isEmpty() && before != convId) unlockedChats_.remove(before);
  chatPanelConvs_.insert(panel, convId);
  // An existing gate may belong to the previous conversation, so it is removed in every case and a
  // new one made only if this conversation is gated.
  removeChatLockGate(panel);
  if (isChatGated(convId)) showChatLockGate(panel, convId);
}

void LockWiring::showChatLockGate(ChatPanel* panel, const QString& convId) {
  // A panel carries at most one gate, so repeated calls from relockChatPanels leave the one being
  // typed into alone.
  if (!panel || findChatLockGate(panel)) return;
  panel->closeSidePanel();
  const QString title = account_.titleCache() ? account_.titleCache()->convTitle(convId) : QString();
  auto* gate = new ChatLockGate(panel, convId, title, account_.i18n());
  QPointer<ChatLockGate> guard(gate);
  connect(gate, &ChatLockGate::submitted, this, [this, guard](const QString& id, const QString& password) {
    verifyAtGate(guard, id, password);
  });
}

void LockWiring::verifyAtGate(const QPointer<ChatLockGate>& gate, const QString& convId, const QString& password) {
  if (!gate) return;
  // The answer arrives later, and by then the panel may have moved to another conversation and
  // lost this gate. The weak pointer is therefore tested again before anything is unlocked or
  // shown.
  verifyChatLock(account_.api(), password, gate.data(), [this, gate, convId](int code, qint64 retryAfterMs) {
    if (!gate) return;
    // No passcode exists yet although the chat is locked: setting one up is the way in.
    if (code == kChatLockNotSet) {
      gate->fail(account_.i18n().tr(QStringLiteral("chatlock.first_set_prompt")));
      // The set-up runs modal prompts with their own event loop, so it starts only after this
      // reply handler has returned. The gate as context cancels it if the gate goes first.
      QTimer::singleShot(0, gate.data(), [this, gate, convId] { setUpPasscodeAtGate(gate, convId); });
      return;
    }
    if (code != 0) return gate->fail(chatLockErrorText(account_.i18n(), code, retryAfterMs));
    unlockedChats_.insert(convId);
    // The panel is read from the gate before the gate is removed, because it is still needed for
    // the read report that follows.
    auto* host = qobject_cast<ChatPanel*>(gate->parentWidget());
    removeChatLockGate(gate->parentWidget());
    if (account_.chatBinder() && host) account_.chatBinder()->reportReadIfVisible(host);
  });
}

void LockWiring::setUpPasscodeAtGate(const QPointer<ChatLockGate>& gate, const QString& convId) {
  if (!gate) return;
  // The prompts open over the window that holds the gate, which can be a separate chat window, and
  // that window may close while they are open.
  const QPointer<QWidget> parent(gate->window());
  setUpChatLockPassword(
      parent,
      [this, gate, convId](const QString& password) {
        // The new passcode opens the chat as a typed one does.
        if (!gate) return;
        gate->setBusy(true);
        verifyAtGate(gate, convId, password);
      },
      [gate](const QString& error) {
        if (gate) gate->fail(error);
      });
}
void LockWiring::relockChatPanels() {
  ConversationSync* sync = account_.conversationSync();
  if (!sync || chatPanelConvs_.isEmpty()) return;
  // Walking a copy keeps the iterators valid if chatPanelConvs_ changes while gates are added or
  // removed.
  const QHash<ChatPanel*, QString> panels = chatPanelConvs_;
  for (auto it = panels.cbegin(); it != panels.cend(); ++it) {
    ChatPanel* panel = it.key();
    const QString& convId = it.value();
    if (convId.isEmpty()) continue;
    // A locked chat gets a gate unless it was unlocked in this run. A chat without a lock loses
    // both its gate and its remembered unlock.
    if (sync->isChatLocked(convId)) {
      if (!unlockedChats_.contains(convId)) showChatLockGate(panel, convId);
      continue;
    }
    // A lock removed here or elsewhere needs the passcode again once it is set again.
    unlockedChats_.remove(convId);
    removeChatLockGate(panel);
  }
}

void LockWiring::forgetChatUnlocks() {
  if (!account_.conversationSync()) return;
  // The unlocks are cleared before the panels are checked, since relockChatPanels would otherwise
  // still find the chats open and add no gate.
  unlockedChats_.clear();
  relockChatPanels();
}

void LockWiring::noteChatLockAppState(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive) {
    // Zero means not away. Going from inactive to hidden keeps the first time, so the absence
    // counts from its start.
    if (chatLockAwaySinceMs_ == 0) chatLockAwaySinceMs_ = monotonicMs();
    return;
  }
  const qint64 since = std::exchange(chatLockAwaySinceMs_, 0);
  // With a limit of 300000 ms, leaving at 1000000 and returning at 1299999 keeps the chats open,
  // while returning at 1300000 gates them. An activation with no recorded absence has since at 0
  // and changes nothing.
  if (since > 0 && monotonicMs() - since >= kChatUnlockAwayMs) forgetChatUnlocks();
}

QString LockWiring::askChatLockPassword(QWidget* parent, const QString& title, const QString& label) {
  if (seams_.chatLockPasswordAsker) return seams_.chatLockPasswordAsker(parent, title, label).trimmed();
  bool ok = false;
  const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), &ok);
  // A cancel and an entry of only spaces both come back empty, and the callers treat an empty text
  // as a cancel.
  return ok ? text.trimmed() : QString();
}

void LockWiring::chatLockToast(const QString& text) {
  // Also for requests from a separate chat window: the main window's own panel tells.
  MainWindow* window = account_.mainWindow();
  if (window && window->chatPanel()) window->chatPanel()->showToast(text);
}

void LockWiring::setChatLockOf(const QString& convId, bool on) {
  if (!account_.mainWindow() || !account_.conversationSync()) return;
  const I18n& i18n = account_.i18n();
  QString password;
  if (!on) {
    // The prompt runs its own event loop, during which the account can be left and this object
    // destroyed. After it, self is tested first, because the other checks go through members.
    const QPointer<LockWiring> self(this);
    password = askChatLockPassword(account_.mainWindow(), i18n.tr(QStringLiteral("chatlock.title")),
                                   i18n.tr(QStringLiteral("chatlock.unlock_prompt")));
    if (!self || !account_.mainWindow() || !account_.conversationSync() || password.isEmpty()) return;
  }
  const QPointer<MainWindow> window(account_.mainWindow());
  account_.conversationSync()->setChatLock(convId, on, password, [this, window, convId, on](int code) {
    // A reply that comes after the main window has gone is dropped before any member is used.
    if (!window) return;
    const I18n& i18n = account_.i18n();
    if (code == 0) {
      chatLockToast(i18n.tr(on ? QStringLiteral("chatlock.locked_done") : QStringLiteral("chatlock.unlocked_done")));
      // Who locked the chat on show keeps seeing it until it is left or the app was away; one
      // locked from the list asks for the passcode at its first open.
      if (on && (window->currentConversationId() == convId || window->findChatWindow(convId)))
        unlockedChats_.insert(convId);
      return;
    }
    if (code == kChatLockNotSet) return setUpFirstChatLock(convId);
    chatLockToast(chatLockErrorText(i18n, code, 0));
  });
}

// Closes a loop with setChatLockOf: locking answers that no passcode is set, the user chooses one
// here, and its success sends the same lock request again.
void LockWiring::setUpFirstChatLock(const QString& convId) {
  setUpChatLockPassword(
      account_.mainWindow(), [this, convId](const QString&) { setChatLockOf(convId, true); },
      [this](const QString& error) { chatLockToast(error); });
}

void LockWiring::setUpChatLockPassword(const QPointer<QWidget>& parent, const std::function<void(const QString&)>& done,
                                       const std::function<void(const QString&)>& refused) {
  const QPointer<LockWiring> self(this);
  const I18n& i18n = account_.i18n();
  const QString title = i18n.tr(QStringLiteral("chatlock.title"));
  const QString first = askChatLockPassword(parent, title, i18n.tr(QStringLiteral("chatlock.first_set_prompt")));
  // Each prompt can outlast this object, its parent window or the main window, so all three are
  // checked again after each one before the next step.
  if (!self || !parent || !account_.mainWindow() || first.isEmpty()) return;
  const QString second = askChatLockPassword(parent, title, i18n.tr(QStringLiteral("chatlock.confirm_placeholder")));
  if (!self || !parent || !account_.mainWindow() || second.isEmpty()) return;
  // The checks wait until both entries are in. A malformed first entry is reported as a format
  // error even if the second one differs.
  if (!isChatLockPassword(first)) return refused(i18n.tr(QStringLiteral("chatlock.format_error")));
  if (first != second) return refused(i18n.tr(QStringLiteral("chatlock.mismatch")));
  setChatLockPassword(account_.api(), first, QString(), account_.mainWindow(), [this, done, refused, first](int code) {
    if (code == 0) return done(first);
    refused(chatLockErrorText(account_.i18n(), code, 0));
  });
}

// ---- the security page ----

void LockWiring::wireSecurityPage(SecurityPage* page) {
  if (page == nullptr) return;
  securityPage_ = page;
  // The lock is null here when the page is wired before startAppLock, which then passes the lock
  // on itself.
  page->setAppLock(appLock_.get());
  if (page->deviceLockSection()) page->deviceLockSection()->lock()->setOwnDeviceId(account_.options().device.device_id);
  // The server has already ended the old tokens: the new ones go to the keeper of this account,
  // while it lives, even when the page is gone by then.
  page->sessionRenewer = [self = QPointer<LockWiring>(this),
                          keeper = QPointer<TokenKeeper>(account_.tokenKeeper())](const LoginInfo& info) {
    // The keeper captured at wiring must still be the account's current one; otherwise tokens
    // renewed for an earlier session would end up in another session's keeper.
    if (keeper && self && keeper == self->account_.tokenKeeper()) keeper->adopt(info);
  };
  connect(page, &SecurityPage::accountDeleted, this,
          [logout = logout_] { logout(QStringLiteral("security.delete_done")); }, Qt::QueuedConnection);
}

void LockWiring::reloadDeviceLock() {
  // Until the page has been wired, a push finds nothing to reload and is ignored.
  if (!account_.mainWindow() || !securityPage_ || !securityPage_->deviceLockSection()) return;
  securityPage_->deviceLockSection()->reload();
}

}  // namespace pellumo::desktop
