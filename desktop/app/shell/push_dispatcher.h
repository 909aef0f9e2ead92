// Routes the server's notification frames to the account services by event name, and reloads
// what may have changed while the connection was down. Each service is reached through a hook
// that the owner sets while the service exists; a null hook is an absent service and is skipped.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace pellumo::desktop {

class EngineHost;
class I18n;

struct PushHooks {
  using Action = std::function<void()>;
  using PayloadAction = std::function<void(const QByteArray& payload)>;
  using EveryAction = std::function<void(const QString& type, const QByteArray& payload)>;

  // Pushes without payload.
  Action refreshTitles;          // TitleCache::refresh
  Action loadFriendRequests;     // FriendRequests::load
  Action loadStickers;           // Stickers::load
  Action loadFolders;            // ConvFolders::load
  Action loadProfile;            // MyProfile::load
  Action reloadDeviceLock;       // the security page's device-lock section, when created
  Action refreshConversations;   // ConversationSync::refresh

  // Pushes with payload, in dispatch order.
  Action loadWalletBalance;                                   // "wallet_changed"
  PayloadAction cashOrderStatus;                              // "cash_order_status", when the wallet page exists
  EveryAction groupCalls;                                     // every type
  EveryAction coinStatus;                                     // every type
  PayloadAction favoritesChanged;                             // "favorites_changed"
  std::function<bool()> mainWindowExists;                     // "conv_changed" acts only with a main window
  std::function<void(const QString& convId)> refreshChannelProfile;         // TitleCache::refreshChannelProfile
  std::function<void(const QString& convId, const QString& text)> closeConversation;  // MainWindow::closeConversation
  PayloadAction notesChanged;                                 // "notes_changed"
  EveryAction groupPins;                                      // every type
  PayloadAction commentReply;                                 // "channel_comment_reply"
  EveryAction moments;                                        // every type
  EveryAction updater;                                        // every type (AppUpdater::onPush)

  // Back online, in this order after refreshConversations, refreshTitles and loadFriendRequests.
  Action recountMomentNotices;
  Action syncNotes;  // NoteCloud::sync: edits made offline go out
  Action resetCoinPending;
  Action fetchPeerRead;  // ChatBinder::fetchPeerRead of the listed conversations
  Action refreshGroupRoles;
};

class PushDispatcher : public QObject {
  Q_OBJECT
 public:
  PushDispatcher(const I18n& i18n, QObject* parent = nullptr);

  PushHooks hooks;

  // Connects the engine host's notification and connection-state signals; the connections end
  // with this object or the host.
  void attach(EngineHost& host);

  void handlePush(const QString& type);
  void handlePushPayload(const QString& type, const QByteArray& payload);
  // Reloads after a transition into online (state 4): the first at once, and after a reconnection at
  // most once per spacing: one that comes within it owes one reload at its end, made then if still
  // online. Other states do nothing else.
  void onConnectionState(int state);
  static constexpr int kReloadSpacingMs = 60000;
  void setReloadSpacingMs(int ms) { reloadSpacingMs_ = ms; }

 private:
  void handleConversationChanged(const QByteArray& payload);
  void reload();
  void reloadAfterReconnect();

  const I18n& i18n_;
  int reloadSpacingMs_ = kReloadSpacingMs;
  bool online_ = false;
  bool reloadedOnce_ = false;
  QElapsedTimer sinceReload_;  // since the last reload after a reconnection
  QTimer owedReload_;
};

// The caption of a due reminder's balloon: "Message Reminder", then " · " and the title if any.
[[nodiscard]] QString reminderCaption(const I18n& i18n, const QString& conversationTitle);

}  // namespace pellumo::desktop
