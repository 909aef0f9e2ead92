// Which conversations and friend requests call for a desktop notification after a list update.
// Pure comparisons: the caller keeps the state per signed-in account and empties it on leaving.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include "desktop/main/conversation_item.h"
#include "desktop/main/row_list.h"

namespace pellumo::desktop {

// One conversation whose unread count grew since the previous update.
struct MessageNotification {
  QString convId;
  QString title;
  QString preview;
  qint64 newCount = 0;  // always at least 1
  bool mentioned = false;
  bool locked = false;  // chat-locked: the balloon must not show names or text

  bool operator==(const MessageNotification&) const = default;
};

struct MessageNotifyState {
  // Unread counts of the rows that had some: a list of tens of thousands is mostly read.
  QHash<QString, qint64> lastUnread;
  qint64 totalUnread = 0;  // unmuted rows of the last update
  bool primed = false;     // the first update only records
  RowList rows;            // the last rows given to collectRowNotifications
};

struct MessageNotifyContext {
  bool appActive = false;  // some window of the program is active
  QString currentConvId;   // the conversation the active window shows, else empty
  bool enabled = true;     // notifications switched on
};

// Compares the rows with the previous update and returns the rows to announce, in list order.
// Archived rows must already be left out by the caller. Changes only `state`.
[[nodiscard]] QList<MessageNotification> collectMessageNotifications(MessageNotifyState& state,
                                                                      const QList<ConversationItem>& items,
                                                                      const MessageNotifyContext& ctx);
// The same for the whole list, archived rows included (left out here): when the rows were made from
// the last ones by one step of edits, only the rows it names are compared.
[[nodiscard]] QList<MessageNotification> collectRowNotifications(MessageNotifyState& state, const RowList& rows,
                                                                  const MessageNotifyContext& ctx);

// One incoming friend request as the friend-request list holds it.
struct FriendRequestEntry {
  QString id;
  int status = 0;  // 0 pending
  qint64 createdMs = 0;
  QString fromNickname;
};

// What the session met of the pending requests: the newest time, and the ids met at that very time.
// Requests arrive newest last, so a list of any length is remembered in a few entries.
struct FriendRequestNotifyState {
  bool anyMet = false;
  qint64 newestMs = 0;
  QSet<QString> idsAtNewest;
  bool primed = false;  // the first list only records
};

// The requests to announce after a reload, in list order: pending, newer than any met before in
// this session (or met at the same time under another id), arrived after the first look, and newer
// than the user's seen marker. With notifications off the state is still updated and nothing is
// returned.
[[nodiscard]] QList<FriendRequestEntry> collectFriendRequestNotices(FriendRequestNotifyState& state,
                                                                    const QList<FriendRequestEntry>& requests,
                                                                    qint64 seenMs, bool enabled);

}  // namespace pellumo::desktop
