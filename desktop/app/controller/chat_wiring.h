// The account's chats: the chat binder and the services behind it (group pins, message reminders,
// reports), the chat panels' requests, the conversation information panels, and the history
// browser and conversation actions they lead to. Made before the main window; finished once the
// window's list extras exist; gone right after the window, with the account.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "desktop/app/controller/chat_neighbours.h"

class QWidget;

namespace pellumo::desktop {

class Account;
class ChannelInfoPanel;
class ChatBinder;
class ChatPanel;
class ConversationActions;
class DesktopNotifications;
class GroupInfoPanel;
class GroupPins;
class HistoryWiring;
class MessageReminders;
class MessageSearchWiring;
class RemindersDialog;
class ReportFlow;
struct MessageReminder;
struct ReportTarget;

class ChatWiring : public QObject {
  Q_OBJECT

 public:
  // Makes the chat binder, unless the account has no engine.
  ChatWiring(Account& account, MessageSearchWiring& search, ChatNeighbours neighbours);
  ~ChatWiring() override;
  ChatWiring(const ChatWiring&) = delete;
  ChatWiring& operator=(const ChatWiring&) = delete;

  // Once the main window's list extras exist: local tips, group pins and group calls in the chats;
  // media messages stored while the program was closed or offline go up again.
  void finish();

  // Binds a panel that the main window just switched to a conversation; null without a chat binder.
  std::function<void(const QString& convId, ChatPanel* panel)> chatBinderShow;

  // The information panel of the conversation the chat panel shows, by the conversation's kind.
  void openConversationInfo(ChatPanel* panel, const QString& convId);
  void sendPat(ChatPanel* panel, const QString& convId, const QString& userId);
  // Clears the conversation on the server; the panel says so once the server confirmed.
  void clearChatHistory(ChatPanel* panel, const QString& convId);
  void startReport(const ReportTarget& target, QWidget* from);
  // A due reminder: tray balloon, else a desktop notification, else a toast in the open window.
  void showReminderToast(const MessageReminder& reminder);
  // The list of pending reminders; at most one open.
  void openReminders();
  // Opens the conversation at the message (a reminder's click, the reminders list).
  void openConversationAt(const QString& convId, quint64 seq);
  // A click on the tray balloon of the conversation: true when it was the last due reminder's, which
  // then opens at the reminded message (once).
  bool openRemindedConversation(const QString& convId);

  [[nodiscard]] HistoryWiring* history() const { return history_.get(); }
  [[nodiscard]] ConversationActions* actions() const { return actions_.get(); }
  [[nodiscard]] GroupPins* groupPins() const { return groupPins_.get(); }
  [[nodiscard]] MessageReminders* messageReminders() const { return reminders_.get(); }
  [[nodiscard]] DesktopNotifications* reminderNotifications() const { return reminderNotifications_.get(); }
  [[nodiscard]] RemindersDialog* remindersDialog() const;

 private:
  void createBinder();
  void wireBinderRequests(ChatBinder& binder);
  void createReports();
  void addPushHooks();
  // Clears on the server; `shown` gets the text to show once the answer came, and whether it failed.
  void clearHistoryThen(const QString& convId, std::function<void(const QString& text, bool error)> shown);
  void wireChatPanel(ChatPanel* panel);
  // The sticker and coin buttons of a chat panel, once per panel.
  void wirePanelExtras(ChatPanel* panel);
  // "Send friend request" under a refused message: the new-friends page with that user's card.
  void openFriendVerification(const QString& userId);
  void openPrivateInfo(ChatPanel* panel, const QString& convId);
  void openGroupInfo(ChatPanel* panel, const QString& convId);
  void openChannelInfo(ChatPanel* panel, const QString& convId);
  // A conversation the user just joined (a channel's discussion group, from the chat or the
  // channel's information panel): the list and titles learn of it, then it shows.
  void openJoinedConversation(const QString& convId);
  [[nodiscard]] PeopleWiring* people() const;

  Account& account_;
  const ChatNeighbours neighbours_;
  std::unique_ptr<HistoryWiring> history_;
  std::unique_ptr<ConversationActions> actions_;
  std::unique_ptr<GroupPins> groupPins_;
  std::unique_ptr<MessageReminders> reminders_;
  std::unique_ptr<ReportFlow> reportFlow_;
  std::unique_ptr<DesktopNotifications> reminderNotifications_;
  QPointer<RemindersDialog> remindersDialog_;
  // The conversation and message of the last reminder shown, for a click on its notification.
  QString reminderConvId_;
  quint64 reminderSeq_ = 0;
};

}  // namespace pellumo::desktop
