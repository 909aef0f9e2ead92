// The per-chat lock: passcode gates over the panels of chat-locked conversations, the unlocks of
// this run, and turning a conversation's lock on and off.
#include <QGuiApplication>
#include <QInputDialog>

#include <utility>

#include "desktop/app/controller/app_controller.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/security/chat_lock_gate.h"
#include "desktop/security/chat_lock_requests.h"
#include "desktop/security/monotonic_clock.h"
#include "desktop/security/pages/device_lock_section.h"
#include "desktop/security/pages/security_page.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

// Back after this long away (or more), the opened locked chats need the passcode again.
constexpr qint64 kChatUnlockAwayMs = 300000;

}  // namespace

void AppController::installChatLock() {
  toggleChatLock = [this](const QString& convId, bool on) { setChatLockOf(convId, on); };
  if (qGuiApp) connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppController::noteChatLockAppState);
}

void AppController::forgetChatLockState() {
  // Ids of groups and channels are the same for every account: no unlock outlives its account.
  unlockedChats_.clear();
  chatPanelConvs_.clear();
}

bool AppController::hasChildOfType(QObject* object) { return findChatLockGate(object) != nullptr; }

// A chat is gated when the sync says it is locked and its id is not among the unlocks; with no
// sync object the answer is no.
bool AppController::isChatGated(const QString& convId) const {
  return conversationSync() && conversationSync()->isChatLocked(convId) && !unlockedChats_.contains(convId);
}

// chatPanelConvs_ remembers what each panel last showed. When a panel goes from A to B, A's unlock
// is dropped and B is gated if it is locked, so coming back to A needs the passcode again; showing
// A once more in place keeps its unlock.
void AppController::onConversationShown(const QString& convId, ChatPanel* panel) {
  if (!panel || !conversationSync()) return;
  if (!chatPanelConvs_.contains(panel)) {
    chatPanelConvs_.insert(panel, QString());
    // The panel is already being destroyed here, so its pointer serves only as a key: take removes
    // the entry and hands back the conversation whose unlock goes too.
    connect(panel, &QObject::destroyed, this, [this, panel] { unlockedChats_.remove(chatPanelConvs_.take(panel)); });
  }
  const QString before = chatPanelConvs_.value(panel);
  // Leaving a chat in a panel forgets that it was opened.
  if (!before.isEmpty() && before != convId) unlockedChats_.remove(before);
  chatPanelConvs_.insert(panel, convId);
  // The former gate goes first, because showChatLockGate does nothing while the panel still has
  // one.
  removeChatLockGate(panel);
  if (isChatGated(convId)) showChatLockGate(panel, convId);
}

void AppController::showChatLockGate(ChatPanel* panel, const QString& convId) {
  if (!panel || findChatLockGate(panel)) return;
  panel->closeSidePanel();
  const QString title = titleCache() ? titleCache()->convTitle(convId) : QString();
  auto* gate = new ChatLockGate(panel, convId, title, i18n_);
  QPointer<ChatLockGate> guard(gate);
  connect(gate, &ChatLockGate::submitted, this, [this, guard](const QString& id, const QString& password) {
    if (!guard) return;
    // The answer can come after the panel has moved on and the gate is gone; the second guard
    // check then drops it, so a late success does not unlock the chat.
    verifyChatLock(*api_, password, guard.data(), [this, guard, id](int code, qint64 retryAfterMs) {
      if (!guard) return;
      if (code != 0) return guard->fail(chatLockErrorText(i18n_, code, retryAfterMs));
      unlockedChats_.insert(id);
      // Taken before the gate is removed, since the panel is reached through the gate's parent.
      auto* host = qobject_cast<ChatPanel*>(guard->parentWidget());
      removeChatLockGate(guard->parentWidget());
      if (chatBinder() && host) chatBinder()->reportReadIfVisible(host);
    });
  });
}

void AppController::relockChatPanels() {
  if (!conversationSync() || chatPanelConvs_.isEmpty()) return;
  // Walks a copy, so a change to chatPanelConvs_ during the walk cannot upset the iterators.
  const QHash<ChatPanel*, QString> panels = chatPanelConvs_;
  for (auto it = panels.cbegin(); it != panels.cend(); ++it) {
    ChatPanel* panel = it.key();
    const QString& convId = it.value();
    if (convId.isEmpty()) continue;
    if (conversationSync()->isChatLocked(convId)) {
      if (!unlockedChats_.contains(convId)) showChatLockGate(panel, convId);
      continue;
    }
    // A lock removed here or elsewhere needs the passcode again once it is set again.
    unlockedChats_.remove(convId);
    removeChatLockGate(panel);
  }
}

void AppController::forgetChatUnlocks() {
  if (!conversationSync()) return;
  unlockedChats_.clear();
  relockChatPanels();
}

void AppController::noteChatLockAppState(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive) {
    // Only the first step away is timed, since 0 means not away: passing from inactive to hidden
    // keeps the earlier time. Left at 1,000,000 ms, a return at 1,299,999 keeps the unlocks and
    // one at 1,300,000 forgets them.
    if (chatLockAwaySinceMs_ == 0) chatLockAwaySinceMs_ = monotonicMs();
    return;
  }
  const qint64 since = std::exchange(chatLockAwaySinceMs_, 0);
  if (since > 0 && monotonicMs() - since >= kChatUnlockAwayMs) forgetChatUnlocks();
}

QString AppController::askChatLockPassword(QWidget* parent, const QString& title, const QString& label) {
  if (chatLockPasswordAsker) return chatLockPasswordAsker(parent, title, label).trimmed();
  bool ok = false;
  const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), &ok);
  // Cancelling and entering only blanks both give an empty string, on which the callers stop.
  return ok ? text.trimmed() : QString();
}

void AppController::chatLockToast(const QString& text) {
  // Also for requests from a separate chat window: the main window's own panel tells.
  if (mainWindow() && mainWindow()->chatPanel()) mainWindow()->chatPanel()->showToast(text);
}

void AppController::setChatLockOf(const QString& convId, bool on) {
  if (!mainWindow() || !conversationSync()) return;
  QString password;
  // Only turning the lock off asks for the passcode. The prompt can run its own event loop, so
  // this object, the window and the sync are all checked again before use.
  if (!on) {
    const QPointer<AppController> self(this);
    password = askChatLockPassword(mainWindow(), i18n_.tr(QStringLiteral("chatlock.title")),
                                   i18n_.tr(QStringLiteral("chatlock.unlock_prompt")));
    if (!self || !mainWindow() || !conversationSync() || password.isEmpty()) return;
  }
  const QPointer<MainWindow> window(mainWindow());
  conversationSync()->setChatLock(convId, on, password, [this, window, convId, on](int code) {
    if (!window) return;
    if (code == 0) {
      chatLockToast(i18n_.tr(on ? QStringLiteral("chatlock.locked_done") : QStringLiteral("chatlock.unlocked_done")));
      // Who just locked the chat keeps seeing it until it is left or the app was away.
      if (on) unlockedChats_.insert(convId);
      return;
    }
    // With no passcode set yet, setUpFirstChatLock has the user choose one and then calls
    // setChatLockOf again with `on` true, which repeats the locking.
    if (code == kChatLockNotSet) return setUpFirstChatLock(convId);
    chatLockToast(chatLockErrorText(i18n_, code, 0));
  });
}

void AppController::setUpFirstChatLock(const QString& convId) {
  const QPointer<AppController> self(this);
  const QString title = i18n_.tr(QStringLiteral("chatlock.title"));
  const QString first = askChatLockPassword(mainWindow(), title, i18n_.tr(QStringLiteral("chatlock.first_set_prompt")));
  if (!self || !mainWindow() || first.isEmpty()) return;
  const QString second = askChatLockPassword(mainWindow(), title, i18n_.tr(QStringLiteral("chatlock.confirm_placeholder")));
  if (!self || !mainWindow() || second.isEmpty()) return;
  // Both prompts are answered before the entries are judged. The format comes first, so two
  // different entries of which the first is malformed report the format error and not the
  // mismatch.
  if (!isChatLockPassword(first)) return chatLockToast(i18n_.tr(QStringLiteral("chatlock.format_error")));
  if (first != second) return chatLockToast(i18n_.tr(QStringLiteral("chatlock.mismatch")));
  setChatLockPassword(*api_, first, QString(), mainWindow(), [this, convId](int code) {
    if (code == 0) return setChatLockOf(convId, true);
    chatLockToast(chatLockErrorText(i18n_, code, 0));
  });
}

void AppController::reloadDeviceLock() {
  if (!mainWindow() || !securityPage_ || !securityPage_->deviceLockSection()) return;
  securityPage_->deviceLockSection()->reload();
}

}  // namespace pellumo::desktop
