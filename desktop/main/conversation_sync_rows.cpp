// Rows of the conversation list, the saved snapshot and the per-conversation lookups.
#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <utility>
#include <vector>

#include "desktop/host/server_time.h"
#include "desktop/host/shown_names.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/time_format.h"

namespace pellumo::desktop {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

bool hasBackground(const std::string& fileId) { return !fileId.empty() && fileId != "0"; }

using BookItem = ConversationBook::Item;

// The list order of ConversationBook::ordered: pinned first, newest activity, then id.
bool displayLess(const BookItem* x, const BookItem* y) {
  const ConvEntry& a = x->second;
  const ConvEntry& b = y->second;
  if (a.pinned != b.pinned) return a.pinned;
  if (a.lastMessage.sendTimeMs != b.lastMessage.sendTimeMs) return a.lastMessage.sendTimeMs > b.lastMessage.sendTimeMs;
  return x->first < y->first;
}

}  // namespace

ConversationSync::TimeContext ConversationSync::timeContextNow() {
  TimeContext time;
  time.nowMs = serverNowMs();
  time.offsetMinutes = QDateTime::fromMSecsSinceEpoch(time.nowMs).offsetFromUtc() / 60;
  time.use24h = uses24HourClock();
  return time;
}

// One conversation changing costs one row: the others come from the cache, checked against the
// conversation they were made from, and stay where they were in the kept list.
RowList ConversationSync::rows() const {
  if (inSnapshotPhase()) {
    const TimeContext time = timeContextNow();
    if (editSnapshotRows(time)) return handedOut_;
    // In the same order each time: a row made the same as the last time is that row.
    std::vector<RowList::Shared> out;
    out.reserve(size_t(snapshotRows_.size()));
    for (qsizetype i = 0; i < snapshotRows_.size(); ++i) {
      const ConversationItem made = snapshotItem(snapshotRows_.at(i), time);
      if (i < handedOut_.size() && handedOut_.at(i) == made)
        out.push_back(handedOut_.sharedAt(i));
      else
        out.push_back(std::make_shared<const ConversationItem>(made));
    }
    handedOut_ = RowList::distinct(out);
    return handedOut_;
  }
  const TimeContext time = timeContextNow();
  settleRowDay(time);
  // Rows of conversations that left the book go once they outnumber the rest.
  if (rowCache_.size() > book_.entries.size() * 2 + 64) dropAllRows();
  if (itemsKept_ && restyleKept_) {
    if (moveDroppedRows(time) && (!std::exchange(restyleDue_, false) || restyleKeptRows(time))) {
      rowsOrderedAtOnce_ = 0;
      return items_;
    }
    dropAllRows();
  }
  if (itemsKept_ && moveDroppedRows(time)) {
    rowsOrderedAtOnce_ = 0;
    return items_;
  }

  ConversationBook::Entries overlaid;
  std::vector<const BookItem*> entries;
  orderedEntries(overlaid, entries);
  std::vector<RowList::Shared> out;
  out.reserve(entries.size());
  std::vector<KeptKey> keys;
  keys.reserve(entries.size());
  // Rows handed out before, by id: a row made again the same is taken from them.
  QHash<QString, RowList::Shared> earlier;
  earlier.reserve(handedOut_.size());
  for (auto at = handedOut_.begin(); at != handedOut_.end(); ++at) earlier.insert(at->id, at.shared());
  handedOut_ = RowList();
  for (const BookItem* item : entries) {
    const ConvEntry& entry = item->second;
    out.push_back(cachedRow(item->first, entry, time));
    const auto before = earlier.constFind(out.back()->id);
    if (before != earlier.constEnd() && *before != out.back() && **before == *out.back()) {
      out.back() = *before;
      const auto held = rowCache_.find(item->first);
      if (held != rowCache_.end()) held->second.row = *before;
    }
    keys.push_back(KeptKey{entry.lastMessage.sendTimeMs, entry.archived, entry.pinned});
  }
  items_ = RowList::distinct(out);
  itemKeys_ = ChunkedList<KeptKey>(keys);
  droppedRows_.clear();
  itemsKept_ = true;
  rowsOrderedAtOnce_ = items_.size();
  return items_;
}

namespace {

// The order of orderedEntries over ordered rows.
bool orderedLess(const auto& x, const auto& y) {
  if (x.key.archived != y.key.archived) return y.key.archived;
  if (x.key.pinned != y.key.pinned) return x.key.pinned;
  if (x.key.timeMs != y.key.timeMs) return x.key.timeMs > y.key.timeMs;
  return *x.convId < *y.convId;
}

}  // namespace

bool ConversationSync::orderNextPart(PagedApply& apply) {
  if (!apply.ordering) {
    // A few changed rows move in the kept list at the next rows(): only a list to be ordered anew
    // is ordered here.
    if (itemsKept_ && droppedRows_.size() <= kMaxMovedRows) return false;
    Ordering& made = apply.ordering.emplace();
    made.changes = changeCount_;
    made.earlierRows = handedOut_;
    made.walk = book_.entries.cbegin();
  }
  Ordering& ordering = *apply.ordering;
  // Rows dropped meanwhile may stand elsewhere now: when many did, the next rows() orders the list.
  if (ordering.changes != changeCount_ || ordering.spoiled) {
    apply.ordering.reset();
    return false;
  }
  if (ordering.earlierIndexed < ordering.earlierRows.size()) {
    const qsizetype end = std::min(ordering.earlierRows.size(), ordering.earlierIndexed + kOrderSlice);
    ordering.earlier.reserve(ordering.earlierRows.size());
    for (; ordering.earlierIndexed < end; ++ordering.earlierIndexed) {
      const RowList::Shared& row = ordering.earlierRows.sharedAt(ordering.earlierIndexed);
      ordering.earlier.insert(row->id, row);
    }
    return true;
  }
  if (ordering.walk != book_.entries.cend()) {
    const TimeContext time = timeContextNow();
    settleRowDay(time);
    if (ordering.changes != changeCount_) {  // another day: every row goes
      apply.ordering.reset();
      return false;
    }
    collectOrderedPart(ordering, time);
    return true;
  }
  if (ordering.merging || ordering.parts.size() > 1) {
    mergeOrderedParts(ordering);
    return true;
  }
  if (takeOrdered(ordering)) return true;
  // Kept in a turn of its own: the rows are handed on the next one.
  keepOrdered(ordering);
  apply.ordering.reset();
  apply.toBuild = {};
  apply.ordered = true;
  return true;
}

// The next slice of the book, with its rows (a few made at most), sorted as a part of its own.
void ConversationSync::collectOrderedPart(Ordering& ordering, const TimeContext& time) {
  std::vector<OrderedRow> part;
  part.reserve(size_t(kOrderSlice));
  const qsizetype madeBefore = rowsMade_;
  const auto end = book_.entries.cend();
  for (int looked = 0; looked < kOrderSlice && ordering.walk != end && rowsMade_ - madeBefore < kRowsPerTurn;
       ++looked, ++ordering.walk) {
    const BookItem& held = *ordering.walk;
    ConvEntry scratch;
    const ConvEntry* entry = &held.second;
    if (localPreviews_.contains(held.first))
      entry = shownEntry(held.first, scratch);
    else if (!book_.isListed(*entry))
      entry = nullptr;
    if (entry == nullptr) continue;
    RowList::Shared row = cachedRow(held.first, *entry, time);
    // A row made again the same as one handed out before is that row.
    const auto before = ordering.earlier.constFind(row->id);
    if (before != ordering.earlier.constEnd() && *before != row && **before == *row) {
      row = *before;
      const auto cached = rowCache_.find(held.first);
      if (cached != rowCache_.end()) cached->second.row = row;
    }
    part.push_back(OrderedRow{KeptKey{entry->lastMessage.sendTimeMs, entry->archived, entry->pinned}, &held.first,
                              std::move(row)});
  }
  std::sort(part.begin(), part.end(), [](const OrderedRow& x, const OrderedRow& y) { return orderedLess(x, y); });
  if (!part.empty()) ordering.parts.push_back(std::move(part));
}

// The two oldest parts merged into one at the back, a bounded number of rows per turn.
void ConversationSync::mergeOrderedParts(Ordering& ordering) {
  qsizetype budget = kMergePerTurn;
  while (budget > 0) {
    if (!ordering.merging) {
      if (ordering.parts.size() < 2) return;
      ordering.left = std::move(ordering.parts.front());
      ordering.parts.pop_front();
      ordering.right = std::move(ordering.parts.front());
      ordering.parts.pop_front();
      ordering.merged.clear();
      ordering.merged.reserve(ordering.left.size() + ordering.right.size());
      ordering.atLeft = 0;
      ordering.atRight = 0;
      ordering.merging = true;
    }
    std::vector<OrderedRow>& left = ordering.left;
    std::vector<OrderedRow>& right = ordering.right;
    for (; budget > 0 && (ordering.atLeft < left.size() || ordering.atRight < right.size()); --budget) {
      const bool fromRight = ordering.atLeft == left.size() ||
                             (ordering.atRight < right.size() && orderedLess(right[ordering.atRight], left[ordering.atLeft]));
      ordering.merged.push_back(std::move(fromRight ? right[ordering.atRight++] : left[ordering.atLeft++]));
    }
    if (ordering.atLeft < left.size() || ordering.atRight < right.size()) return;
    ordering.parts.push_back(std::exchange(ordering.merged, {}));
    left = {};
    right = {};
    ordering.merging = false;
  }
}

bool ConversationSync::takeOrdered(Ordering& ordering) {
  if (ordering.parts.empty()) return false;
  std::vector<OrderedRow>& all = ordering.parts.front();
  if (ordering.taken == all.size()) return false;
  if (ordering.taken == 0) {
    ordering.keptRows.reserve(all.size());
    ordering.keptKeys.reserve(all.size());
  }
  const size_t end = std::min(all.size(), ordering.taken + size_t(kMergePerTurn));
  for (; ordering.taken < end; ++ordering.taken) {
    OrderedRow& row = all[ordering.taken];
    if (!ordering.dropped.empty() && ordering.dropped.contains(*row.convId)) continue;
    ordering.keptRows.push_back(std::move(row.row));
    ordering.keptKeys.push_back(row.key);
  }
  return true;
}

// The ordered list becomes the kept list, as if rows() had ordered it; the rows dropped meanwhile
// are left out, for the next rows() to put in where they stand now.
void ConversationSync::keepOrdered(Ordering& ordering) {
  items_ = RowList::distinct(std::move(ordering.keptRows));
  itemKeys_ = ChunkedList<KeptKey>(ordering.keptKeys);
  droppedRows_.clear();
  for (const std::string& convId : ordering.dropped) droppedRows_.emplace(convId, std::nullopt);
  itemsKept_ = true;
  restyleKept_ = false;
  restyleAt_ = 0;
  restyleLeft_ = 0;
  handedOut_ = RowList();
}

QList<ConversationItem> ConversationSync::items() const { return rows().toList(); }

void ConversationSync::settleRowDay(const TimeContext& time) const {
  const qint64 day = (time.nowMs + qint64(time.offsetMinutes) * 60'000) / 86'400'000;
  if (day == rowCacheDay_ && time.offsetMinutes == rowCacheOffset_ && time.use24h == rowCache24h_) return;
  dropAllRows();
  rowCacheDay_ = day;
  rowCacheOffset_ = time.offsetMinutes;
  rowCache24h_ = time.use24h;
}

namespace {

// The order of orderedEntries over row keys: the rest before the archived, then displayLess.
template <typename Key>
bool keyLess(const Key& x, const Key& y) {
  if (x.archived != y.archived) return y.archived;
  if (x.pinned != y.pinned) return x.pinned;
  if (x.timeMs != y.timeMs) return x.timeMs > y.timeMs;
  return x.convId < y.convId;
}

template <typename Key>
bool sameKey(const Key& x, const Key& y) {
  return x.archived == y.archived && x.pinned == y.pinned && x.timeMs == y.timeMs && x.convId == y.convId;
}

// A kept row's id as the book holds it: the row's id is made from it.
std::string keptRowConvId(const ConversationItem& row) { return row.id.toStdString(); }

}  // namespace

std::optional<qsizetype> ConversationSync::keptLowerBound(const RowKey& key) const {
  // The id is read from the row only when the rest of the keys tie. A row id with a replacement
  // character may stand for other bytes in the book: then the caller orders anew.
  bool unsure = false;
  const auto before = [&](qsizetype i) {
    const KeptKey& kept = itemKeys_.at(i);
    if (kept.archived != key.archived) return key.archived;
    if (kept.pinned != key.pinned) return kept.pinned;
    if (kept.timeMs != key.timeMs) return kept.timeMs > key.timeMs;
    const ConversationItem& row = items_.at(i);
    if (row.id.contains(QChar::ReplacementCharacter)) unsure = true;
    return keptRowConvId(row) < key.convId;
  };
  qsizetype low = 0;
  qsizetype high = itemKeys_.size();
  while (low < high) {
    const qsizetype mid = low + (high - low) / 2;
    if (before(mid))
      low = mid + 1;
    else
      high = mid;
  }
  if (unsure) return std::nullopt;
  return low;
}

// The dropped rows are taken out of the kept list and put back where they now belong, as edits of
// it: a row that comes back unchanged to the same place is left where it is.
bool ConversationSync::moveDroppedRows(const TimeContext& time) const {
  if (droppedRows_.empty()) return true;
  // Many changes at once (a long pass, a reconnect) order the whole list anew.
  if (droppedRows_.size() > kMaxMovedRows) return false;
  const qsizetype kept = items_.size();
  if (itemKeys_.size() != kept) return false;
  // Taken out first: a resolver that a row calls may drop rows again (those wait for the next time).
  const auto dropped = std::exchange(droppedRows_, {});

  struct Placed {
    RowKey key;
    ConvEntry overlaid;
    const ConvEntry* entry = nullptr;  // the book's, or `overlaid`
    bool isOverlaid = false;
  };
  QList<qsizetype> gone;  // where dropped rows stood, in the kept list
  std::vector<Placed> placed;
  gone.reserve(qsizetype(dropped.size()));
  placed.reserve(dropped.size());
  for (const auto& [convId, key] : dropped) {
    qsizetype was = -1;
    if (key) {
      const std::optional<qsizetype> at = keptLowerBound(*key);
      if (!at) return false;
      was = *at;
      if (was == itemKeys_.size() || keptRowConvId(items_.at(was)) != convId) return false;  // out of step: order anew
    }
    // Where it stands now.
    Placed next;
    next.entry = shownEntry(convId, next.overlaid);
    next.isOverlaid = next.entry == &next.overlaid;
    if (next.entry != nullptr) {
      const ConvEntry& entry = *next.entry;
      next.key = RowKey{entry.archived, entry.pinned, entry.lastMessage.sendTimeMs, convId};
      // Back unchanged where it was: no edit.
      if (was >= 0 && sameKey(next.key, *key) && *cachedRow(convId, entry, time) == items_.at(was)) continue;
      placed.push_back(std::move(next));
    }
    if (was >= 0) gone.append(was);
  }
  if (gone.isEmpty() && placed.empty()) return true;
  std::sort(gone.begin(), gone.end());
  std::sort(placed.begin(), placed.end(), [](const Placed& x, const Placed& y) { return keyLess(x.key, y.key); });
  // Sorting moved the copies: point at them again.
  for (Placed& p : placed)
    if (p.isOverlaid) p.entry = &p.overlaid;

  // Each placed row lands after the kept rows ordered before it and the placed rows before it.
  QList<QPair<qsizetype, RowList::Shared>> inserted;
  inserted.reserve(qsizetype(placed.size()));
  for (size_t k = 0; k < placed.size(); ++k) {
    const std::optional<qsizetype> at = keptLowerBound(placed[k].key);
    if (!at) return false;
    const qsizetype before = *at;
    const qsizetype goneBefore = std::lower_bound(gone.cbegin(), gone.cend(), before) - gone.cbegin();
    inserted.append({before - goneBefore + qsizetype(k), cachedRow(placed[k].key.convId, *placed[k].entry, time)});
  }
  if (!itemsKept_ || items_.size() != kept) return false;  // a resolver dropped every row meanwhile
  for (auto at = gone.crbegin(); at != gone.crend(); ++at) itemKeys_.removeAt(*at);
  // A walk making kept rows again goes on from the same row: the moved rows are made already.
  restyleAt_ -= std::lower_bound(gone.cbegin(), gone.cend(), restyleAt_) - gone.cbegin();
  for (const auto& [at, row] : inserted)
    if (at <= restyleAt_) ++restyleAt_;
  for (size_t k = 0; k < placed.size(); ++k) {
    const RowKey& key = placed[k].key;
    itemKeys_.insert(inserted[qsizetype(k)].first, KeptKey{key.timeMs, key.archived, key.pinned});
  }
  items_ = items_.editedShared(gone, inserted);
  return true;
}

std::vector<qsizetype> ConversationSync::keptRowsInView() const {
  std::vector<qsizetype> out;
  if (!rowsInView_) return out;
  // A bounded number: the view asks for what it shows, not for what it holds.
  constexpr qsizetype kMostInView = 512;
  const QStringList ids = rowsInView_();
  for (qsizetype k = 0; k < std::min(ids.size(), kMostInView); ++k) {
    const std::string convId = ids.at(k).toStdString();
    const auto held = rowCache_.find(convId);
    if (held == rowCache_.end()) continue;  // not a kept row, or dropped and placed anew
    const CachedRow& c = held->second;
    const std::optional<qsizetype> at = keptLowerBound(RowKey{c.archived, c.pinned, c.timeMs, convId});
    if (!at || *at >= items_.size() || keptRowConvId(items_.at(*at)) != convId) continue;
    out.push_back(*at);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool ConversationSync::restyleKeptRows(const TimeContext& time) const {
  const qsizetype size = items_.size();
  if (size == 0 || restyleLeft_ <= 0) {
    restyleKept_ = false;
    return true;
  }
  // The rows in view, then the walk's next slice from where it stands, wrapping at the end.
  std::vector<qsizetype> at = std::exchange(restyleInView_, false) ? keptRowsInView() : std::vector<qsizetype>();
  const qsizetype from = restyleAt_ < size ? restyleAt_ : 0;
  const qsizetype slice = std::min<qsizetype>(restyleLeft_, kRowsPerTurn);
  for (qsizetype k = 0; k < slice; ++k) at.push_back((from + k) % size);
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());

  QList<qsizetype> removed;
  QList<QPair<qsizetype, RowList::Shared>> inserted;
  // Walked on a copy: a resolver that a row calls may drop the kept list.
  const RowList kept = items_;
  for (const qsizetype i : at) {
    const RowList::Shared& was = kept.sharedAt(i);
    if (was->id.contains(QChar::ReplacementCharacter)) return false;
    const std::string convId = keptRowConvId(*was);
    ConvEntry scratch;
    const ConvEntry* entry = shownEntry(convId, scratch);
    if (entry == nullptr) return false;
    const RowList::Shared made = cachedRow(convId, *entry, time);
    if (made == was || *made == *was) {
      // The cache holds the very row the list holds.
      const auto held = rowCache_.find(convId);
      if (held != rowCache_.end()) held->second.row = was;
      continue;
    }
    removed.append(i);
    inserted.append({i, made});
  }
  if (!itemsKept_ || items_.size() != kept.size()) return false;  // a resolver dropped every row meanwhile
  if (!removed.isEmpty()) items_ = items_.editedShared(removed, inserted);
  restyleAt_ = (from + slice) % size;
  restyleLeft_ -= slice;
  restyleKept_ = restyleLeft_ > 0;
  if (restyleKept_) restyleTimer_->start();
  return true;
}

const ConvEntry* ConversationSync::shownEntry(const std::string& convId, ConvEntry& scratch) const {
  const ConvEntry* held = book_.find(convId);
  if (held == nullptr) return nullptr;
  const auto preview = localPreviews_.find(convId);
  if (preview != localPreviews_.end() && preview->second.sendTimeMs >= held->lastMessage.sendTimeMs) {
    ConversationBook single;
    single.entries.emplace(convId, *held);
    single.applyPreview(convId, preview->second);
    scratch = std::move(single.entries.begin()->second);
    held = &scratch;
  }
  return book_.isListed(*held) ? held : nullptr;
}

const RowList::Shared& ConversationSync::cachedRow(const std::string& convId, const ConvEntry& entry,
                                                   const TimeContext& time) const {
  const auto held = rowCache_.find(convId);
  if (held != rowCache_.end()) {
    const CachedRow& c = held->second;
    // A removed conversation's row shows no unread count.
    if (c.version == entry.version && c.timeMs == entry.lastMessage.sendTimeMs &&
        c.row->unread == (entry.removed ? 0 : entry.unread) && c.status == entry.lastMessage.status &&
        c.names == rowNames_)
      return c.row;
  }
  ++rowsMade_;
  SnapshotRow row = rowFor(convId, entry, time, true);
  // Looked up again: a resolver may have dropped the cache meanwhile.
  CachedRow made{entry.version,
                 entry.lastMessage.sendTimeMs,
                 entry.lastMessage.status,
                 entry.pinned,
                 entry.archived,
                 rowNames_,
                 std::make_shared<const ConversationItem>(std::move(static_cast<ConversationItem&>(row)))};
  return rowCache_.insert_or_assign(convId, std::move(made)).first->second.row;
}

QList<SnapshotRow> ConversationSync::buildItems() const { return buildRows(true); }

void ConversationSync::orderedEntries(ConversationBook::Entries& overlaid, std::vector<const BookItem*>& out) const {
  // The local previews change a few conversations of a copy of the book; copying only those keeps
  // a list of thousands from being copied on every update.
  for (const auto& [convId, preview] : localPreviews_) {
    const ConvEntry* held = book_.find(convId);
    if (held == nullptr || preview.sendTimeMs < held->lastMessage.sendTimeMs) continue;
    ConversationBook single;
    single.entries.emplace(convId, *held);
    single.applyPreview(convId, preview);
    overlaid.emplace(convId, std::move(single.entries.begin()->second));
  }

  std::vector<const BookItem*> main;
  std::vector<const BookItem*> archived;
  main.reserve(book_.entries.size());
  for (const BookItem& held : book_.entries) {
    const auto over = overlaid.find(held.first);
    const BookItem* item = over != overlaid.end() ? &*over : &held;
    if (!book_.isListed(item->second)) continue;
    (item->second.archived ? archived : main).push_back(item);
  }
  std::sort(main.begin(), main.end(), displayLess);
  std::sort(archived.begin(), archived.end(), displayLess);
  out = std::move(main);
  out.insert(out.end(), archived.begin(), archived.end());
}

std::vector<const BookItem*> ConversationSync::listedInOrder(bool archived) const {
  std::vector<const BookItem*> out;
  out.reserve(book_.entries.size());
  for (const BookItem& item : book_.entries)
    if (item.second.archived == archived && book_.isListed(item.second)) out.push_back(&item);
  std::sort(out.begin(), out.end(), displayLess);
  return out;
}

QList<SnapshotRow> ConversationSync::buildRows(bool withDrafts) const {
  ConversationBook::Entries overlaid;
  std::vector<const BookItem*> entries;
  orderedEntries(overlaid, entries);
  const TimeContext time = timeContextNow();
  QList<SnapshotRow> rows;
  rows.reserve(qsizetype(entries.size()));
  for (const BookItem* item : entries) rows.append(rowFor(item->first, item->second, time, withDrafts));
  return rows;
}

SnapshotRow ConversationSync::rowFor(const std::string& convId, const ConvEntry& entry, const TimeContext& time,
                                     bool withDraft) const {
  SnapshotRow row;
  row.id = qs(convId);
  row.title = titleFor(row.id);
  if (row.title.isEmpty()) row.title = fallbackTitle(entry.convType);
  row.preview = previewText(entry.lastMessage, row.id);
  row.unread = entry.unread;
  row.muted = entry.muted;
  row.pinned = entry.pinned;
  row.archived = entry.archived;
  row.time_text = rowTimeTextAt(entry.lastMessage.sendTimeMs, time);
  row.send_state = entry.lastMessage.status;
  row.mentioned = mentionCheck_ && entry.unread > 0 && !entry.removed &&
                cachedMention(row.id, entry.unread, entry.maxSeq);
  row.locked = entry.chatLocked;
  if (withDraft && !row.locked && !entry.removed) row.draft = cachedDraft(row.id);
  row.background = hasBackground(entry.backgroundFileId());
  row.marked_unread = entry.markedUnread;
  if (entry.removed) {
    row.removed_reason = qs(entry.removedReason());
    row.preview = removalNotice(row.id);
    row.draft.clear();
    row.mentioned = false;
    row.unread = 0;
    row.marked_unread = false;
    row.send_state = 1;
  }
  row.time_ms = entry.lastMessage.sendTimeMs;
  return row;
}

ConversationItem ConversationSync::snapshotItem(const SnapshotRow& stored, const TimeContext& time) const {
  ConversationItem row = stored;
  if (titleResolver_) {
    const QString title = titleResolver_(row.id);
    if (!title.isEmpty()) row.title = title;
  }
  row.time_text = rowTimeTextAt(stored.time_ms, time);
  row.draft = (!row.locked && row.removed_reason.isEmpty()) ? cachedDraft(row.id) : QString();
  row.send_state = 1;
  return row;
}

QList<ConversationItem> ConversationSync::snapshotItems() const {
  const TimeContext time = timeContextNow();
  QList<ConversationItem> out;
  out.reserve(snapshotRows_.size());
  for (const SnapshotRow& stored : snapshotRows_) out.append(snapshotItem(stored, time));
  return out;
}

// A read or a lock of a start's row while the service is out of reach makes that row again, not
// every row of a long list.
bool ConversationSync::editSnapshotRows(const TimeContext& time) const {
  const qint64 day = (time.nowMs + qint64(time.offsetMinutes) * 60'000) / 86'400'000;
  const bool sameDay = day == snapshotDay_ && time.offsetMinutes == snapshotOffset_ && time.use24h == snapshot24h_;
  snapshotDay_ = day;
  snapshotOffset_ = time.offsetMinutes;
  snapshot24h_ = time.use24h;
  const bool all = std::exchange(snapshotAllChanged_, false);
  QList<qsizetype> changed(snapshotChanged_.cbegin(), snapshotChanged_.cend());
  snapshotChanged_.clear();
  if (all || !sameDay || handedOut_.size() != snapshotRows_.size()) return false;
  constexpr qsizetype kMaxEdited = 64;
  if (changed.size() > kMaxEdited) return false;
  std::sort(changed.begin(), changed.end());
  QList<qsizetype> removed;
  QList<QPair<qsizetype, RowList::Shared>> inserted;
  for (const qsizetype i : std::as_const(changed)) {
    if (i < 0 || i >= snapshotRows_.size()) return false;
    const ConversationItem made = snapshotItem(snapshotRows_.at(i), time);
    if (handedOut_.at(i) == made) continue;
    removed.append(i);
    inserted.append({i, std::make_shared<const ConversationItem>(made)});
  }
  if (!removed.isEmpty()) handedOut_ = handedOut_.editedShared(removed, inserted);
  return true;
}

QString ConversationSync::titleFor(const QString& convId) const {
  if (titleResolver_) {
    const QString title = titleResolver_(convId);
    if (!title.isEmpty()) return title;
  }
  return shownName(removalNames_.value(convId).name);
}

QString ConversationSync::fallbackTitle(int convType) const {
  switch (convType) {
    case 3: return i18n_.tr(QStringLiteral("conv.title.channel"));
    case 4: return i18n_.tr(QStringLiteral("conv.title.system"));
    case 2: return i18n_.tr(QStringLiteral("conv.title.group"));
    default: return i18n_.tr(QStringLiteral("conv.title.user"));
  }
}

const SnapshotRow* ConversationSync::snapshotRow(const QString& convId) const {
  const auto at = snapshotIndex_.constFind(convId);
  return at != snapshotIndex_.constEnd() && *at < snapshotRows_.size() ? &snapshotRows_.at(*at) : nullptr;
}

bool ConversationSync::isChatLocked(const QString& convId) const {
  if (inSnapshotPhase()) {
    if (const SnapshotRow* row = snapshotRow(convId)) return row->locked && row->removed_reason.isEmpty();
  }
  const ConvEntry* entry = book_.find(convId.toStdString());
  return entry != nullptr && entry->chatLocked && !entry->removed;
}

quint64 ConversationSync::unreadCount(const QString& convId) const {
  if (inSnapshotPhase()) {
    const SnapshotRow* row = snapshotRow(convId);
    return row != nullptr ? row->unread : 0;
  }
  const ConvEntry* entry = book_.find(convId.toStdString());
  return entry != nullptr && !entry->removed ? entry->unread : 0;
}

quint64 ConversationSync::totalUnread() const {
  if (inSnapshotPhase()) {
    quint64 total = 0;
    for (const SnapshotRow& row : snapshotRows_) {
      if (!row.muted) total += row.unread;
    }
    return total;
  }
  return book_.unreadTotal();
}

quint64 ConversationSync::readSeq(const QString& convId) const {
  const ConvEntry* entry = book_.find(convId.toStdString());
  return entry != nullptr && !entry->removed ? entry->readSeq : 0;
}

quint64 ConversationSync::maxSeq(const QString& convId) const {
  const ConvEntry* entry = book_.find(convId.toStdString());
  return entry != nullptr ? entry->maxSeq : 0;
}

bool ConversationSync::isMarkedUnread(const QString& convId) const {
  const ConvEntry* entry = book_.find(convId.toStdString());
  return entry != nullptr && entry->markedUnread && !entry->removed;
}

QString ConversationSync::backgroundFileId(const QString& convId) const {
  const ConvEntry* entry = book_.find(convId.toStdString());
  if (entry == nullptr || entry->removed || !hasBackground(entry->backgroundFileId())) return {};
  return qs(entry->backgroundFileId());
}

}  // namespace pellumo::desktop
