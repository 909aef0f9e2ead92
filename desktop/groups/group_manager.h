// The service of one group conversation: loads its information, members and join requests, and sends
// every administrative change, reloading the group after each one that succeeds.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "desktop/groups/group_records.h"

namespace pellumo::desktop {

class ApiClient;
struct ApiResult;

class GroupManager : public QObject {
  Q_OBJECT

 public:
  // 0 success, -1 network failure, 1001 refused without a request, else the server's code.
  using Done = std::function<void(int code)>;
  using AddDone = std::function<void(int code, int added, int pending)>;

  GroupManager(ApiClient& api, QString convId, QString myUserId, QObject* parent);

  [[nodiscard]] ApiClient& api() const { return api_; }
  [[nodiscard]] const QString& convId() const { return convId_; }
  [[nodiscard]] const QString& groupId() const { return groupId_; }
  [[nodiscard]] const QString& myUserId() const { return myUserId_; }
  [[nodiscard]] const GroupInfo& info() const { return info_; }
  [[nodiscard]] const QList<GroupMember>& members() const { return members_; }
  [[nodiscard]] const QList<GroupJoinRequest>& joinRequests() const { return joinRequests_; }
  // True once a member list has been accepted, so callers can tell it from an empty one.
  [[nodiscard]] bool membersLoaded() const { return membersLoaded_; }
  // The code of the last member or join-request load when it failed (-1 network, 1003 unreadable),
  // 0 after one that succeeded: a failed load is no empty list.
  [[nodiscard]] int membersLoadFailure() const { return membersFailure_; }
  [[nodiscard]] int joinRequestsLoadFailure() const { return joinRequestsFailure_; }
  // The first member with exactly this id, or null; looked up by hash, at any list length.
  [[nodiscard]] const GroupMember* member(const QString& userId) const;

  void load();
  void loadMembers();
  void loadJoinRequests();
  // Pushed event names: every "group_" event reloads.
  void onEvent(const QString& type);

  void addMembers(const QStringList& userIds, AddDone done);
  void handleJoinRequest(const QString& requestId, bool accept, Done done);
  void setField(const QString& field, const QString& value, Done done);
  void setMyNickname(const QString& text, Done done);
  void setMyRemark(const QString& text, Done done);
  void setAvatar(const QString& fileId, Done done);
  void setAvatarVideo(const QString& fileId, Done done);
  void setNotice(const QString& text, Done done);
  void setNoticeScroll(bool on, Done done);
  void setSetting(const QString& key, bool on, Done done);
  void setAdmin(const QString& userId, bool admin, Done done);
  void setMemberMute(const QString& userId, qint64 untilMs, Done done);
  void removeMember(const QString& userId, Done done);
  // No reload after a successful leave or dissolve: the group is gone for the user.
  void leave(Done done);
  void transferOwner(const QString& userId, Done done);
  void dissolve(Done done);

  // Pending join requests asked for, and so the most that are held.
  static constexpr int kJoinRequestLimit = 50;
  static constexpr int kNicknameLimit = 32;
  static constexpr int kAvatarVideoTimeoutMs = 30000;

 signals:
  void changed();
  void loadFailed(int code);
  void gone();

 private:
  void mutate(const QByteArray& method, const QString& path, const QJsonObject& body, Done done, int timeoutMs = 0,
              bool reloadAfter = true);
  void writeMember(const QString& userId, const QJsonObject& body, Done done);
  void onInfoReply(const ApiResult& result);
  void applyMembers(quint64 generation, QList<GroupMember> members, QHash<QString, qsizetype> index, bool ok,
                    int code);
  [[nodiscard]] QString memberPath(const QString& userId) const;

  ApiClient& api_;
  QString convId_;
  QString groupId_;
  QString myUserId_;
  GroupInfo info_;
  QList<GroupMember> members_;
  QHash<QString, qsizetype> memberIndex_;  // user id to its first row in members_
  QList<GroupJoinRequest> joinRequests_;
  bool membersLoaded_ = false;
  int membersFailure_ = 0;
  int joinRequestsFailure_ = 0;
  quint64 infoGeneration_ = 0;
  quint64 memberGeneration_ = 0;
  quint64 joinGeneration_ = 0;
};

}  // namespace pellumo::desktop
