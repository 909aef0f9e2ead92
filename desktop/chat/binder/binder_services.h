// What the chat binder reaches of services that other areas provide: group pins and mute states,
// running group calls, a channel's information and its posts' reactions, counts and comments.
// Each is absent while the binder's pointer or hook is null; the binder then leaves that bar or
// action empty.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

#include "desktop/channels/post_reactions.h"

class QWidget;

namespace pellumo::desktop {

class ChatPanel;

// One pinned message of a group, as the server sent it.
struct GroupPinEntry {
  quint64 seq = 0;
  QString pinnedBy;
  qint64 pinnedMs = 0;
  QJsonObject message;  // carries "sender_id"
};

// The user may not write: the whole group is muted, or the user until a time (0: not timed).
struct GroupMuteState {
  bool muteAll = false;
  qint64 untilMs = 0;
};

// Pinned messages, roles, mute states and notices of groups.
class GroupPinsService : public QObject {
  Q_OBJECT
 public:
  using CodeReply = std::function<void(int code)>;

  explicit GroupPinsService(QObject* parent = nullptr) : QObject(parent) {}

  virtual void ensureLoaded(const QString& convId) = 0;
  virtual void refreshRole(const QString& convId) = 0;
  [[nodiscard]] virtual QList<GroupPinEntry> pinEntries(const QString& convId) const = 0;
  [[nodiscard]] virtual QSet<quint64> pins(const QString& convId) const = 0;
  // The first `limit` pins in the list's order, and how many the group holds: a bar shows a few.
  [[nodiscard]] virtual QList<GroupPinEntry> firstPins(const QString& convId, int limit) const {
    return pinEntries(convId).mid(0, limit);
  }
  [[nodiscard]] virtual qsizetype pinCount(const QString& convId) const { return pins(convId).size(); }
  [[nodiscard]] virtual bool isManager(const QString& convId) const = 0;
  [[nodiscard]] virtual std::optional<GroupMuteState> muteState(const QString& convId, qint64 nowMs) const = 0;
  // The send-blocked hint of a mute state.
  [[nodiscard]] virtual QString muteHintText(const GroupMuteState& state) const = 0;
  // The group notice when it is set to scroll over the chat, else empty.
  [[nodiscard]] virtual QString scrollNotice(const QString& convId) const = 0;
  // A one-line preview of a pinned message, at most `maxChars` characters.
  [[nodiscard]] virtual QString previewText(const QJsonObject& message, int maxChars) const = 0;
  virtual void pin(const QString& convId, quint64 seq, CodeReply reply) = 0;
  virtual void unpin(const QString& convId, quint64 seq, CodeReply reply) = 0;

 signals:
  void changed(QString convId);
};

// A call running in a group, as far as the chat's call bar needs it.
struct GroupCallSummary {
  QString callId;
  int participants = 0;
};

// Running group calls and the call bar of a chat panel.
class GroupCallsService : public QObject {
  Q_OBJECT
 public:
  explicit GroupCallsService(QObject* parent = nullptr) : QObject(parent) {}

  [[nodiscard]] virtual std::optional<GroupCallSummary> callForGroup(const QString& groupId) const = 0;
  // The call the user is in now; empty when none.
  [[nodiscard]] virtual QString currentCallId() const = 0;
  virtual void watchGroup(const QString& groupId, bool removed, bool fresh) = 0;
  // Shows the panel's call bar with the participant count (below 1 hides it).
  virtual void showCallBar(ChatPanel* panel, int participants, bool showJoin) = 0;

 signals:
  // An empty group id means every group.
  void groupChanged(QString groupId);
  void currentChanged();
};

// The information of one channel, loaded for one chat panel and living with it.
class ChannelInfoSource : public QObject {
  Q_OBJECT
 public:
  using JoinReply = std::function<void(int code, const QString& status, const QString& groupId)>;

  explicit ChannelInfoSource(QObject* parent = nullptr) : QObject(parent) {}

  [[nodiscard]] virtual QString conversationId() const = 0;
  virtual void load() = 0;
  // -1 before loading or without a role, 0 subscriber, 1 admin, 2 owner.
  [[nodiscard]] virtual int myRole() const = 0;
  [[nodiscard]] virtual QString discussionGroupName() const = 0;
  virtual void joinDiscussion(JoinReply reply) = 0;

 signals:
  void changed();
};

// Creates the channel information of a channel conversation, parented to the panel.
using ChannelInfoFactory = std::function<ChannelInfoSource*(const QString& convId, ChatPanel* panel)>;

// REST calls on channel posts. Replies are dropped once `context` is gone. Unset members are absent.
struct ChannelPostCalls {
  using ReactionsReply = std::function<void(int code, const QHash<quint64, PostReactions>& reactions)>;
  using CountsReply = std::function<void(int code, const QHash<quint64, int>& counts)>;
  using CodeReply = std::function<void(int code)>;

  std::function<void(const QString& channelId, const QList<quint64>& seqs, QObject* context, ReactionsReply)>
      loadReactions;
  std::function<void(const QString& channelId, const QList<quint64>& seqs, QObject* context, CountsReply)>
      loadCommentCounts;
  // An empty emoji clears the user's reaction.
  std::function<void(const QString& channelId, quint64 seq, const QString& emoji, QObject* context, CodeReply)>
      setReaction;
  // Opens the comments dialog of a post over the panel; `countChanged` runs when comments change.
  // Returns the dialog (deleted on close) so that only one stays open.
  std::function<QWidget*(ChatPanel* panel, const QString& channelId, quint64 seq,
                         std::function<void(quint64 seq)> countChanged)>
      openComments;
};

}  // namespace pellumo::desktop
