// The conversation actions of the main window's list and the information panels: flags such as
// pinned, muted and hidden, marking read or unread, the chat lock switch and deleting a
// conversation with its local history. Owned by the chat wiring; gone with the account.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace pellumo::desktop {

class Account;
struct ChatNeighbours;

class ConversationActions : public QObject {
  Q_OBJECT

 public:
  ConversationActions(Account& account, const ChatNeighbours& neighbours);
  ~ConversationActions() override;
  ConversationActions(const ConversationActions&) = delete;
  ConversationActions& operator=(const ConversationActions&) = delete;

  void patchConversation(const QString& convId, const QString& field, bool value);
  void markConversationRead(const QString& convId);
  // Asks first; the account may be left while the question is open.
  void deleteConversation(const QString& convId);
  void clearMarkedUnread(const QString& convId);
  // The answer of a confirmed deletion; `unsentIds` are the client ids of the unsent rows then.
  void onDeleteAnswer(const QString& convId, quint64 upToSeq, const QStringList& unsentIds, int code,
                      quint64 clearSeq, bool applied);
  void onPatchAnswer(const QString& convId, const QString& field, bool value, int code);
  void toastMainPanelError(int code);
  // The conversation's pinned (else muted) flag as the list has it.
  [[nodiscard]] bool rowFlag(const QString& convId, bool pinned) const;

 private:
  Account& account_;
  const ChatNeighbours& neighbours_;
};

}  // namespace pellumo::desktop
