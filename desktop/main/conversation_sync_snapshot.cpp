// The list's snapshot for the next start: a record of each conversation, written as conversations
// change and checked all over, a slice per event-loop turn, when what every row shows may have
// changed. Read once at start, from the records or from the whole-list value earlier versions wrote.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <chrono>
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

// What a record holds: the row, and the name of a group the user no longer belongs to.
struct Record {
  SnapshotRow row;
  bool named = false;
  QString removedName;
  QString removedAvatar;
};

// Stored numbers beyond what a row's count or time can be read as none: converting them would be
// undefined.
constexpr double kStoredNumberLimit = 9.0e15;

quint64 storedCount(double value) { return value > 0 && value < kStoredNumberLimit ? quint64(value) : 0; }

qint64 storedTime(double value) { return std::fabs(value) < kStoredNumberLimit ? qint64(value) : 0; }

// A record read as a JSON object; false when it names no conversation.
bool readRecord(const QJsonObject& o, Record& record) {
  SnapshotRow& row = record.row;
  row.id = o.value(QStringLiteral("id")).toString();
  if (row.id.isEmpty()) return false;
  row.removed_reason = o.value(QStringLiteral("removed_reason")).toString();
  row.title = o.value(QStringLiteral("title")).toString();
  row.preview = o.value(QStringLiteral("preview")).toString();
  row.unread = storedCount(o.value(QStringLiteral("unread")).toDouble());
  row.muted = o.value(QStringLiteral("muted")).toBool();
  row.pinned = o.value(QStringLiteral("pinned")).toBool();
  row.archived = o.value(QStringLiteral("archived")).toBool();
  row.locked = o.value(QStringLiteral("locked")).toBool();
  row.mentioned = o.value(QStringLiteral("mentioned")).toBool();
  row.background = o.value(QStringLiteral("background")).toBool();
  row.marked_unread = o.value(QStringLiteral("marked_unread")).toBool();
  row.time_ms = storedTime(o.value(QStringLiteral("time_ms")).toDouble());
  record.named = o.contains(QStringLiteral("removed_name"));
  record.removedName = o.value(QStringLiteral("removed_name")).toString();
  record.removedAvatar = o.value(QStringLiteral("removed_avatar_file_id")).toString();
  return true;
}

// Reads a record as appendRow writes it (an object of strings, numbers and booleans) straight from
// its bytes, with what readRecord reads; false for anything else, which goes to the JSON reader. A
// start reads tens of thousands of records.
class FlatRecordReader {
 public:
  explicit FlatRecordReader(const QByteArray& bytes) : at_(bytes.constData()), end_(at_ + bytes.size()) {}

  bool read(Record& record) {
    SnapshotRow& row = record.row;
    if (!skipTo('{')) return false;
    space();
    if (peek('}')) return false;  // no id
    while (true) {
      QByteArrayView key;
      if (!plainKey(key) || !skipTo(':')) return false;
      space();
      if (at_ == end_) return false;
      QString text;
      double number = 0;
      enum { kText, kNumber, kTrue, kFalse, kNull } kind;
      if (*at_ == '"') {
        if (!string(text)) return false;
        kind = kText;
      } else if (word("true")) {
        kind = kTrue;
      } else if (word("false")) {
        kind = kFalse;
      } else if (word("null")) {
        kind = kNull;
      } else if (numberValue(number)) {
        kind = kNumber;
      } else {
        return false;  // objects and arrays: the JSON reader
      }
      const auto textOr = [&] { return kind == kText ? text : QString(); };
      const bool flag = kind == kTrue;
      const double value = kind == kNumber ? number : 0;
      if (key == "id") row.id = textOr();
      else if (key == "title") row.title = textOr();
      else if (key == "preview") row.preview = textOr();
      else if (key == "removed_reason") row.removed_reason = textOr();
      else if (key == "unread") row.unread = storedCount(value);
      else if (key == "time_ms") row.time_ms = storedTime(value);
      else if (key == "muted") row.muted = flag;
      else if (key == "pinned") row.pinned = flag;
      else if (key == "archived") row.archived = flag;
      else if (key == "locked") row.locked = flag;
      else if (key == "mentioned") row.mentioned = flag;
      else if (key == "background") row.background = flag;
      else if (key == "marked_unread") row.marked_unread = flag;
      else if (key == "removed_name") {
        record.named = true;
        record.removedName = textOr();
      } else if (key == "removed_avatar_file_id") {
        record.removedAvatar = textOr();
      }
      space();
      if (peek(',')) {
        ++at_;
        space();
        continue;
      }
      if (!peek('}')) return false;
      ++at_;
      space();
      return at_ == end_ && !row.id.isEmpty();
    }
  }

 private:
  void space() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }
  bool peek(char c) const { return at_ != end_ && *at_ == c; }
  bool skipTo(char c) {
    space();
    if (!peek(c)) return false;
    ++at_;
    return true;
  }
  bool word(const char* w) {
    const qsizetype n = qsizetype(qstrlen(w));
    if (end_ - at_ < n || memcmp(at_, w, size_t(n)) != 0) return false;
    at_ += n;
    return true;
  }
  // Keys are plain ASCII without escapes.
  bool plainKey(QByteArrayView& key) {
    if (!peek('"')) return false;
    const char* start = ++at_;
    while (at_ != end_ && *at_ != '"') {
      if (*at_ == '\\') return false;
      ++at_;
    }
    if (at_ == end_) return false;
    key = QByteArrayView(start, at_ - start);
    ++at_;
    return true;
  }
  bool digits() {
    const char* start = at_;
    while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    return at_ != start;
  }
  // A number as JSON writes one: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  bool numberValue(double& value) {
    const char* start = at_;
    if (peek('-')) ++at_;
    if (peek('0')) {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    if (peek('.')) {
      ++at_;
      if (!digits()) return false;
    }
    if (peek('e') || peek('E')) {
      ++at_;
      if (peek('+') || peek('-')) ++at_;
      if (!digits()) return false;
    }
    bool ok = false;
    value = QByteArrayView(start, at_ - start).toDouble(&ok);
    return ok;
  }
  int hexDigit(char c) const {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool unit(char16_t& out) {
    if (end_ - at_ < 4) return false;
    int value = 0;
    for (int k = 0; k < 4; ++k) {
      const int digit = hexDigit(at_[k]);
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    at_ += 4;
    out = char16_t(value);
    return true;
  }
  // Escapes give their UTF-16 units as they are, as the JSON reader keeps them.
  bool string(QString& out) {
    ++at_;  // the opening quote
    const char* run = at_;
    out.clear();
    while (at_ != end_ && *at_ != '"') {
      const auto c = static_cast<unsigned char>(*at_);
      if (c < 0x20) return false;
      if (c != '\\') {
        ++at_;
        continue;
      }
      out += QString::fromUtf8(run, at_ - run);
      if (++at_ == end_) return false;
      const char e = *at_++;
      char16_t u = 0;
      switch (e) {
        case '"': u = u'"'; break;
        case '\\': u = u'\\'; break;
        case '/': u = u'/'; break;
        case 'b': u = u'\b'; break;
        case 'f': u = u'\f'; break;
        case 'n': u = u'\n'; break;
        case 'r': u = u'\r'; break;
        case 't': u = u'\t'; break;
        case 'u':
          if (!unit(u)) return false;
          break;
        default: return false;
      }
      out += QChar(u);
      run = at_;
    }
    if (at_ == end_) return false;
    out += QString::fromUtf8(run, at_ - run);
    ++at_;
    return true;
  }

  const char* at_;
  const char* end_;
};

bool readRecord(const QByteArray& bytes, Record& record) {
  if (FlatRecordReader(bytes).read(record)) return true;
  record = Record();
  const QJsonDocument document = QJsonDocument::fromJson(bytes);
  return document.isObject() && readRecord(document.object(), record);
}

}  // namespace

std::optional<QByteArray> ConversationSync::snapshotRecord(const std::string& convId, const TimeContext& time) const {
  ConvEntry scratch;
  const ConvEntry* entry = shownEntry(convId, scratch);
  if (entry == nullptr) return std::nullopt;
  SnapshotRow row;
  static_cast<ConversationItem&>(row) = *cachedRow(convId, *entry, time);
  row.draft.clear();
  row.time_ms = entry->lastMessage.sendTimeMs;
  const auto name = removalNames_.constFind(row.id);
  return recordText(row, name != removalNames_.constEnd() ? &*name : nullptr);
}

void ConversationSync::setSnapshotClock(Clock clock) { snapshotClock_ = std::move(clock); }

qint64 ConversationSync::snapshotNowNs() const {
  if (snapshotClock_) return snapshotClock_();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void ConversationSync::writeSnapshot(bool whole) {
  if (!snapshotStorage_.write) {
    snapshotDirty_.clear();
    return;
  }
  if (!listApplied_) return;  // the start's snapshot stays until the first list replaces it
  const qint64 startNs = snapshotNowNs();
  const TimeContext time = timeContextNow();
  SnapshotRecords records;
  QStringList removed;
  const auto check = [&](const std::string& convId) {
    const std::optional<QByteArray> record = snapshotRecord(convId, time);
    const std::uint64_t* saved = savedRecords_.find(convId);
    if (!record) {
      if (saved == nullptr) return;
      removed.append(QString::fromStdString(convId));
      savedRecords_.erase(convId);
      return;
    }
    const quint64 digest = digestOf(*record);
    if (saved != nullptr && *saved == digest) return;
    savedRecords_.set(convId, digest);
    records.append({QString::fromStdString(convId), *record});
  };
  // The turn ends when what it checked and the write of what it found would take the budget.
  const qint64 budgetNs = qint64(kSnapshotTurnBudgetMs) * 1'000'000;
  const auto turnSpent = [&] {
    const qint64 writeNs = recordWriteNs_ * (records.size() + removed.size());
    return snapshotNowNs() - startNs + writeNs >= budgetNs;
  };
  // A check of every record not yet begun covers the changed ones; many changed ones (a long pass)
  // begin one, which goes on over several turns.
  // Writing all at once checks every record anew: one asked for meanwhile is this one.
  if (whole && std::exchange(sweepAgain_, false)) sweepAfter_.reset();
  const bool many = qsizetype(snapshotDirty_.size()) > kSnapshotSlice;
  if (many) checkAllRecords();
  // A check of all begun or asked for covers the changed records.
  if (snapshotSweep_ && (!sweepAfter_ || many)) snapshotDirty_.clear();
  for (const std::string& convId : std::exchange(snapshotDirty_, {})) check(convId);

  bool dropWholeList = false;
  if (snapshotSweep_) {
    // The next ids of the book and of the saved records together, in id order. The book's iterator
    // moves past an id before it is checked; the next saved id is looked up after each check, which
    // may change the saved records.
    auto held = sweepAfter_ ? book_.entries.upper_bound(*sweepAfter_) : book_.entries.begin();
    const std::string* saved = savedRecords_.nextAfter(sweepAfter_ ? &*sweepAfter_ : nullptr);
    std::optional<std::string> last;
    while (held != book_.entries.end() || saved != nullptr) {
      if (!whole && last && turnSpent()) break;
      std::string convId;
      if (saved == nullptr || (held != book_.entries.end() && held->first <= *saved)) {
        convId = (held++)->first;
      } else {
        convId = *saved;
      }
      check(convId);
      saved = savedRecords_.nextAfter(&convId);
      last = std::move(convId);
    }
    const bool done = held == book_.entries.end() && saved == nullptr;
    if (done) {
      // Every record was checked: the old whole list may go, even when a check of all starts again.
      snapshotSweep_ = std::exchange(sweepAgain_, false);
      sweepAfter_.reset();
      dropWholeList = wholeListStored_;
    } else {
      sweepAfter_ = std::move(last);
    }
  }
  if (!records.isEmpty() || !removed.isEmpty() || dropWholeList) {
    const qint64 writeStartNs = snapshotNowNs();
    if (!snapshotStorage_.write(records, removed, dropWholeList)) {
      // What could not be written is not known to be saved: written again at the next write.
      for (const auto& [id, record] : records) {
        savedRecords_.set(id.toStdString(), 0);
        snapshotDirty_.insert(id.toStdString());
      }
      for (const QString& id : removed) {
        savedRecords_.set(id.toStdString(), 0);
        snapshotDirty_.insert(id.toStdString());
      }
      return;
    }
    if (dropWholeList) wholeListStored_ = false;
    noteRecordWrite(snapshotNowNs() - writeStartNs, records.size() + removed.size());
  }
  if (snapshotSweep_ && !whole) sweepTimer_->start();
}

void ConversationSync::saveLocalChanges() {
  if (listApplied_) writeSnapshot(false);
}

// A start's row changed here (read while the server is out of reach): its record is written, and
// with the old whole-list value still stored, every row's, so that the next start reads records.
void ConversationSync::saveStartRow(const SnapshotRow& row) {
  if (listApplied_ || !snapshotStorage_.write) return;
  SnapshotRecords records;
  const auto add = [&](const SnapshotRow& start) {
    const auto name = removalNames_.constFind(start.id);
    records.append({start.id, recordText(start, name != removalNames_.constEnd() ? &*name : nullptr)});
  };
  if (wholeListStored_) {
    for (const SnapshotRow& start : std::as_const(snapshotRows_)) add(start);
  } else {
    add(row);
  }
  // A failed write leaves the saved digests as they were: the first list writes these again.
  if (!snapshotStorage_.write(records, {}, wholeListStored_)) return;
  wholeListStored_ = false;
  for (const auto& [id, record] : std::as_const(records)) savedRecords_.set(id.toStdString(), digestOf(record));
}

// A write now and then far slower than the others (the store copying its log back into the file)
// raises the estimate only step by step, so the turns after it do not shrink to nothing.
void ConversationSync::noteRecordWrite(qint64 elapsedNs, qsizetype count) {
  if (count <= 0) return;
  const qint64 perRecord = std::max<qint64>(0, elapsedNs) / count;
  recordWriteNs_ = std::min(2 * recordWriteNs_ + 1, (3 * recordWriteNs_ + perRecord) / 4);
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
  sweepAgain_ = false;
  readSnapshot();
  indexSnapshotRows();
  if (!listApplied_ && !snapshotRows_.isEmpty()) emit updated();
}

void ConversationSync::indexSnapshotRows() {
  snapshotIndex_.clear();
  snapshotIndex_.reserve(snapshotRows_.size());
  for (qsizetype i = 0; i < snapshotRows_.size(); ++i) snapshotIndex_.insert(snapshotRows_.at(i).id, i);
  snapshotAllChanged_ = true;
  snapshotChanged_.clear();
}

// The records give the rows, in list order; a whole-list value still stored means the records
// may be unfinished, so its rows are shown and the records checked against the first list.
void ConversationSync::readSnapshot() {
  if (!listApplied_) removalNames_.clear();
  snapshotRows_.clear();
  const SnapshotRecords records = snapshotStorage_.readRecords ? snapshotStorage_.readRecords() : SnapshotRecords();
  std::vector<std::pair<std::string, std::uint64_t>> digests;
  digests.reserve(size_t(records.size()));
  for (const auto& [id, record] : records) digests.emplace_back(id.toStdString(), digestOf(record));
  savedRecords_.assign(std::move(digests));
  const QByteArray wholeList = snapshotStorage_.readWholeList ? snapshotStorage_.readWholeList() : QByteArray();
  wholeListStored_ = !wholeList.isEmpty();

  // Conversations whose name is not known yet all show a type's title: the rows share its text
  // instead of a copy each (the start's rows stay the list's rows while they show the same).
  const QString fallbacks[] = {fallbackTitle(1), fallbackTitle(2), fallbackTitle(3), fallbackTitle(4)};
  const auto keep = [this, &fallbacks](Record& record) {
    if (!listApplied_ && record.named)
      removalNames_.insert(record.row.id, RemovalName{record.removedName, record.removedAvatar, 0});
    for (const QString& title : fallbacks) {
      if (record.row.title != title) continue;
      record.row.title = title;
      break;
    }
    snapshotRows_.append(std::move(record.row));
  };
  if (wholeListStored_) {
    const QJsonObject document = QJsonDocument::fromJson(wholeList).object();
    if (document.value(QStringLiteral("v")).toInteger(0) != 1) return;
    // The rows go out as distinct: an id the stored text repeats keeps its first row.
    QSet<QString> seen;
    for (const QJsonValue& value : document.value(QStringLiteral("items")).toArray()) {
      Record record;
      if (!value.isObject() || !readRecord(value.toObject(), record) || seen.contains(record.row.id)) continue;
      seen.insert(record.row.id);
      keep(record);
    }
    return;
  }
  struct Keyed {
    bool archived = false;
    bool pinned = false;
    qint64 timeMs = 0;
    std::string id;
    qsizetype row = 0;
  };
  std::vector<Keyed> order;
  order.reserve(size_t(records.size()));
  snapshotRows_.reserve(records.size());
  for (const auto& [id, bytes] : records) {
    Record record;
    if (!readRecord(bytes, record) || record.row.id != id) continue;
    order.push_back(Keyed{record.row.archived, record.row.pinned, record.row.time_ms, id.toStdString(), snapshotRows_.size()});
    keep(record);
  }
  // The list's order: the rest before the archived, pinned first, newest, then id.
  std::sort(order.begin(), order.end(), [](const Keyed& x, const Keyed& y) {
    if (x.archived != y.archived) return y.archived;
    if (x.pinned != y.pinned) return x.pinned;
    if (x.timeMs != y.timeMs) return x.timeMs > y.timeMs;
    return x.id < y.id;
  });
  QList<SnapshotRow> ordered;
  ordered.reserve(qsizetype(order.size()));
  for (const Keyed& k : order) ordered.append(std::move(snapshotRows_[k.row]));
  snapshotRows_ = std::move(ordered);
}

}  // namespace pellumo::desktop
