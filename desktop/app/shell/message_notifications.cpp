#include "desktop/app/shell/message_notifications.h"

namespace pellumo::desktop {

namespace {

// Every row compared with the last update; archived rows are passed over when asked. Rows are read
// where they lie: a long list is not copied for this.
template <typename Rows>
QList<MessageNotification> compareAll(MessageNotifyState& state, const Rows& rows, const MessageNotifyContext& ctx,
                                      bool skipArchived) {
  QList<MessageNotification> out;
  QHash<QString, qint64> seen;
  state.totalUnread = 0;
  for (const ConversationItem& row : rows) {
    if (skipArchived && row.archived) continue;
    const auto unread = static_cast<qint64>(row.unread);
    if (unread != 0) seen.insert(row.id, unread);
    if (!row.muted) state.totalUnread += unread;
    if (!state.primed) continue;
    const qint64 old = state.lastUnread.value(row.id, 0);
    if (old >= unread) continue;
    if (!ctx.enabled) continue;
    if (ctx.appActive && row.id == ctx.currentConvId) continue;
    if (row.muted && !row.mentioned) continue;
    out.append(MessageNotification{row.id, row.title, row.preview, unread - old, row.mentioned, row.locked});
  }
  state.lastUnread = std::move(seen);
  state.primed = true;
  return out;
}

}  // namespace

QList<MessageNotification> collectMessageNotifications(MessageNotifyState& state, const QList<ConversationItem>& items,
                                                       const MessageNotifyContext& ctx) {
  return compareAll(state, items, ctx, false);
}

QList<MessageNotification> collectRowNotifications(MessageNotifyState& state, const RowList& rows,
                                                   const MessageNotifyContext& ctx) {
  QList<const RowEdits*> steps;
  const bool follow = state.primed && rows.editsSince(state.rows, &steps) && steps.size() <= 1;
  state.rows = rows;
  if (!follow) return compareAll(state, rows, ctx, true);
  // One step of edits: the rows it does not name are as they were, so they announce nothing.
  QList<MessageNotification> out;
  for (const RowEdits* step : steps) {
    QSet<QString> back;
    for (const auto& [at, row] : step->inserted)
      if (!row.archived) back.insert(row.id);
    for (const auto& [at, row] : step->removed) {
      if (row.archived) continue;
      if (!row.muted) state.totalUnread -= static_cast<qint64>(row.unread);
      if (!back.contains(row.id)) state.lastUnread.remove(row.id);
    }
    for (const auto& [at, row] : step->inserted) {
      if (row.archived) continue;
      const auto unread = static_cast<qint64>(row.unread);
      if (!row.muted) state.totalUnread += unread;
      const qint64 old = state.lastUnread.value(row.id, 0);
      if (unread != 0)
        state.lastUnread.insert(row.id, unread);
      else
        state.lastUnread.remove(row.id);
      if (old >= unread || !ctx.enabled) continue;
      if (ctx.appActive && row.id == ctx.currentConvId) continue;
      if (row.muted && !row.mentioned) continue;
      out.append(MessageNotification{row.id, row.title, row.preview, unread - old, row.mentioned, row.locked});
    }
  }
  return out;
}

QList<FriendRequestEntry> collectFriendRequestNotices(FriendRequestNotifyState& state,
                                                      const QList<FriendRequestEntry>& requests, qint64 seenMs,
                                                      bool enabled) {
  QList<FriendRequestEntry> out;
  const bool wasPrimed = state.primed;
  // Met is judged against what was known before this list; the newest of this list is kept after.
  FriendRequestNotifyState next = state;
  next.primed = true;
  for (const FriendRequestEntry& request : requests) {
    if (request.status != 0) continue;
    const bool met = state.anyMet && (request.createdMs < state.newestMs ||
                                      (request.createdMs == state.newestMs && state.idsAtNewest.contains(request.id)));
    if (met) continue;
    if (!next.anyMet || request.createdMs > next.newestMs) {
      next.anyMet = true;
      next.newestMs = request.createdMs;
      next.idsAtNewest = {request.id};
    } else if (request.createdMs == next.newestMs) {
      next.idsAtNewest.insert(request.id);
    }
    if (wasPrimed && enabled && seenMs < request.createdMs) out.append(request);
  }
  state = std::move(next);
  return out;
}

}  // namespace pellumo::desktop
