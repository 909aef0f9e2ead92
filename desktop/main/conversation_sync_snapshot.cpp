// The list's snapshot for the next start: a record of each conversation, written as conversations
// change and checked all over, a slice per event-loop turn, when what every row shows may have
// changed. Read once at start, from the records or from the whole-list value earlier versions wrote.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <utility>

#include "desktop/main/conversation_sync.h"

namespace pellumo::desktop {

namespace {

// JSON text written straight into the buffer: the snapshot of thousands of rows is written after
// every pass, and a document tree of it costs several times the text.
void appendString(QByteArray& out, const QString& text) {
  out += '"';
  const QByteArray utf8 = text.toUtf8();
  // Runs of bytes that need no escape go in whole.
  qsizetype from = 0;
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    const char c = utf8.at(i);
    const auto byte = static_cast<unsigned char>(c);
    if (c != '"' && c != '\\' && byte >= 0x20) continue;
    out.append(utf8.constData() + from, i - from);
    from = i + 1;
    if (byte >= 0x20) {
      out += '\\';
      out += c;
      continue;
    }
    static const char hex[] = "0123456789abcdef";
    out += "\\u00";
    out += hex[byte >> 4];
    out += hex[byte & 0xF];
  }
  out.append(utf8.constData() + from, utf8.size() - from);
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

QByteArray recordText(const SnapshotRow& row, const RemovalName* name) {
  QByteArray out;
  out.reserve(256);
  appendRow(out, row, name);
  return out;
}

quint64 digestOf(const QByteArray& record) { return quint64(qHash(record, 0x9E3779B97F4A7C15ULL)); }

// A row as a record holds it; false when the record names no conversation.
bool readRecord(const QJsonObject& o, SnapshotRow& row) {
  row.id = o.value(QStringLiteral("id")).toString();
  if (row.id.isEmpty()) return false;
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
  return true;
}

}  // namespace

std::optional<QByteArray> ConversationSync::snapshotRecord(const std::string& convId, const TimeContext& time) const {
  ConvEntry scratch;
  const ConvEntry* entry = shownEntry(convId, scratch);
  if (entry == nullptr) return std::nullopt;
  SnapshotRow row;
  static_cast<ConversationItem&>(row) = cachedRow(*entry, time);
  row.draft.clear();
  row.time_ms = entry->lastMessage.sendTimeMs;
  const auto name = removalNames_.constFind(row.id);
  return recordText(row, name != removalNames_.constEnd() ? &*name : nullptr);
}

void ConversationSync::writeSnapshot(bool whole) {
  if (!snapshotStorage_.write) {
    snapshotDirty_.clear();
    return;
  }
  if (!listApplied_) return;  // the start's snapshot stays until the first list replaces it
  const TimeContext time = timeContextNow();
  SnapshotRecords records;
  QStringList removed;
  const auto check = [&](const std::string& convId) {
    const std::optional<QByteArray> record = snapshotRecord(convId, time);
    const auto saved = savedRecords_.find(convId);
    if (!record) {
      if (saved == savedRecords_.end()) return;
      removed.append(QString::fromStdString(convId));
      savedRecords_.erase(saved);
      return;
    }
    const quint64 digest = digestOf(*record);
    if (saved != savedRecords_.end() && saved->second == digest) return;
    savedRecords_.insert_or_assign(convId, digest);
    records.append({QString::fromStdString(convId), *record});
  };
  // A check of every record not yet begun covers the changed ones; many changed ones (a long pass)
  // begin one, which goes a slice at a time.
  if (qsizetype(snapshotDirty_.size()) > kSnapshotSlice) checkAllRecords();
  if (snapshotSweep_ && !sweepAfter_) snapshotDirty_.clear();
  for (const std::string& convId : std::exchange(snapshotDirty_, {})) check(convId);

  bool dropWholeList = false;
  if (snapshotSweep_) {
    // The next ids of the book and of the saved records together, in id order.
    std::vector<std::string> slice;
    auto held = sweepAfter_ ? book_.entries.upper_bound(*sweepAfter_) : book_.entries.begin();
    auto saved = sweepAfter_ ? savedRecords_.upper_bound(*sweepAfter_) : savedRecords_.begin();
    while ((whole || qsizetype(slice.size()) < kSnapshotSlice) &&
           (held != book_.entries.end() || saved != savedRecords_.end())) {
      if (saved == savedRecords_.end() || (held != book_.entries.end() && held->first <= saved->first)) {
        if (saved != savedRecords_.end() && saved->first == held->first) ++saved;
        slice.push_back((held++)->first);
      } else {
        slice.push_back((saved++)->first);
      }
    }
    const bool done = held == book_.entries.end() && saved == savedRecords_.end();
    for (const std::string& convId : slice) check(convId);
    if (done) {
      snapshotSweep_ = false;
      sweepAfter_.reset();
      dropWholeList = wholeListStored_;
    } else {
      sweepAfter_ = slice.back();
    }
  }
  if (!records.isEmpty() || !removed.isEmpty() || dropWholeList) {
    if (snapshotStorage_.write(records, removed, dropWholeList)) {
      if (dropWholeList) wholeListStored_ = false;
    } else {
      // What could not be written is not known to be saved: written again at the next write.
      for (const auto& [id, record] : records) {
        savedRecords_.insert_or_assign(id.toStdString(), 0);
        snapshotDirty_.insert(id.toStdString());
      }
      for (const QString& id : removed) {
        savedRecords_.insert_or_assign(id.toStdString(), 0);
        snapshotDirty_.insert(id.toStdString());
      }
      return;
    }
  }
  if (snapshotSweep_ && !whole) sweepTimer_->start();
}

void ConversationSync::setSnapshotStore(SnapshotStorage storage) {
  flushSnapshot();
  dropAllRows();
  snapshotStorage_ = std::move(storage);
  snapshotDirty_.clear();
  savedRecords_.clear();
  // A list already here is written to the new storage whole.
  snapshotSweep_ = listApplied_;
  sweepAfter_.reset();
  readSnapshot();
  if (!listApplied_ && !snapshotRows_.isEmpty()) emit updated();
}

// The records give the rows, in list order; a whole-list value still stored means the records
// may be unfinished, so its rows are shown and the records checked against the first list.
void ConversationSync::readSnapshot() {
  if (!listApplied_) removalNames_.clear();
  snapshotRows_.clear();
  const SnapshotRecords records = snapshotStorage_.readRecords ? snapshotStorage_.readRecords() : SnapshotRecords();
  for (const auto& [id, record] : records) savedRecords_.insert_or_assign(id.toStdString(), digestOf(record));
  const QByteArray wholeList = snapshotStorage_.readWholeList ? snapshotStorage_.readWholeList() : QByteArray();
  wholeListStored_ = !wholeList.isEmpty();

  const auto keep = [this](const QJsonObject& o, SnapshotRow& row) {
    if (!listApplied_ && o.contains(QStringLiteral("removed_name"))) {
      removalNames_.insert(row.id, RemovalName{o.value(QStringLiteral("removed_name")).toString(),
                                               o.value(QStringLiteral("removed_avatar_file_id")).toString(), 0});
    }
    snapshotRows_.append(row);
  };
  if (wholeListStored_) {
    const QJsonObject document = QJsonDocument::fromJson(wholeList).object();
    if (document.value(QStringLiteral("v")).toInteger(0) != 1) return;
    for (const QJsonValue& value : document.value(QStringLiteral("items")).toArray()) {
      SnapshotRow row;
      if (value.isObject() && readRecord(value.toObject(), row)) keep(value.toObject(), row);
    }
    return;
  }
  struct Keyed {
    std::string id;
    qsizetype row = 0;
  };
  std::vector<Keyed> order;
  order.reserve(size_t(records.size()));
  for (const auto& [id, record] : records) {
    const QJsonObject o = QJsonDocument::fromJson(record).object();
    SnapshotRow row;
    if (!readRecord(o, row) || row.id != id) continue;
    order.push_back(Keyed{id.toStdString(), snapshotRows_.size()});
    keep(o, row);
  }
  // The list's order: the rest before the archived, pinned first, newest, then id.
  std::sort(order.begin(), order.end(), [this](const Keyed& x, const Keyed& y) {
    const SnapshotRow& a = snapshotRows_.at(x.row);
    const SnapshotRow& b = snapshotRows_.at(y.row);
    if (a.archived != b.archived) return b.archived;
    if (a.pinned != b.pinned) return a.pinned;
    if (a.time_ms != b.time_ms) return a.time_ms > b.time_ms;
    return x.id < y.id;
  });
  QList<SnapshotRow> ordered;
  ordered.reserve(qsizetype(order.size()));
  for (const Keyed& k : order) ordered.append(std::move(snapshotRows_[k.row]));
  snapshotRows_ = std::move(ordered);
}

}  // namespace pellumo::desktop
