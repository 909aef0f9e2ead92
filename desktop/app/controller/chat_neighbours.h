// What the chats ask of the account's other features: the chat lock, links, people, calls, coins,
// stickers, avatars, backgrounds and the shell. Each call is looked up when it runs, so a feature
// made after the chats is reached all the same; an empty member does nothing.
#pragma once

#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace pellumo::desktop {

class AvatarVideoWiring;
class AvatarWiring;
class BackgroundWiring;
class CallWiring;
class ChatPanel;
class CoinWiring;
class NotifySound;
class PeopleWiring;
class TrayIcon;

struct ChatNeighbours {
  // The chat lock: a conversation locked and not unlocked in this run, a panel that carries its
  // passcode gate, and turning a conversation's lock on or off.
  std::function<bool(const QString& convId)> isChatGated;
  std::function<bool(QObject* panel)> hasChatLockGate;
  std::function<void(const QString& convId, bool on)> toggleChatLock;
  // Whether the panel's chat stays hidden: the panel carries the gate or the conversation is locked.
  [[nodiscard]] bool isPanelGated(QObject* panel, const QString& convId) const {
    return (hasChatLockGate && hasChatLockGate(panel)) || (isChatGated && isChatGated(convId));
  }
  // Authorisation, group and channel links of messages.
  std::function<void(const QString& link)> openAppLink;
  std::function<void()> showMainWindow;
  // The conversation list takes its rows again: a draft saved while its chat is not the one shown
  // in the main window changes its row.
  std::function<void()> refreshConversationList;
  // The account's other wirings; each may answer null.
  std::function<PeopleWiring*()> people;
  std::function<CallWiring*()> calls;
  std::function<CoinWiring*()> coins;
  std::function<void(ChatPanel* panel, const QString& convId, QWidget* anchor)> showStickerPanel;
  std::function<AvatarWiring*()> avatars;
  std::function<AvatarVideoWiring*()> avatarVideos;
  std::function<BackgroundWiring*()> backgrounds;
  // The shell: the notification sound, the tray icon and whether it shows.
  std::function<NotifySound*()> notifySound;
  std::function<TrayIcon*()> trayIcon;
  std::function<bool()> trayIconVisible;
};

}  // namespace pellumo::desktop
