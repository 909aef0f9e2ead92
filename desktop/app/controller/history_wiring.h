// The chat history browser of a conversation and its providers, jumping to a message, and the
// forward dialog's candidates. Owned by the chat wiring; gone with the account.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "desktop/ui/lazy_names.h"

namespace pellumo::desktop {

class Account;
class ChatBinder;
class ChatPanel;
class MessageSearchWiring;
struct ChatNeighbours;
struct ConversationItem;
struct ForwardTarget;
struct HistoryItem;
struct HistoryMember;
struct HistorySearchHit;
enum class HistoryCategory;

class HistoryWiring : public QObject {
  Q_OBJECT

 public:
  HistoryWiring(Account& account, MessageSearchWiring& search, const ChatNeighbours& neighbours);
  ~HistoryWiring() override;
  HistoryWiring(const HistoryWiring&) = delete;
  HistoryWiring& operator=(const HistoryWiring&) = delete;

  // The binder's forward targets and members' roles.
  void wireBinder(ChatBinder& binder);

  // Opens the history browser of the conversation over the panel, none while the chat is locked.
  // At most one per panel: the open one is raised, or replaced when it browses another conversation.
  void openChatHistory(ChatPanel* panel, const QString& convId);
  // Brings the conversation to the front and, on the next event-loop turn, jumps to `seq` (0: none)
  // in the panel showing it, while that panel still shows the conversation.
  void showConversationAt(const QString& convId, quint64 seq);
  // The forward dialog's candidates: the conversation list's rows in order, each id once.
  [[nodiscard]] QList<ForwardTarget> forwardTargets() const;
  [[nodiscard]] static QList<ForwardTarget> forwardTargetsOf(const QList<ConversationItem>& rows);
  // The history browser's providers for one conversation; empty without the account's store or
  // title cache.
  [[nodiscard]] QList<HistorySearchHit> historySearch(const QString& convId, const QString& query) const;
  [[nodiscard]] QList<HistoryItem> historyItems(const QString& convId, HistoryCategory category) const;
  [[nodiscard]] LazyNames historyMembers(const QString& convId) const;

 private:
  Account& account_;
  MessageSearchWiring& search_;
  const ChatNeighbours& neighbours_;
};

}  // namespace pellumo::desktop
