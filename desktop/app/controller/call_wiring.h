// The account's calls: the one-to-one controller and the group call session with their windows,
// the ways the user starts, joins and fills calls, and the member picker they share. Made once the
// contacts exist; a running call is hung up when it goes, while the REST client still carries the
// session.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace pellumo::desktop {

class Account;
class CallController;
class CallWindow;
class ChatPanel;
class GroupCallSession;
class GroupCallWindow;
class PeopleWiring;
struct ControllerSeams;

class CallWiring : public QObject {
  Q_OBJECT

 public:
  // `people` may be null; with it, the contact card offers calls.
  CallWiring(Account& account, const ControllerSeams& seams, PeopleWiring* people);
  ~CallWiring() override;
  CallWiring(const CallWiring&) = delete;
  CallWiring& operator=(const CallWiring&) = delete;

  // A one-to-one call is current and not ended.
  [[nodiscard]] bool hasActiveCall() const;
  // Hangs up the one-to-one call and leaves, refuses or gives up joining the group call, as the
  // program's end does; `answered` runs once the server answered all of it. False, and `answered`
  // dropped, when there was no call.
  [[nodiscard]] bool endCalls(std::function<void()> answered);
  void startConversationCall(const QString& convId, bool video);
  void startCallTo(const QString& userId, bool video);
  void joinGroupCall(const QString& groupId);
  void startGroupCall(ChatPanel* panel, const QString& convId, bool video);
  void inviteToGroupCall(const QString& groupId, const QList<QString>& inCall);
  // Loads the group's members afresh and lets the user pick at most `limit` of them (0: no limit)
  // besides `fixedIds`; `capacity` is the call size the full-call tip names. `then` runs at most
  // once, with a non-empty list.
  void pickGroupMembers(QObject* parent, const QString& groupId, const QList<QString>& fixedIds, int limit,
                        int capacity, std::function<void(const QList<QString>&)> then);
  // The call buttons and the group call bar of a chat panel, as the call objects allow.
  void wireCallButtons(ChatPanel* panel);

  [[nodiscard]] CallController* callController() const { return callController_.get(); }
  [[nodiscard]] CallWindow* callWindow() const { return callWindow_.get(); }
  [[nodiscard]] GroupCallSession* groupCallSession() const { return groupCallSession_.get(); }
  [[nodiscard]] GroupCallWindow* groupCallWindow() const { return groupCallWindow_.get(); }

 private:
  void createGroupCalls(bool dark);
  void applyCallButtons(ChatPanel* panel) const;

  Account& account_;
  const ControllerSeams& seams_;
  std::unique_ptr<CallController> callController_;
  std::unique_ptr<CallWindow> callWindow_;
  std::unique_ptr<GroupCallSession> groupCallSession_;
  std::unique_ptr<GroupCallWindow> groupCallWindow_;
};

}  // namespace pellumo::desktop
