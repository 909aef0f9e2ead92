// This client's one group call: between the group call service and the call media it keeps the
// call's state, makes the media once the server let the user in, turns the media's reports into
// what the call window shows and tells the user about refusals and failures.
#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

#include "desktop/calls/group_call_info.h"
#include "desktop/calls/group_calls.h"
#include "desktop/calls/media/group_call_media.h"

namespace pellumo::desktop {

class GroupCallSession : public QObject {
  Q_OBJECT
 public:
  enum State : int { Idle = 0, Ringing = 1, Joining = 2, InCall = 3, Ended = 4 };

  GroupCallSession(GroupCalls* calls, GroupCallMediaFactory mediaFactory, QObject* parent = nullptr);
  ~GroupCallSession() override;

  void setBusyHook(std::function<bool()> hook) { busyHook_ = std::move(hook); }
  void setEndDelay(int ms) { endTimer_.setInterval(ms); }

  bool start(const QString& groupId, bool video, const QList<QString>& inviteeIds);
  bool acceptRinging();
  bool joinGroup(const QString& groupId);
  void rejectRinging();
  // Refuses the ringing call or leaves the one joined or being joined; `answered` runs once the
  // server answered, or at once when there was nothing to tell it.
  void hangup(std::function<void()> answered = {});
  void invite(const QList<QString>& userIds, GroupCalls::InviteCallback completion);
  void setMicMuted(bool muted);
  void setCameraEnabled(bool on);

  [[nodiscard]] State state() const { return state_; }
  [[nodiscard]] QString groupId() const;
  [[nodiscard]] std::optional<GroupCallInfo> currentCall() const;
  [[nodiscard]] QString ringingInviterId() const;
  // The signed-in user's id; empty without the group call service.
  [[nodiscard]] QString myUserId() const { return calls_ ? calls_->myUserId() : QString(); }
  [[nodiscard]] bool isVideo() const { return video_; }
  [[nodiscard]] bool micMuted() const { return micMuted_; }
  [[nodiscard]] bool cameraOn() const { return cameraOn_; }
  [[nodiscard]] bool mediaConnected() const { return mediaConnected_; }
  // The call's media found no usable microphone: the others hear nothing of this user.
  [[nodiscard]] bool microphoneMissing() const { return microphoneMissing_; }
  [[nodiscard]] qint64 connectedAtMs() const { return connectedAtMs_; }
  [[nodiscard]] const QStringList& speakingUsers() const { return speakingUsers_; }
  [[nodiscard]] const QString& endKey() const { return endKey_; }
  [[nodiscard]] QImage latestFrame(const QString& userId) const { return frames_.value(userId); }
  [[nodiscard]] bool isRemoteMuted(const QString& userId) const { return audioMuted_.value(userId, false); }
  [[nodiscard]] bool isCameraOff(const QString& userId) const;
  // The media of the running call, if any (for tests and the call window).
  [[nodiscard]] GroupCallMedia* media() const { return media_.data(); }

 signals:
  void changed();
  void videoFrame(QString userId);
  // Code 0: key is an i18n key. Otherwise key is empty and code is a server error code.
  void notice(QString key, int code);

 private:
  [[nodiscard]] GroupCalls::EnteredCallback enteredHandler();
  [[nodiscard]] bool busy() const;
  void onEntered(int code, const LiveKitAccess& access);
  void startMedia(const LiveKitAccess& access);
  void finish(const QString& key);
  void onEndTimer();
  void onRingingChanged();
  void onCurrentChanged();
  void onParticipantsChanged();
  void resetToIdle();

  QPointer<GroupCalls> calls_;
  GroupCallMediaFactory mediaFactory_;
  std::function<bool()> busyHook_;
  QPointer<GroupCallMedia> media_;
  State state_ = Idle;
  QString groupId_;
  bool mediaConnected_ = false;
  bool microphoneMissing_ = false;
  bool micMuted_ = false;
  qint64 connectedAtMs_ = 0;
  QStringList speakingUsers_;
  QHash<QString, bool> audioMuted_;
  QHash<QString, bool> videoMuted_;
  QHash<QString, QImage> frames_;
  bool video_ = false;
  bool cameraOn_ = true;
  QString endKey_;
  QTimer endTimer_;
  quint64 attempt_ = 0;
  // A join hung up before the server let the user in: left once it does, and then this runs.
  std::function<void()> abandonedJoinAnswered_;
};

}  // namespace pellumo::desktop
