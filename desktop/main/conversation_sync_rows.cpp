// Rows of the conversation list, the saved snapshot and the per-conversation lookups.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <vector>

#include "desktop/host/server_time.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/time_format.h"

namespace pellumo::desktop {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

bool hasBackground(const std::string& fileId) { return !fileId.empty() && fileId != "0"; }

// The list order of ConversationBook::ordered: pinned first, newest activity, then id.
bool displayLess(const ConvEntry* x, const ConvEntry* y) {
  if (x->pinned != y->pinned) return x->pinned;
  if (x->lastMessage.sendTimeMs != y->lastMessage.sendTimeMs)
    return x->lastMessage.sendTimeMs > y->lastMessage.sendTimeMs;
  return x->convId < y->convId;
}

// JSON text written straight into the buffer: the snapshot of thousands of rows is written after
// every pass, and a document tree of it costs several times the text.
void appendString(QByteArray& out, const QString& text) {
  out += '"';
  const QByteArray utf8 = text.toUtf8();
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

void appendMember(QByteArray& out, const char* key, const QString& value) {
  out += ",\"";
  out += key;
  out += "\":";
  appendString(out, value);
}

void appendMember(QByteArray& out, const char* key, bool value) {
  out += ",\"";
  out += key;
  out += value ? "\":true" : "\":false";
}

void appendNumber(QByteArray& out, const char* key, double value) {
  out += ",\"";
  out += key;
  out += "\":";
  // Integral values (all counts and times) as integers; shortest round-trip digits otherwise.
  if (std::trunc(value) == value && std::fabs(value) < 9.0e18)
    out += QByteArray::number(static_cast<qint64>(value));
  else
    out += QByteArray::number(value, 'g', 17);
}

void appendRow(QByteArray& out, const SnapshotRow& row, const RemovalName* name) {
  out += "{\"id\":";
  appendString(out, row.id);
  appendMember(out, "title", row.title);
  appendMember(out, "preview", row.preview);
  appendNumber(out, "unread", double(row.unread));
  appendMember(out, "muted", row.muted);
  appendMember(out, "pinned", row.pinned);
  appendMember(out, "archived", row.archived);
  appendMember(out, "locked", row.locked);
  appendMember(out, "mentioned", row.mentioned);
  appendMember(out, "background", row.background);
  appendMember(out, "marked_unread", row.marked_unread);
  appendNumber(out, "time_ms", double(row.time_ms));
  if (!row.removed_reason.isEmpty()) appendMember(out, "removed_reason", row.removed_reason);
  if (name != nullptr) {
    appendMember(out, "removed_name", name->name);
    appendMember(out, "removed_avatar_file_id", name->avatarFileId);
  }
  out += '}';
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
QList<ConversationItem> ConversationSync::items() const {
  if (inSnapshotPhase()) return snapshotItems();
  const TimeContext time = timeContextNow();
  const qint64 day = (time.nowMs + qint64(time.offsetMinutes) * 60'000) / 86'400'000;
  if (day != rowCacheDay_ || time.offsetMinutes != rowCacheOffset_ || time.use24h != rowCache24h_) {
    dropAllRows();
    rowCacheDay_ = day;
    rowCacheOffset_ = time.offsetMinutes;
    rowCache24h_ = time.use24h;
  }
  // Rows of conversations that left the book go once they outnumber the rest.
  if (rowCache_.size() > book_.entries.size() * 2 + 64) dropAllRows();
  if (itemsKept_ && moveDroppedRows(time)) return items_;

  std::map<std::string, ConvEntry> overlaid;
  std::vector<const ConvEntry*> entries;
  orderedEntries(overlaid, entries);
  QList<ConversationItem> out;
  out.reserve(qsizetype(entries.size()));
  std::vector<RowKey> keys;
  keys.reserve(entries.size());
  for (const ConvEntry* entry : entries) {
    out.append(cachedRow(*entry, time));
    keys.push_back(RowKey{entry->archived, entry->pinned, entry->lastMessage.sendTimeMs, entry->convId});
  }
  items_ = out;
  itemKeys_ = std::move(keys);
  droppedRows_.clear();
  itemsKept_ = true;
  return out;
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

}  // namespace

bool ConversationSync::moveDroppedRows(const TimeContext& time) const {
  if (droppedRows_.empty()) return true;
  // Many changes at once (a long pass, a reconnect) order the whole list anew.
  constexpr size_t kMaxMoved = 64;
  if (droppedRows_.size() > kMaxMoved) return false;
  const qsizetype n = items_.size();
  if (qsizetype(itemKeys_.size()) != n) return false;

  // Where the dropped rows stood, in row order.
  std::vector<qsizetype> gone;
  gone.reserve(droppedRows_.size());
  for (const auto& [convId, key] : droppedRows_) {
    if (!key) continue;
    const auto at = std::lower_bound(itemKeys_.begin(), itemKeys_.end(), *key, keyLess<RowKey>);
    if (at == itemKeys_.end() || at->convId != convId) return false;  // out of step: order anew
    gone.push_back(at - itemKeys_.begin());
  }
  std::sort(gone.begin(), gone.end());

  // Where they stand now: the book's entry, with a newer local preview laid over a copy of it.
  struct Placed {
    RowKey key;
    ConvEntry overlaid;
    const ConvEntry* held = nullptr;  // null when overlaid
  };
  std::vector<Placed> placed;
  placed.reserve(droppedRows_.size());
  for (const auto& [convId, key] : droppedRows_) {
    const ConvEntry* held = book_.find(convId);
    if (held == nullptr) continue;
    Placed next;
    next.held = held;
    const auto preview = localPreviews_.find(convId);
    if (preview != localPreviews_.end() && preview->second.sendTimeMs >= held->lastMessage.sendTimeMs) {
      ConversationBook single;
      single.entries.emplace(convId, *held);
      single.applyPreview(convId, preview->second);
      next.overlaid = std::move(single.entries.begin()->second);
      next.held = nullptr;
    }
    const ConvEntry& entry = next.held != nullptr ? *next.held : next.overlaid;
    if (!book_.isListed(entry)) continue;
    next.key = RowKey{entry.archived, entry.pinned, entry.lastMessage.sendTimeMs, convId};
    placed.push_back(std::move(next));
  }
  std::sort(placed.begin(), placed.end(), [](const Placed& x, const Placed& y) { return keyLess(x.key, y.key); });

  // One merge of the kept rows and the placed ones. The kept list is shared with its readers, so
  // the merged list is a new one either way.
  QList<ConversationItem> out;
  out.reserve(n - qsizetype(gone.size()) + qsizetype(placed.size()));
  std::vector<RowKey> keys;
  keys.reserve(size_t(out.capacity()));
  auto skip = gone.begin();
  auto add = placed.begin();
  for (qsizetype i = 0;; ++i) {
    if (i < n && skip != gone.end() && *skip == i) {
      ++skip;
      continue;
    }
    while (add != placed.end() && (i == n || keyLess(add->key, itemKeys_[size_t(i)]))) {
      out.append(cachedRow(add->held != nullptr ? *add->held : add->overlaid, time));
      keys.push_back(std::move(add->key));
      ++add;
    }
    if (i == n) break;
    out.append(items_.at(i));
    keys.push_back(std::move(itemKeys_[size_t(i)]));
  }
  items_ = std::move(out);
  itemKeys_ = std::move(keys);
  droppedRows_.clear();
  return true;
}

const ConversationItem& ConversationSync::cachedRow(const ConvEntry& entry, const TimeContext& time) const {
  const auto held = rowCache_.find(entry.convId);
  if (held != rowCache_.end()) {
    const CachedRow& c = held->second;
    if (c.version == entry.version && c.timeMs == entry.lastMessage.sendTimeMs && c.unread == entry.unread &&
        c.readSeq == entry.readSeq && c.status == entry.lastMessage.status)
      return c.row;
  }
  SnapshotRow row = rowFor(entry, time, true);
  // Looked up again: a resolver may have dropped the cache meanwhile.
  CachedRow made{entry.version,  entry.lastMessage.sendTimeMs, entry.unread,   entry.readSeq,
                 entry.lastMessage.status, entry.pinned, entry.archived, std::move(static_cast<ConversationItem&>(row))};
  return rowCache_.insert_or_assign(entry.convId, std::move(made)).first->second.row;
}

QList<SnapshotRow> ConversationSync::buildItems() const { return buildRows(true); }

void ConversationSync::orderedEntries(std::map<std::string, ConvEntry>& overlaid,
                                      std::vector<const ConvEntry*>& out) const {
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

  std::vector<const ConvEntry*> main;
  std::vector<const ConvEntry*> archived;
  main.reserve(book_.entries.size());
  for (const auto& [convId, held] : book_.entries) {
    const auto over = overlaid.find(convId);
    const ConvEntry* entry = over != overlaid.end() ? &over->second : &held;
    if (!book_.isListed(*entry)) continue;
    (entry->archived ? archived : main).push_back(entry);
  }
  std::sort(main.begin(), main.end(), displayLess);
  std::sort(archived.begin(), archived.end(), displayLess);
  out = std::move(main);
  out.insert(out.end(), archived.begin(), archived.end());
}

QList<SnapshotRow> ConversationSync::buildRows(bool withDrafts) const {
  std::map<std::string, ConvEntry> overlaid;
  std::vector<const ConvEntry*> entries;
  orderedEntries(overlaid, entries);
  const TimeContext time = timeContextNow();
  QList<SnapshotRow> rows;
  rows.reserve(qsizetype(entries.size()));
  for (const ConvEntry* entry : entries) rows.append(rowFor(*entry, time, withDrafts));
  return rows;
}

SnapshotRow ConversationSync::rowFor(const ConvEntry& entry, const TimeContext& time, bool withDraft) const {
  SnapshotRow row;
  row.id = qs(entry.convId);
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
  row.background = hasBackground(entry.backgroundFileId);
  row.marked_unread = entry.markedUnread;
  if (entry.removed) {
    row.removed_reason = qs(entry.removedReason);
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

QList<ConversationItem> ConversationSync::snapshotItems() const {
  const TimeContext time = timeContextNow();
  QList<ConversationItem> out;
  out.reserve(snapshotRows_.size());
  for (const SnapshotRow& stored : snapshotRows_) {
    ConversationItem row = stored;
    if (titleResolver_) {
      const QString title = titleResolver_(row.id);
      if (!title.isEmpty()) row.title = title;
    }
    row.time_text = rowTimeTextAt(stored.time_ms, time);
    row.draft = (!row.locked && row.removed_reason.isEmpty()) ? cachedDraft(row.id) : QString();
    row.send_state = 1;
    out.append(row);
  }
  return out;
}

QString ConversationSync::titleFor(const QString& convId) const {
  if (titleResolver_) {
    const QString title = titleResolver_(convId);
    if (!title.isEmpty()) return title;
  }
  return removalNames_.value(convId).name;
}

QString ConversationSync::fallbackTitle(int convType) const {
  switch (convType) {
    case 3: return i18n_.tr(QStringLiteral("conv.title.channel"));
    case 4: return i18n_.tr(QStringLiteral("conv.title.system"));
    case 2: return i18n_.tr(QStringLiteral("conv.title.group"));
    default: return i18n_.tr(QStringLiteral("conv.title.user"));
  }
}

void ConversationSync::saveSnapshot() const {
  if (!snapshotSaver_) return;
  const QList<SnapshotRow> rows = buildRows(false);
  QByteArray out;
  out.reserve(64 + rows.size() * 256);
  out += "{\"v\":1,\"items\":[";
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (i > 0) out += ',';
    const auto name = removalNames_.constFind(rows[i].id);
    appendRow(out, rows[i], name != removalNames_.constEnd() ? &*name : nullptr);
  }
  out += "]}";
  snapshotSaver_(out);
}

void ConversationSync::setSnapshotStore(const SnapshotLoader& loader, SnapshotSaver saver) {
  flushSnapshot();
  dropAllRows();
  snapshotSaver_ = std::move(saver);
  if (!listApplied_) removalNames_.clear();
  snapshotRows_.clear();
  const QByteArray bytes = loader ? loader() : QByteArray();
  const QJsonObject document = QJsonDocument::fromJson(bytes).object();
  if (document.value(QStringLiteral("v")).toInteger(0) != 1) return;
  for (const QJsonValue& value : document.value(QStringLiteral("items")).toArray()) {
    if (!value.isObject()) continue;
    const QJsonObject o = value.toObject();
    SnapshotRow row;
    row.id = o.value(QStringLiteral("id")).toString();
    if (row.id.isEmpty()) continue;
    if (!listApplied_ && o.contains(QStringLiteral("removed_name"))) {
      removalNames_.insert(row.id, RemovalName{o.value(QStringLiteral("removed_name")).toString(),
                                               o.value(QStringLiteral("removed_avatar_file_id")).toString(), 0});
    }
    row.removed_reason = o.value(QStringLiteral("removed_reason")).toString();
    row.title = o.value(QStringLiteral("title")).toString();
    row.preview = o.value(QStringLiteral("preview")).toString();
    const double unread = o.value(QStringLiteral("unread")).toDouble();
    row.unread = unread > 0 ? quint64(unread) : 0;
    row.muted = o.value(QStringLiteral("muted")).toBool();
    row.pinned = o.value(QStringLiteral("pinned")).toBool();
    row.archived = o.value(QStringLiteral("archived")).toBool();
    row.locked = o.value(QStringLiteral("locked")).toBool();
    row.mentioned = o.value(QStringLiteral("mentioned")).toBool();
    row.background = o.value(QStringLiteral("background")).toBool();
    row.marked_unread = o.value(QStringLiteral("marked_unread")).toBool();
    row.time_ms = qint64(o.value(QStringLiteral("time_ms")).toDouble());
    snapshotRows_.append(row);
  }
  if (!listApplied_ && !snapshotRows_.isEmpty()) emit updated();
}

const SnapshotRow* ConversationSync::snapshotRow(const QString& convId) const {
  for (const SnapshotRow& row : snapshotRows_) {
    if (row.id == convId) return &row;
  }
  return nullptr;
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
  if (entry == nullptr || entry->removed || !hasBackground(entry->backgroundFileId)) return {};
  return qs(entry->backgroundFileId);
}

}  // namespace pellumo::desktop
