// Rows: building item lists from the store, merging local tips, and reconciling a panel's list
// with the store after every change.
#include <QSet>

#include <algorithm>
#include <utility>

#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/binder/same_stored.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/chat/items/message_keys.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/notices/system_notice.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/engine_host.h"
#include "desktop/chat/notices/local_tips.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

// ---- Building ----

QList<MessageItem> ChatBinder::loadItems(const QString& convId, quint64 beforeSeq, int limit, quint64* oldestSeq) {
  if (oldestSeq != nullptr) *oldestSeq = 0;
  MessageStore* store = host_->store();
  std::vector<StoredMessage> page;
  if (store != nullptr) page = store->history(convId.toStdString(), beforeSeq, limit);
  lastReadFailed_ = store == nullptr || store->lastHistoryFailed();
  for (const StoredMessage& message : page) {
    if (oldestSeq != nullptr && message.seq != 0 && (*oldestSeq == 0 || *oldestSeq > message.seq)) {
      *oldestSeq = message.seq;
    }
  }
  QList<MessageItem> items = buildItems(convId, page, beforeSeq == 0 && reuseNext_, beforeSeq == 0);
  mergeTips(convId, beforeSeq, limit, page, items);
  return items;
}

QList<MessageItem> ChatBinder::buildItems(const QString& convId, const std::vector<StoredMessage>& page,
                                          bool reuseRows, bool keepPage) {
  const PeerMarks marks = builder_->peerMarks(convId);
  // Only newest pages are kept; the cache is updated in place (rows not on the page are swept).
  PageCache* cache = keepPage ? &pageCache_[convId] : nullptr;
  const bool usable = reuseRows && cache != nullptr && cache->marks == marks;
  if (cache != nullptr && !usable) {
    cache->rows.clear();
    cache->marks = marks;
  }
  const quint64 generation = ++cacheGeneration_;

  QList<MessageItem> items(qsizetype(page.size()));
  std::vector<bool> reused(page.size(), false);
  std::vector<QString> keys(page.size());
  QSet<quint64> changedSeqs;
  for (size_t i = 0; i < page.size(); ++i) {
    keys[i] = rowKey(page[i]);
    if (usable) {
      const auto it = cache->rows.find(keys[i]);
      if (it != cache->rows.end()) {
        it->seen = generation;
        if (sameStored(it->stored, page[i])) {
          items[qsizetype(i)] = it->item;
          reused[i] = true;
          continue;
        }
      }
    }
    if (page[i].seq != 0) changedSeqs.insert(page[i].seq);
  }
  if (usable) {
    // Rows that left the page, and rows quoting a changed or vanished message, are dropped or
    // built again: a quote shows the quoted message as it is now.
    for (auto it = cache->rows.begin(); it != cache->rows.end();) {
      if (it->seen == generation) {
        ++it;
        continue;
      }
      if (it->stored.seq != 0) changedSeqs.insert(it->stored.seq);
      it = cache->rows.erase(it);
    }
    if (!changedSeqs.isEmpty()) {
      for (size_t i = 0; i < page.size(); ++i) {
        if (reused[i] && items[qsizetype(i)].quoteSeq != 0 && changedSeqs.contains(items[qsizetype(i)].quoteSeq)) {
          reused[i] = false;
        }
      }
    }
  }

  std::vector<StoredMessage> fresh;
  std::vector<size_t> freshAt;
  for (size_t i = 0; i < page.size(); ++i) {
    if (reused[i]) continue;
    fresh.push_back(page[i]);
    freshAt.push_back(i);
  }
  if (fresh.empty()) return items;
  const QList<MessageItem> built = builder_->toItems(fresh, marks);
  for (size_t j = 0; j < freshAt.size() && qsizetype(j) < built.size(); ++j) {
    const size_t at = freshAt[j];
    items[qsizetype(at)] = built[qsizetype(j)];
    // Moved in, not copied: a row's body may be a record of megabytes.
    if (cache != nullptr) cache->rows.emplace(keys[at], CachedRow{std::move(fresh[j]), built[qsizetype(j)], generation});
  }
  prefetchNames(convId, page, freshAt);
  return items;
}

void ChatBinder::prefetchNames(const QString& convId, const std::vector<StoredMessage>& page,
                               const std::vector<size_t>& rows) {
  if (!titleCache_) return;
  QStringList collected;
  QSet<QString> seen;
  auto consider = [&](const QString& id) {
    if (id.isEmpty() || id == selfId_ || seen.contains(id)) return;
    seen.insert(id);
    if (titleCache_->memberName(convId, id).isEmpty()) collected.append(id);
  };
  for (const size_t at : rows) {
    const StoredMessage& message = page[at];
    if (message.type != v1::MSG_SYSTEM) consider(QString::fromStdString(message.senderId));
    if (message.type == v1::MSG_SYSTEM) {
      for (const QString& id : builder_->systemNoticeUserIds(message)) consider(id);
    }
  }
  if (!collected.isEmpty()) titleCache_->ensureMemberNames(convId, collected);
}

void ChatBinder::prefetchRowSenders(const QString& convId, const QList<MessageItem>& items) {
  if (!titleCache_) return;
  QStringList collected;
  for (const MessageItem& item : items) {
    if (item.mine || item.senderId.isEmpty() || collected.contains(item.senderId)) continue;
    if (titleCache_->memberName(convId, item.senderId).isEmpty()) collected.append(item.senderId);
  }
  if (!collected.isEmpty()) titleCache_->ensurePeerNames(collected);
}

MessageItem ChatBinder::tipItem(const LocalTip& tip) const {
  MessageItem item;
  item.key = tip.id;
  item.sendTimeMs = tip.time_ms;
  QPointer<TitleCache> cache = titleCache_;
  const QString self = selfId_;
  const I18n& i18n = i18n_;
  const QString convId = tip.conv_id;
  NoticeNameResolver nameOf = [cache, self, &i18n, convId](const QString& userId) {
    if (userId == self) return youWord(i18n);
    if (cache) {
      const QString name = cache->memberName(convId, userId);
      if (!name.isEmpty()) return name;
    }
    return i18n.tr(QStringLiteral("conv.title.user"));
  };
  item.text = renderSystemNotice(i18n_, tip.key, tip.args, QString(), nameOf, selfId_);
  item.recalled = true;
  item.forwardable = false;
  item.state = MessageItem::StateSent;
  return item;
}

void ChatBinder::mergeTips(const QString& convId, quint64 beforeSeq, int limit, const std::vector<StoredMessage>& page,
                           QList<MessageItem>& items) {
  if (!localTips_) return;
  const QList<LocalTip> tips = localTips_->forConversation(convId);
  if (tips.isEmpty()) return;
  const bool hasLower = !page.empty() && int(page.size()) >= limit;
  const qint64 lower = hasLower ? page.front().sendTimeMs : 0;
  bool hasUpper = false;
  qint64 upper = 0;
  if (beforeSeq != 0) {
    MessageStore* store = host_->store();
    const std::vector<StoredMessage> bound =
        store != nullptr ? store->history(convId.toStdString(), beforeSeq + 1, 1) : std::vector<StoredMessage>{};
    if (bound.empty() || bound.front().seq != beforeSeq) return;
    hasUpper = true;
    upper = bound.front().sendTimeMs;
  }
  QStringList names;
  for (const LocalTip& tip : tips) {
    if (hasLower && tip.time_ms < lower) continue;
    if (hasUpper && tip.time_ms >= upper) continue;
    qsizetype at = 0;
    while (at < items.size() && items[at].sendTimeMs <= tip.time_ms) ++at;
    items.insert(at, tipItem(tip));
    if (!titleCache_) continue;
    for (const QString& id : noticeUserIds(tip.args)) {
      if (id == selfId_ || names.contains(id)) continue;
      if (titleCache_->memberName(convId, id).isEmpty()) names.append(id);
    }
  }
  if (titleCache_ && !names.isEmpty()) titleCache_->ensureMemberNames(convId, names);
}

void ChatBinder::setLocalTips(LocalTips* tips) {
  if (localTips_) disconnect(localTips_, nullptr, this, nullptr);
  localTips_ = tips;
  if (tips == nullptr) return;
  connect(tips, &LocalTips::changed, this, [this](const QString& convId) {
    for (ChatPanel* panel : panelsShowing(convId)) reload(panel);
  });
}

// ---- Looking rows up ----

std::optional<StoredMessage> ChatBinder::storedByKey(const QString& convId, const QString& key) const {
  MessageStore* store = host_->store();
  if (store == nullptr || key.isEmpty()) return std::nullopt;
  if (key.startsWith(QLatin1String("seq:"))) {
    bool ok = false;
    const quint64 seq = key.mid(4).toULongLong(&ok);
    if (!ok || seq == 0) return std::nullopt;
    std::optional<StoredMessage> found = store->message(convId.toStdString(), seq);
    // "seq:N" names a row without a client id; another row of that seq is not this one.
    if (found && !found->clientMsgId.empty()) return std::nullopt;
    return found;
  }
  return store->messageByClientId(convId.toStdString(), key.toStdString());
}

// ---- Reconciling ----

void ChatBinder::pushShown(ChatPanel* panel, const MessageItems& items, bool replace) {
  PanelState& state = stateOf(panel);
  if (replace) state.shown.clear();
  // Rows the list dropped as it took them are not shown.
  const MessageListView* list = panel->messageList();
  for (const MessageItem& item : items) {
    if (list->hasRow(item.key)) state.shown.insert(item.key, item);
  }
}

void ChatBinder::onRowsDropped(ChatPanel* panel, const QStringList& keys, bool newer) {
  PanelState& state = stateOf(panel);
  for (const QString& key : keys) state.shown.remove(key);
  // From here on the messages arriving below are counted, not shown.
  if (newer) {
    state.countedSeq = 0;
    countUnseenBelow(panel, panel->conversationId());
  }
}

void ChatBinder::countUnseenBelow(ChatPanel* panel, const QString& convId) {
  MessageStore* store = host_->store();
  MessageListView* list = panel->messageList();
  if (store == nullptr || convId.isEmpty() || !list->hasNewerRows()) return;
  PanelState& state = stateOf(panel);
  const std::string conv = convId.toStdString();
  if (state.countedSeq == 0) {
    state.countedSeq = std::max<quint64>(list->newestSeq(), store->maxSeqOf(conv));
    return;
  }
  // A page of them per change: the badge shows "99+" past that, and the rest count next time.
  const std::vector<StoredMessage> arrived = store->historyAfter(conv, state.countedSeq, kUnseenCountPage);
  const std::string self = selfId_.toStdString();
  int others = 0;
  for (const StoredMessage& message : arrived) {
    others += message.senderId != self;
    state.countedSeq = std::max<quint64>(state.countedSeq, message.seq);
  }
  list->addUnseen(others);
}

void ChatBinder::reload(ChatPanel* panel) {
  if (panel != nullptr) reloadPanel(panel, false);
}

void ChatBinder::reloadAll() {
  pageCache_.clear();
  for (ChatPanel* panel : livePanels()) reloadPanel(panel, false);
}

void ChatBinder::onConversationChanged(const QString& convId) {
  pageCache_.remove(convId);
  // The full reload takes in whatever the engine changed there meanwhile.
  changedConvs_.removeAll(convId);
  for (ChatPanel* panel : panelsShowing(convId)) {
    reloadPanel(panel, false);
    reportReadIfVisible(panel);
  }
}

qint64 ChatBinder::reconcileNowNs() const {
  return reconcileClock_ ? reconcileClock_() : changeClock_.nsecsElapsed();
}

void ChatBinder::onEngineChanged(const QString& convId) {
  if (!changedConvs_.contains(convId)) changedConvs_.append(convId);
  // A reconcile's own echo (its read report) takes the next turn without counting as traffic.
  if (flushingChanges_) return;
  ++noticesWaiting_;
  if (changeTimer_.isActive()) return;
  // A change after the last one was shown (or after a quiet spell) shows at once; changes that
  // follow it closely wait together.
  const qint64 waitNs = nextReconcileNs_ - reconcileNowNs();
  if (waitNs <= 0) {
    flushEngineChanges();
    return;
  }
  changeTimer_.start(int((waitNs + 999999) / 1000000));
}

void ChatBinder::flushEngineChanges() {
  changeTimer_.stop();
  const QStringList convs = std::exchange(changedConvs_, {});
  // Changes that came faster than their turns: the next turns wait a frame.
  const bool flooding = noticesWaiting_ > 1;
  noticesWaiting_ = 0;
  const qint64 start = reconcileNowNs();
  bool reconciled = false;
  flushingChanges_ = true;
  for (const QString& convId : convs) {
    for (ChatPanel* panel : panelsShowing(convId)) {
      if (!applyChanges(panel, convId)) reloadPanel(panel, true);
      reportReadIfVisible(panel);
      reconciled = true;
    }
  }
  flushingChanges_ = false;
  if (reconciled) {
    const qint64 end = reconcileNowNs();
    const qint64 gapNs = qint64(flooding ? kFrameMs : kQuietGapMs) * 1000000;
    nextReconcileNs_ = end + std::max<qint64>(gapNs, kReconcileCostFactor * (end - start));
  }
  // Changes announced while reconciling (a read report's own notice) take the next turn.
  if (!changedConvs_.isEmpty() && !changeTimer_.isActive()) {
    changeTimer_.start(int(std::max<qint64>(0, (nextReconcileNs_ - reconcileNowNs() + 999999) / 1000000)));
  }
}

void ChatBinder::showOwnWrite(ChatPanel* panel, const QString& convId, quint64 reloadsBefore) {
  if (panel == nullptr || panel->conversationId() != convId || reloads_ != reloadsBefore) return;
  // The user's own message shows among the newest ones, wherever the list stood.
  if (panel->messageList()->hasNewerRows()) {
    showNewest(panel);
    return;
  }
  // The engine's notice waits for its turn: the user's own row does not.
  if (changedConvs_.contains(convId) && !flushingChanges_) {
    flushEngineChanges();
    if (reloads_ != reloadsBefore) return;
  }
  reload(panel);
}

void ChatBinder::showNewest(ChatPanel* panel) {
  const QString convId = panel != nullptr ? panel->conversationId() : QString();
  if (convId.isEmpty()) return;
  MessageStore* store = host_->store();
  const quint64 stamp = store != nullptr ? store->changeStamp() : 0;
  quint64 oldestSeq = 0;
  const MessageItems items = loadItems(convId, 0, kFirstPage, &oldestSeq);
  if (lastReadFailed_) return;
  ++reloads_;
  stateOf(panel).countedSeq = 0;
  panel->replaceRows(convId, items, oldestSeq, false, true);
  pushShown(panel, items, true);
  markSynced(panel, convId, stamp);
  reportReadIfVisible(panel);
}

MessageItems ChatBinder::heldStretch(ChatPanel* panel, const QString& convId, int limit, quint64* oldestSeq) {
  MessageListView* list = panel->messageList();
  const quint64 newest = list->newestSeq();
  countUnseenBelow(panel, convId);
  if (newest == 0) return {};
  return loadItems(convId, newest + 1, limit, oldestSeq);
}

void ChatBinder::resetToNewestPage(ChatPanel* panel, const QString& convId) {
  MessageStore* store = host_->store();
  markSynced(panel, convId, store != nullptr ? store->changeStamp() : 0);
  quint64 oldestSeq = 0;
  const MessageItems items = loadItems(convId, 0, kFirstPage, &oldestSeq);
  panel->setConversation(convId, panel->title(), items, oldestSeq);
  pushShown(panel, items, true);
}

void ChatBinder::reloadPanel(ChatPanel* panel, bool reuseRows) {
  const QString convId = panel->conversationId();
  if (convId.isEmpty()) return;
  ++reloads_;
  MessageListView* list = panel->messageList();
  if (reminderMarks) reminderMarks(panel);
  // Taken before the reads: a write between them is applied again by the next change notice.
  MessageStore* store = host_->store();
  markSynced(panel, convId, store != nullptr ? store->changeStamp() : 0);

  const QStringList shownKeys = list->rowKeys();
  quint64 maxShownSeq = 0;
  for (const QString& key : shownKeys) maxShownSeq = std::max(maxShownSeq, list->seqOfKey(key));
  int limit = std::clamp(list->rowCount(), kFirstPage, kReloadMax);

  quint64 oldestSeq = 0;
  // A list that does not hold its newest rows is reconciled up to its last row: what arrived
  // below is counted for the badge.
  const bool stretch = list->hasNewerRows();
  if (stretch && list->newestSeq() == 0) {
    showNewest(panel);
    return;
  }
  reuseNext_ = reuseRows && !stretch;
  MessageItems items = stretch ? heldStretch(panel, convId, limit, &oldestSeq) : loadItems(convId, 0, limit, &oldestSeq);
  // More arrived than the page holds while older rows are shown: grow the page to reach them.
  while (!stretch && maxShownSeq != 0 && maxShownSeq < oldestSeq && oldestSeq - maxShownSeq != 1) {
    const quint64 gap = oldestSeq - maxShownSeq;
    const int newLimit = limit + int(std::min<quint64>(gap, quint64(limit)));
    if (newLimit > kReloadGrowthCap) {
      reuseNext_ = false;
      // The reader is further up: the rows stay where they are, the new ones wait in the store.
      if (!list->scrollAnchor().followBottom) {
        list->markNewerRowsInStore();
        stateOf(panel).countedSeq = maxShownSeq;
        countUnseenBelow(panel, convId);
        return;
      }
      resetToNewestPage(panel, convId);
      return;
    }
    if (newLimit == limit) break;
    const quint64 before = oldestSeq;
    items = loadItems(convId, 0, newLimit, &oldestSeq);
    limit = newLimit;
    if (oldestSeq == before) break;
  }
  reuseNext_ = false;
  PanelState& state = stateOf(panel);

  if (lastReadFailed_) {  // a failed read says nothing about the rows: keep them
    state.syncStamp = 0;
    return;
  }
  if (items.isEmpty()) {
    for (const QString& key : list->rowKeys()) list->removeRow(key);
    state.shown.clear();
    return;
  }
  prefetchRowSenders(convId, items);

  QSet<QString> newKeys;
  newKeys.reserve(items.size());
  for (const MessageItem& item : items) newKeys.insert(item.key);
  for (const QString& key : shownKeys) {
    const quint64 seq = list->seqOfKey(key);
    if ((seq == 0 || seq >= oldestSeq) && !newKeys.contains(key)) {
      list->removeRow(key);
      state.shown.remove(key);
    }
  }
  list->reorderRows(items);

  const QStringList keysNow = list->rowKeys();
  qsizetype lastShown = -1;
  if (!keysNow.isEmpty()) {
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
      if (items[i].key == keysNow.last()) {
        lastShown = i;
        break;
      }
    }
  }
  // A row stored late between shown rows: it and everything below go again, in stored order.
  qsizetype first = 0;
  while (first < items.size() && !list->hasRow(items[first].key)) ++first;
  for (qsizetype i = first + 1; i < lastShown; ++i) {
    if (list->hasRow(items[i].key)) continue;
    for (qsizetype j = i; j < items.size(); ++j) {
      list->removeRow(items[j].key);
      state.shown.remove(items[j].key);
    }
    lastShown = i - 1;
    break;
  }

  MessageItems toAppend;
  bool scroll = false;
  for (qsizetype i = 0; i < items.size(); ++i) {
    const MessageItem& item = items[i];
    if (list->hasRow(item.key)) {
      const auto known = state.shown.constFind(item.key);
      if (known != state.shown.constEnd() && *known == item) continue;
      list->updateItem(item);
      ++rowUpdates_;
      state.shown.insert(item.key, item);
      continue;
    }
    if (i <= lastShown) continue;
    toAppend.append(item);
    if (!scroll) scroll = item.mine && item.state == MessageItem::StateSending;
  }
  list->appendItems(toAppend, scroll);
  pushShown(panel, toAppend, false);
}

}  // namespace pellumo::desktop
