// Reconciling an open chat with only the message rows the store wrote since the panel last
// matched it, so that a new or changed message costs the same with 50 or 1,000 rows open.
// Whatever cannot be placed exactly as the full reload would place it goes to the full reload.
#include <QSet>

#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/binder/same_stored.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/chat/items/message_keys.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/notices/local_tips.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/engine_host.h"

namespace pellumo::desktop {

namespace {

// More writes than this (a history page, a wipe) are cheaper to read again whole.
constexpr size_t kMaxChanges = 16;
// The newest rows read besides the changed ones, to find where the shown rows meet them.
constexpr int kTailSlack = 4;
constexpr int kTailAttempts = 3;

QString keyOf(uint64_t seq, const std::string& clientMsgId) {
  StoredMessage message;
  message.seq = seq;
  message.clientMsgId = clientMsgId;
  return rowKey(message);
}

// Whether a write reaches the rows a list holds: a row it holds, or a sequence between its first
// and last numbered rows.
bool touchesHeldRows(const std::vector<MessageStore::MessageChange>& changes, const MessageListView& list) {
  const quint64 oldest = list.oldestSeq();
  const quint64 newest = list.newestSeq();
  const auto within = [&](uint64_t seq) { return seq != 0 && seq >= oldest && seq <= newest; };
  for (const MessageStore::MessageChange& change : changes) {
    if (change.before && (list.hasRow(keyOf(change.beforeSeq, change.beforeClientMsgId)) || within(change.beforeSeq)))
      return true;
    if (change.after && (list.hasRow(keyOf(change.afterSeq, change.afterClientMsgId)) || within(change.afterSeq)))
      return true;
  }
  return false;
}

// The row keeps its place on the newest page: sent rows stand by seq, failed ones by time,
// waiting ones by insertion.
bool samePlace(const StoredMessage& was, const StoredMessage& now) {
  if (was.seq != now.seq) return false;
  if (now.seq != 0) return true;
  const bool failedBefore = was.status == kMessageFailed;
  if (failedBefore != (now.status == kMessageFailed)) return false;
  return !failedBefore || was.sendTimeMs == now.sendTimeMs;
}

}  // namespace

void ChatBinder::markSynced(ChatPanel* panel, const QString& convId, quint64 stamp) {
  PanelState& state = stateOf(panel);
  state.syncConv = convId;
  state.syncStamp = stamp;
}

bool ChatBinder::applyChanges(ChatPanel* panel, const QString& convId) {
  MessageStore* store = host_->store();
  PanelState& state = stateOf(panel);
  if (store == nullptr || state.syncStamp == 0 || state.syncConv != convId) return false;
  const quint64 stamp = store->changeStamp();
  const std::string conv = convId.toStdString();
  std::vector<MessageStore::MessageChange> changes;
  if (!store->changesSince(conv, state.syncStamp, &changes) || changes.size() > kMaxChanges) return false;
  MessageListView* list = panel->messageList();
  if (list->hasNewerRows()) {
    // The rows held end above the newest: messages below them are only counted.
    if (touchesHeldRows(changes, *list)) return false;
    countUnseenBelow(panel, convId);
    state.syncStamp = stamp;
    return true;
  }
  if (localTips_ && !localTips_->forConversation(convId).isEmpty()) return false;
  const auto cacheIt = pageCache_.find(convId);
  if (cacheIt == pageCache_.end()) return false;
  PageCache& cache = *cacheIt;
  const PeerMarks marks = builder_->peerMarks(convId);
  if (!(cache.marks == marks)) return false;
  // Nothing a row shows was written since the rows last matched the store (a reload of the
  // binder's own took the change in already).
  if (changes.empty()) {
    state.syncStamp = stamp;
    return true;
  }
  const int rowsShown = list->rowCount();
  if (rowsShown == 0) return false;

  QSet<QString> changedKeys;
  QSet<quint64> changedSeqs;
  for (const MessageStore::MessageChange& change : changes) {
    if (change.before) {
      changedKeys.insert(keyOf(change.beforeSeq, change.beforeClientMsgId));
      if (change.beforeSeq != 0) changedSeqs.insert(change.beforeSeq);
    }
    if (change.after) {
      changedKeys.insert(keyOf(change.afterSeq, change.afterClientMsgId));
      if (change.afterSeq != 0) changedSeqs.insert(change.afterSeq);
    }
  }

  // A shown row that gained its number (an acknowledged send above later waiting ones) may
  // stand where it stood or move: the tail reaches above it, so that its place is checked.
  int renumberedAt = rowsShown;
  for (const MessageStore::MessageChange& change : changes) {
    if (!change.before || !change.after || change.beforeSeq == change.afterSeq) continue;
    const int at = list->rowIndex(keyOf(change.beforeSeq, change.beforeClientMsgId));
    if (at >= 0) renumberedAt = std::min(renumberedAt, at);
  }

  // The newest rows, up to the first unchanged one that is shown: below it the full reload's
  // page and the tail read here are the same rows in the same order.
  const int window = std::clamp(rowsShown, kFirstPage, kReloadMax);
  std::vector<StoredMessage> tail;
  QStringList tailKeys;
  int joinAt = -1;
  int want = int(changes.size()) + std::max(kTailSlack, rowsShown - renumberedAt + 1);
  for (int attempt = 0; attempt < kTailAttempts && joinAt < 0 && want <= window; ++attempt, want *= 4) {
    tail = store->history(conv, 0, want);
    if (store->lastHistoryFailed() || int(tail.size()) < want) return false;
    const QString first = rowKey(tail.front());
    if (changedKeys.contains(first)) continue;
    joinAt = list->rowIndex(first);
    if (joinAt < 0) return false;
    tailKeys.clear();
    for (const StoredMessage& message : tail) tailKeys.append(rowKey(message));
  }
  if (joinAt < 0) return false;

  QHash<QString, int> tailAt;
  for (int i = 0; i < tailKeys.size(); ++i) {
    if (tailAt.contains(tailKeys[i])) return false;
    tailAt.insert(tailKeys[i], i);
  }
  // Shown rows below the meeting point that the tail lacks must have left the page.
  const QStringList below = list->rowKeysFrom(joinAt + 1);
  if (below.size() > tailKeys.size() + qsizetype(changes.size())) return false;
  QStringList gone;
  for (const QString& key : below) {
    if (tailAt.contains(key)) continue;
    if (!changedKeys.contains(key)) return false;
    const std::optional<StoredMessage> now = storedByKey(convId, key);
    if (now && now->type != v1::MSG_OP) return false;
    gone.append(key);
  }
  // Tail rows already shown stay in place up to the first one that is new or out of order;
  // from there on the rows go again in stored order, as the full reload does.
  int breakAt = int(tail.size());
  int lastAt = joinAt;
  int firstNew = int(tail.size());
  int lastShown = 0;
  for (int i = 1; i < int(tail.size()); ++i) {
    const int at = list->rowIndex(tailKeys[i]);
    if (at >= 0 && at < joinAt) return false;
    if (breakAt == int(tail.size()) && (at < 0 || at < lastAt)) breakAt = i;
    if (at >= 0) lastAt = std::max(lastAt, at);
    if (at < 0) firstNew = std::min(firstNew, i);
    if (at >= 0) lastShown = i;
  }
  // Shown rows that only changed places (an acknowledged send moving above waiting ones) are
  // moved as they are, as the full reload moves them; their widgets stay. A new row between
  // shown rows sends it and everything below again.
  const bool moveInPlace = breakAt < firstNew && firstNew > lastShown;
  const int keptUpTo = moveInPlace ? lastShown + 1 : breakAt;

  // Changed rows above the meeting point: only changes that keep their place are applied.
  std::vector<StoredMessage> fresh;
  QStringList freshKeys;
  QSet<QString> rebuilt;
  for (const MessageStore::MessageChange& change : changes) {
    const QString before = change.before ? keyOf(change.beforeSeq, change.beforeClientMsgId) : QString();
    const QString after = change.after ? keyOf(change.afterSeq, change.afterClientMsgId) : QString();
    if (!before.isEmpty() && !tailAt.contains(before) && !gone.contains(before)) {
      const int at = list->rowIndex(before);
      if (at >= 0 && at < joinAt && before != after) return false;
    }
    if (after.isEmpty() || tailAt.contains(after) || rebuilt.contains(after)) continue;
    const int at = list->rowIndex(after);
    const std::optional<StoredMessage> now = storedByKey(convId, after);
    if (at < 0) {
      // A row the page now holds outside the tail: it belongs between shown rows.
      if (now && now->type != v1::MSG_OP) return false;
      continue;
    }
    const auto cached = cache.rows.find(after);
    if (cached == cache.rows.end()) continue;  // beyond the page the full reload reads
    if (!now || now->type == v1::MSG_OP || !samePlace(cached->stored, *now)) return false;
    if (sameStored(cached->stored, *now)) continue;
    fresh.push_back(*now);
    freshKeys.append(after);
    rebuilt.insert(after);
  }

  // Tail items: unchanged rows from the kept page, the rest built.
  MessageItems tailItems(tail.size());
  std::vector<size_t> tailFresh;
  for (size_t i = 0; i < tail.size(); ++i) {
    const auto cached = cache.rows.find(tailKeys[qsizetype(i)]);
    if (cached != cache.rows.end() && sameStored(cached->stored, tail[i]) &&
        !(cached->item.quoteSeq != 0 && changedSeqs.contains(cached->item.quoteSeq))) {
      tailItems[qsizetype(i)] = cached->item;
      continue;
    }
    tailFresh.push_back(i);
  }
  // Rows elsewhere quoting a changed message show the quoted message as it is now.
  if (!changedSeqs.isEmpty()) {
    for (auto it = state.shown.cbegin(); it != state.shown.cend(); ++it) {
      if (it->quoteSeq == 0 || !changedSeqs.contains(it->quoteSeq)) continue;
      if (tailAt.contains(it.key()) || rebuilt.contains(it.key())) continue;
      const auto cached = cache.rows.find(it.key());
      if (cached == cache.rows.end()) continue;
      fresh.push_back(cached->stored);
      freshKeys.append(it.key());
      rebuilt.insert(it.key());
    }
  }
  const size_t elsewhere = fresh.size();
  for (const size_t i : tailFresh) fresh.push_back(tail[i]);
  const QList<MessageItem> built = fresh.empty() ? QList<MessageItem>{} : builder_->toItems(fresh, marks);
  if (built.size() != qsizetype(fresh.size())) return false;
  const quint64 generation = ++cacheGeneration_;
  MessageItems elsewhereItems;
  for (size_t j = 0; j < fresh.size(); ++j) {
    const QString key = j < elsewhere ? freshKeys[qsizetype(j)] : tailKeys[qsizetype(tailFresh[j - elsewhere])];
    if (j < elsewhere) {
      elsewhereItems.append(built[qsizetype(j)]);
    } else {
      tailItems[qsizetype(tailFresh[j - elsewhere])] = built[qsizetype(j)];
    }
    // Moved in, not copied: a row's body may be a record of megabytes.
    cache.rows.emplace(key, CachedRow{std::move(fresh[j]), built[qsizetype(j)], generation});
  }
  for (const QString& key : gone) cache.rows.remove(key);
  if (!tailFresh.empty()) {
    std::vector<size_t> at(tailFresh.begin(), tailFresh.end());
    prefetchNames(convId, tail, at);
  }

  // From here on the panel changes.
  ++reloads_;
  ++changesApplied_;
  if (reminderMarks) reminderMarks(panel);
  prefetchRowSenders(convId, tailItems);
  for (const QString& key : gone) {
    list->removeRow(key);
    state.shown.remove(key);
  }
  if (moveInPlace) {
    list->reorderRows(tailItems.mid(0, keptUpTo));
  } else {
    for (int i = breakAt; i < int(tail.size()); ++i) {
      if (!list->hasRow(tailKeys[i])) continue;
      list->removeRow(tailKeys[i]);
      state.shown.remove(tailKeys[i]);
    }
  }
  const auto update = [&](const MessageItem& item) {
    if (!list->hasRow(item.key)) return;
    const auto known = state.shown.constFind(item.key);
    if (known != state.shown.constEnd() && *known == item) return;
    list->updateItem(item);
    ++rowUpdates_;
    state.shown.insert(item.key, item);
  };
  for (const MessageItem& item : elsewhereItems) update(item);
  for (int i = 0; i < keptUpTo; ++i) update(tailItems[i]);
  MessageItems toAppend = tailItems.mid(keptUpTo);
  bool scroll = false;
  for (const MessageItem& item : toAppend) scroll = scroll || (item.mine && item.state == MessageItem::StateSending);
  list->appendItems(toAppend, scroll);
  pushShown(panel, toAppend, false);
  state.syncStamp = stamp;
  return true;
}

}  // namespace pellumo::desktop
