// The account's group calls: the running call of each group this client watches, the invitation
// ringing for the user, and the one call the user has joined, kept alive on the server.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "desktop/calls/group_call_info.h"

class QJsonObject;

namespace pellumo::desktop {

class ApiClient;

class GroupCalls : public QObject {
  Q_OBJECT
 public:
  using EnteredCallback = std::function<void(int code, const GroupCallInfo& call, const LiveKitAccess& access,
                                             const QList<QString>& busyIds)>;
  using InviteCallback = std::function<void(int code, const QList<QString>& busyIds)>;
  // Runs one reading job away from the GUI thread.
  using DecodeRunner = std::function<void(std::function<void()> job)>;

  GroupCalls(ApiClient& api, QString myUserId, QObject* parent = nullptr);
  ~GroupCalls() override;

  void create(const QString& groupId, bool video, const QList<QString>& inviteeIds, EnteredCallback callback);
  void join(const QString& callId, EnteredCallback callback);
  void invite(const QList<QString>& userIds, InviteCallback callback);
  // Each tells the server; `answered` runs once it answered, or at once when there is nothing to
  // tell.
  void reject(std::function<void()> answered = {});
  void leave(std::function<void()> answered = {});

  [[nodiscard]] std::optional<GroupCallInfo> callForGroup(const QString& groupId) const;
  // Whether a group's calls are ignored, and whether to reload its running call.
  void watchGroup(const QString& groupId, bool suppressed, bool refresh);
  // A push about a call is read here when short, else on a worker (a call listing members by the
  // thousand); either way the pushes take effect in the order they came.
  void handlePush(const QString& type, const QByteArray& payload);
  // Where long pushes are read: the global thread pool unless set (tests hold the jobs).
  void setDecodeRunner(DecodeRunner runner) { decodeRunner_ = std::move(runner); }
  void reset();
  void clearCurrent();
  void setKeepaliveInterval(int ms);

  [[nodiscard]] const QString& myUserId() const { return myUserId_; }
  [[nodiscard]] const std::optional<GroupCallInfo>& ringing() const { return ringing_; }
  [[nodiscard]] const QString& ringingInviterId() const { return ringingInviterId_; }
  [[nodiscard]] const std::optional<GroupCallInfo>& current() const { return current_; }

 signals:
  void groupChanged(QString groupId);
  void joinTerminated();
  void ringingChanged();
  void currentChanged();

 private:
  struct PushRead;
  void enter(const QString& path, const QJsonObject& body, EnteredCallback callback);
  // Applies the pushes read, from the oldest, up to the first one still being read.
  void applyReadPushes();
  void applyPush(const PushRead& push);
  void keepalive();
  void loadGroup(const QString& groupId);
  void storeGroupCall(const GroupCallInfo& call);
  void applyCall(const GroupCallInfo& call);
  void terminateJoin(const QString& callId);
  void clearRinging();
  void endCurrent();
  void post(const QString& path, const QByteArray& body, std::function<void()> answered = {});

  ApiClient& api_;
  QString myUserId_;
  QHash<QString, GroupCallInfo> knownCalls_;
  std::optional<GroupCallInfo> ringing_;
  QString ringingInviterId_;
  std::optional<GroupCallInfo> current_;
  QSet<QString> suppressedGroups_;
  QHash<QString, quint64> loadSequence_;
  QTimer keepaliveTimer_;
  QString joiningCallId_;
  bool joiningFromInvite_ = false;
  quint64 joinGeneration_ = 0;
  quint64 keepaliveGeneration_ = 0;
  quint64 resetGeneration_ = 0;
  std::deque<std::shared_ptr<PushRead>> pushes_;  // in the order they came
  DecodeRunner decodeRunner_;
};

}  // namespace pellumo::desktop
