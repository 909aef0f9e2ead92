#include "desktop/notes/note_cloud.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSettings>
#include <QSysInfo>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/rest_path.h"
#include "desktop/host/thread_pool_job.h"
#include "desktop/notes/note_file_writer.h"
#include "desktop/notes/note_operations.h"
#include "desktop/notes/note_store.h"
#include "desktop/notes/note_wire.h"

namespace pellumo::desktop {
namespace {

constexpr int kInvalidCode = 1001;
constexpr int kMalformedCode = 1003;
constexpr int kGoneCode = 1005;
constexpr int kChangedCode = 1006;
const QString kWriteKeySetting = QStringLiteral("notes/write_key");
// Merged notes written together: at least so many, and at least a quarter of those in memory, so
// that a pull of any length writes the file a bounded number of times over.
constexpr qsizetype kCheckpointNotes = 2000;
// While the file's writer still holds the notes last handed to it, a merge waits rather than copy
// them all; not longer than this.
constexpr int kWriterWaitMs = 10000;
constexpr int kWriterPollMs = 10;
// Of a page longer than asked for, the notes merged in one turn.
constexpr qsizetype kMergedPerTurn = NoteCloud::kPageSize;

QString newClientId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QJsonObject replyObject(const ApiResult& result, const QString& key) {
  return QJsonDocument::fromJson(result.data).object().value(key).toObject();
}

bool isLive(const QJsonObject& serverNote) {
  return !serverNote.isEmpty() && !serverNote.value(QStringLiteral("deleted")).toBool();
}

QList<Note> currentNotes(const NoteStore& store, bool* ok = nullptr) {
  QList<Note> notes;
  qint64 nextId = 1;
  const bool loaded = loadNotes(store, notes, nextId);
  if (ok) *ok = loaded;
  return notes;
}

std::optional<Note> findNote(const QList<Note>& notes, qint64 id) {
  for (const Note& note : notes)
    if (note.id == id) return note;
  return std::nullopt;
}

bool sameStoredContent(const NoteContent& a, const NoteContent& b) {
  return a.title == b.title && a.body == b.body && a.tags == b.tags && a.tasks == b.tasks && a.blocks == b.blocks;
}

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

}  // namespace

struct NoteCloud::PulledNote {
  QString serverId;
  qint64 version = 0;
  bool deleted = false;
  qint64 updatedMs = 0;
  // The note's content as the store keeps it.
  NoteContent stored;
};

struct NoteCloud::PulledPage {
  // False when the page has no "notes" array.
  bool ok = false;
  bool full = false;
  bool hasMore = false;
  qint64 version = 0;
  QList<PulledNote> notes;
};

NoteCloud::PulledPage NoteCloud::readPage(const QByteArray& data) {
  PulledPage page;
  const QJsonObject object = QJsonDocument::fromJson(data).object();
  const QJsonValue notes = object.value(QStringLiteral("notes"));
  if (!notes.isArray()) return page;
  page.ok = true;
  page.full = object.value(QStringLiteral("full")).toBool();
  page.hasMore = object.value(QStringLiteral("has_more")).toBool();
  page.version = noteJsonInt64(object.value(QStringLiteral("version")));
  const QJsonArray array = notes.toArray();
  page.notes.reserve(array.size());
  for (const QJsonValue& element : array) {
    const QJsonObject serverNote = element.toObject();
    PulledNote note;
    note.serverId = serverNoteId(serverNote.value(QStringLiteral("id")));
    note.version = noteJsonInt64(serverNote.value(QStringLiteral("version")));
    note.deleted = serverNote.value(QStringLiteral("deleted")).toBool();
    note.updatedMs = noteJsonInt64(serverNote.value(QStringLiteral("updated_ms")));
    if (!note.serverId.isEmpty() && !note.deleted) note.stored = storedContent(noteContentFromServer(serverNote));
    page.notes.append(std::move(note));
  }
  return page;
}

NoteLink freshNoteLink(qint64 localId) {
  NoteLink link;
  link.localId = localId;
  link.clientId = newClientId();
  return link;
}

NoteCloud::NoteCloud(ApiClient& api, NoteStore& store, QString linkFilePath, QObject* parent)
    : QObject(parent),
      machineId([] { return QSysInfo::machineUniqueId(); }),
      api_(api),
      store_(store),
      linkFilePath_(std::move(linkFilePath)),
      conflictSuffix_(QStringLiteral("（本机副本）")) {
  loadLinks();
  checkpointLinks_ = links_;
  checkpointSince_ = sinceVersion_;
}

NoteCloud::~NoteCloud() {
  if (unsavedNotes_ > 0) (void)checkpoint();
}

// ---- link table ----

void NoteCloud::loadLinks() {
  QFile file(linkFilePath_);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
  sinceVersion_ = noteJsonInt64(root.value(QStringLiteral("since_version")));
  for (const QJsonValue& element : root.value(QStringLiteral("links")).toArray()) {
    const QJsonObject object = element.toObject();
    NoteLink link;
    link.localId = noteJsonInt64(object.value(QStringLiteral("local_id")));
    if (link.localId <= 0) continue;
    link.serverId = object.value(QStringLiteral("server_id")).toString();
    link.serverVersion = noteJsonInt64(object.value(QStringLiteral("server_version")));
    link.syncedLocal = int(noteJsonInt64(object.value(QStringLiteral("synced_local"))));
    link.clientId = object.value(QStringLiteral("client_id")).toString();
    link.rejected = object.value(QStringLiteral("rejected")).toBool();
    links_.insert(link.localId, link);
  }
}

void NoteCloud::saveLinks() {
  // Never ahead of the notes file: a link to a note the file does not hold yet would read as a
  // deletion after a crash. The text is made where the file is written.
  saveFileAfterNotes(store_, linkFilePath_, [links = links_, since = sinceVersion_] {
    // The library's indented form of {"links": [...], "since_version": n}, a link at a time.
    QByteArray text = "{\n    \"links\": [\n";
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
      const NoteLink& link = *it;
      text += nestedElementText(QJsonObject{{QStringLiteral("local_id"), link.localId},
                                            {QStringLiteral("server_id"), link.serverId},
                                            {QStringLiteral("server_version"), link.serverVersion},
                                            {QStringLiteral("synced_local"), link.syncedLocal},
                                            {QStringLiteral("client_id"), link.clientId},
                                            {QStringLiteral("rejected"), link.rejected}});
      text += std::next(it) == links.cend() ? "\n" : ",\n";
    }
    const QByteArray tail =
        QJsonDocument(QJsonObject{{QStringLiteral("since_version"), since}}).toJson(QJsonDocument::Indented);
    text += "    ],\n" + tail.mid(tail.indexOf('\n') + 1);
    return text;
  });
}

qint64 NoteCloud::localIdForServerId(const QString& serverId) const {
  const NoteLink* link = linkOfServerId(serverId);
  return link ? link->localId : 0;
}

const NoteLink* NoteCloud::linkOfServerId(const QString& serverId) const {
  if (serverId.isEmpty()) return nullptr;
  for (const NoteLink& link : links_)
    if (link.serverId == serverId) return &link;
  return nullptr;
}

QByteArray NoteCloud::writeKey() const {
  if (!writeKey_.isEmpty()) return writeKey_;
  writeKey_ = machineId ? machineId() : QByteArray();
  if (!writeKey_.isEmpty()) return writeKey_;
  // Without a machine id a key per process would change every update id at each restart: keep one.
  QSettings settings;
  writeKey_ = settings.value(kWriteKeySetting).toByteArray();
  if (writeKey_.isEmpty()) {
    writeKey_ = QUuid::createUuid().toString(QUuid::WithBraces).toLatin1();
    settings.setValue(kWriteKeySetting, writeKey_);
  }
  return writeKey_;
}

QString NoteCloud::clientWriteId(const NoteLink& link, int localVersion) const {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(writeKey());
  hash.addData(linkFilePath_.toUtf8());
  hash.addData(QStringLiteral("|%1|%2|%3").arg(link.serverId).arg(link.serverVersion).arg(localVersion).toUtf8());
  return QString::fromLatin1(hash.result().toHex().left(32));
}

bool NoteCloud::needsSync(qint64 localId) const {
  const auto it = links_.constFind(localId);
  if (it == links_.constEnd() || it->serverId.isEmpty()) return true;
  // A refused note's content never reached the server.
  if (it->rejected) return true;
  const std::optional<Note> note = findNote(currentNotes(store_), localId);
  return note && note->version != it->syncedLocal;
}

// ---- runs ----

void NoteCloud::sync() {
  if (running_) {
    rerunPending_ = true;
    return;
  }
  startRun();
}

void NoteCloud::handleChanged(const QByteArray& payload) {
  const qint64 version = noteJsonInt64(QJsonDocument::fromJson(payload).object().value(QStringLiteral("version")));
  if (version > sinceVersion_) sync();
}

void NoteCloud::startRun() {
  running_ = true;
  fullSnapshot_ = false;
  seenServerIds_.clear();
  changedPending_ = false;
  skipped_.clear();
  recreated_.clear();
  failCode_ = 0;
  pullIndex_ = PullIndex();
  unsavedNotes_ = 0;
  checkpointLinks_ = links_;
  checkpointSince_ = sinceVersion_;
  checkpointChanged_ = false;
  // Creates whose answer was lost go out before the pull, so that the pull finds them linked.
  phase_ = Phase::creates;
  pushNext();
}

void NoteCloud::finish(bool ok, int code) {
  QPointer<NoteCloud> self(this);
  running_ = false;
  phase_ = Phase::idle;
  dropPullIndex();
  if (unsavedNotes_ > 0 && !checkpoint()) {
    ok = false;
    code = kMalformedCode;
  }
  saveLinks();
  if (changedPending_) {
    changedPending_ = false;
    emit changed();
    if (!self) return;
  }
  emit finished(ok, code);
  if (!self || !rerunPending_ || running_) return;
  rerunPending_ = false;
  startRun();
}

void NoteCloud::skipForRun(qint64 localId, int code) {
  skipped_.insert(localId);
  if (failCode_ == 0) failCode_ = code;
}

bool NoteCloud::resetForRecreate(NoteLink& link) {
  const qint64 localId = link.localId;
  link = freshNoteLink(localId);
  if (recreated_.contains(localId)) return false;
  recreated_.insert(localId);
  return true;
}

// ---- pull ----

void NoteCloud::pull() {
  const QString path = QStringLiteral("/v1/notes?since_version=%1&limit=%2")
                           .arg(restQueryValue(QString::number(sinceVersion_)))
                           .arg(kPageSize);
  QPointer<NoteCloud> self(this);
  api_.request("GET", path, QByteArray(), [self](const ApiResult& result) {
    if (self) self->onPullReply(result);
  });
}

void NoteCloud::onPullReply(const ApiResult& result) {
  if (!result.ok()) {
    finish(false, result.resultCode());
    return;
  }
  // A page of notes of several KB each: read and derived on a pool thread; merged on return.
  runForReceiver(
      this, [data = result.data] { return std::make_shared<const PulledPage>(readPage(data)); },
      [this](std::optional<std::shared_ptr<const PulledPage>> page) {
        if (page) applyPage(*page);
      });
}

void NoteCloud::applyPage(const std::shared_ptr<const PulledPage>& pulled, qsizetype from) {
  const PulledPage& page = *pulled;
  if (!page.ok) {
    finish(false, kMalformedCode);
    return;
  }
  // The notes handed to the file's writer are still being written: merged now, the whole list
  // would be copied. The page waits a little instead.
  if (store_.writer->holdsNotes() && waitedForWriterMs_ < kWriterWaitMs) {
    waitedForWriterMs_ += kWriterPollMs;
    QPointer<NoteCloud> self(this);
    QTimer::singleShot(kWriterPollMs, this, [self, pulled, from] {
      if (self) self->applyPage(pulled, from);
    });
    return;
  }
  waitedForWriterMs_ = 0;
  if (!fullSnapshot_) fullSnapshot_ = page.full;

  // The page is merged into the notes in memory, in place, a bounded slice a turn (a service may
  // answer more than it was asked for); the file follows at the next checkpoint.
  const qsizetype end = std::min(page.notes.size(), from + kMergedPerTurn);
  qsizetype merged = 0;
  qsizetype inMemory = 0;
  const bool read = changeNotesInMemory(store_, [&](QList<Note>& notes, qint64& nextId) {
    if (!pullIndex_.valid || pullIndex_.generation != store_.cache.generation) indexForPull(notes);
    QSet<qint64> removed;
    for (qsizetype i = from; i < end; ++i)
      if (applyServerNote(page.notes.at(i), notes, nextId, removed)) ++merged;
    if (!removed.isEmpty()) {
      notes.removeIf([&removed](const Note& note) { return removed.contains(note.id); });
      placeNotes(notes);
    }
    inMemory = notes.size();
  });
  if (!read) {
    finish(false, kMalformedCode);
    return;
  }
  unsavedNotes_ += merged;
  // The version the next page starts from moves only once the whole page is in.
  const bool whole = end == page.notes.size();
  if (whole) sinceVersion_ = std::max(sinceVersion_, page.version);
  if (unsavedNotes_ >= std::max(kCheckpointNotes, inMemory / 4) && !checkpoint()) {
    finish(false, kMalformedCode);
    return;
  }
  if (!whole) {
    QPointer<NoteCloud> self(this);
    QTimer::singleShot(0, this, [self, pulled, end] {
      if (self) self->applyPage(pulled, end);
    });
    return;
  }
  if (page.hasMore) {
    pull();
    return;
  }
  pullDone();
}

void NoteCloud::dropPullIndex() {
  if (!pullIndex_.valid) return;
  // Of a pull of many notes the index takes longer to free than a turn may: a pool thread frees it.
  auto index = std::make_shared<PullIndex>(std::exchange(pullIndex_, PullIndex()));
  QThreadPool::globalInstance()->start([index = std::move(index)]() mutable { index.reset(); });
}

void NoteCloud::indexForPull(const QList<Note>& notes) {
  pullIndex_ = PullIndex();
  pullIndex_.valid = true;
  pullIndex_.generation = store_.cache.generation;
  pullIndex_.byServerId.reserve(links_.size());
  for (const NoteLink& link : std::as_const(links_))
    if (!link.serverId.isEmpty()) pullIndex_.byServerId.insert(link.serverId, link.localId);
  placeNotes(notes);
}

void NoteCloud::placeNotes(const QList<Note>& notes) {
  pullIndex_.placeOf.clear();
  pullIndex_.unlinkedByTitle.clear();
  pullIndex_.placeOf.reserve(notes.size());
  for (qsizetype i = 0; i < notes.size(); ++i) {
    const Note& note = notes.at(i);
    if (pullIndex_.placeOf.contains(note.id)) continue;
    pullIndex_.placeOf.insert(note.id, i);
    const auto own = links_.constFind(note.id);
    if (own == links_.constEnd() || own->serverId.isEmpty()) pullIndex_.unlinkedByTitle.insert(note.title, note.id);
  }
}

const NoteLink* NoteCloud::pulledLinkOf(const QString& serverId) const {
  // The first link by local id, as linkOfServerId finds it.
  qint64 first = 0;
  for (auto it = pullIndex_.byServerId.constFind(serverId); it != pullIndex_.byServerId.cend() && it.key() == serverId; ++it)
    if (first == 0 || it.value() < first) first = it.value();
  const auto found = first != 0 ? links_.constFind(first) : links_.constEnd();
  return found != links_.constEnd() ? &*found : nullptr;
}

void NoteCloud::unindexLink(const NoteLink& link, const QString& title) {
  pullIndex_.byServerId.remove(link.serverId, link.localId);
  if (!title.isNull()) pullIndex_.unlinkedByTitle.insert(title, link.localId);
}

bool NoteCloud::applyServerNote(const PulledNote& serverNote, QList<Note>& notes, qint64& nextId, QSet<qint64>& removed) {
  const QString& serverId = serverNote.serverId;
  if (serverId.isEmpty()) return false;
  seenServerIds_.insert(serverId);
  const qint64 version = serverNote.version;
  const NoteLink* found = pulledLinkOf(serverId);
  const std::optional<NoteLink> link = found ? std::optional<NoteLink>(*found) : std::nullopt;
  const qsizetype place =
      link && !removed.contains(link->localId) ? pullIndex_.placeOf.value(link->localId, -1) : -1;
  const Note* local = place >= 0 ? &notes.at(place) : nullptr;
  const bool unchanged = local && local->version == link->syncedLocal;

  if (serverNote.deleted) {
    if (!link) return false;
    if (unchanged) {
      removed.insert(local->id);
      unindexLink(*link, QString());
      links_.remove(link->localId);
      changedPending_ = true;
      return true;
    }
    if (local) {
      // Edited here since: the local text is created on the server again.
      NoteLink reset = freshNoteLink(link->localId);
      reset.syncedLocal = link->syncedLocal;
      unindexLink(*link, local->title);
      links_.insert(reset.localId, reset);
      return false;
    }
    unindexLink(*link, QString());
    links_.remove(link->localId);
    return false;
  }

  if (link && link->serverVersion >= version) return false;
  if (local && !unchanged) return false;

  if (!link) {
    // A note the server holds whose link was lost: the same stored content is the same note.
    const QList<qint64> candidates = pullIndex_.unlinkedByTitle.values(serverNote.stored.title);
    for (auto c = candidates.crbegin(); c != candidates.crend(); ++c) {
      const qint64 id = *c;
      const qsizetype at = removed.contains(id) ? -1 : pullIndex_.placeOf.value(id, -1);
      if (at < 0) continue;
      const Note& candidate = notes.at(at);
      if (!sameStoredContent(candidate, serverNote.stored)) continue;
      links_.insert(id, NoteLink{id, serverId, version, candidate.version, QString(), false});
      pullIndex_.byServerId.insert(serverId, id);
      pullIndex_.unlinkedByTitle.remove(serverNote.stored.title, id);
      return false;
    }
  }
  const qint64 updatedMs = serverNote.updatedMs;
  const NoteKey key =
      upsertStoredNoteAt(notes, nextId, place, serverNote.stored, updatedMs >= 1 ? updatedMs : store_.clock());
  if (place < 0) pullIndex_.placeOf.insert(key.localId, notes.size() - 1);
  if (link && link->localId != key.localId) {
    unindexLink(*link, QString());
    links_.remove(link->localId);
  }
  if (!link || link->localId != key.localId) pullIndex_.byServerId.insert(serverId, key.localId);
  links_.insert(key.localId, NoteLink{key.localId, serverId, version, key.version, QString(), false});
  changedPending_ = true;
  return true;
}

bool NoteCloud::checkpoint() {
  if (!flushNotes(store_)) {
    // Nothing merged since the last checkpoint is kept: the next run delivers it again.
    links_ = checkpointLinks_;
    sinceVersion_ = checkpointSince_;
    changedPending_ = checkpointChanged_;
    unsavedNotes_ = 0;
    dropPullIndex();
    store_.cache.valid = false;
    return false;
  }
  unsavedNotes_ = 0;
  saveLinks();
  checkpointLinks_ = links_;
  checkpointSince_ = sinceVersion_;
  checkpointChanged_ = changedPending_;
  return true;
}

void NoteCloud::pullDone() {
  dropPullIndex();
  if (unsavedNotes_ > 0 && !checkpoint()) {
    finish(false, kMalformedCode);
    return;
  }
  if (fullSnapshot_ && !links_.isEmpty()) {
    QList<qint64> unseen;
    for (const NoteLink& link : std::as_const(links_))
      if (!link.serverId.isEmpty() && !seenServerIds_.contains(link.serverId)) unseen.append(link.localId);
    for (const qint64 localId : unseen) links_.insert(localId, freshNoteLink(localId));
  }
  saveLinks();
  phase_ = Phase::pushing;
  pushNext();
}

// ---- push ----

void NoteCloud::pushNext() {
  for (;;) {
    bool ok = false;
    const QList<Note> notes = currentNotes(store_, &ok);
    if (!ok) {
      finish(false, kMalformedCode);
      return;
    }
    // The newest note with a change to send, as the listing order has it: one pass over the notes
    // in memory, without sorting them. Notes lie in the order of their ids as the store makes
    // them, so their links are met walking the table alongside; a file out of that order is
    // looked up note by note.
    const Note* next = nullptr;
    auto walk = links_.cbegin();
    qint64 lastId = std::numeric_limits<qint64>::min();
    bool inOrder = true;
    for (const Note& note : notes) {
      inOrder = inOrder && note.id > lastId;
      lastId = note.id;
      if (inOrder) {
        while (walk != links_.cend() && walk.key() < note.id) ++walk;
      }
      const auto it = inOrder ? (walk != links_.cend() && walk.key() == note.id ? walk : links_.cend())
                              : links_.constFind(note.id);
      if (skipped_.contains(note.id)) continue;
      bool wanted = false;
      if (phase_ == Phase::creates) {
        wanted = it != links_.cend() && it->serverId.isEmpty() && !it->clientId.isEmpty() &&
                 !(it->rejected && note.version == it->syncedLocal);
      } else if (it == links_.cend()) {
        wanted = true;
      } else if (!it->serverId.isEmpty()) {
        wanted = note.version != it->syncedLocal;
      } else {
        wanted = !(it->rejected && note.version == it->syncedLocal);
      }
      if (wanted && (!next || noteNewerFirst(note, *next))) next = &note;
    }
    if (next) {
      auto it = links_.constFind(next->id);
      if (it == links_.cend()) {
        it = links_.insert(next->id, freshNoteLink(next->id));
        // The create id is on disk before the create goes out.
        saveLinks();
      }
      const NoteLink link = *it;
      if (phase_ != Phase::creates && !link.serverId.isEmpty()) {
        pushUpdate(*next, link);
        return;
      }
      pushCreate(*next, link);
      return;
    }
    if (phase_ == Phase::creates) {
      phase_ = Phase::pulling;
      pull();
      return;
    }
    // A link whose note is gone: the notes' ids (in order, or gathered when not) against the table.
    QList<qint64> ids;
    ids.reserve(notes.size());
    for (const Note& note : notes) ids.append(note.id);
    if (!inOrder) std::sort(ids.begin(), ids.end());
    // Read without changing the table: a change would copy it while a save still holds it.
    const auto gone = std::find_if(links_.cbegin(), links_.cend(), [&](const NoteLink& link) {
      return !skipped_.contains(link.localId) && !std::binary_search(ids.cbegin(), ids.cend(), link.localId);
    });
    if (gone == links_.cend()) {
      finish(failCode_ == 0, failCode_);
      return;
    }
    if (!gone->serverId.isEmpty()) {
      pushDelete(*gone);
      return;
    }
    links_.remove(gone.key());
    saveLinks();
  }
}

void NoteCloud::pushCreate(const Note& note, const NoteLink& link) {
  QJsonObject body = noteRequestBody(note);
  body.insert(QStringLiteral("client_id"), link.clientId);
  QPointer<NoteCloud> self(this);
  const int version = note.version;
  api_.requestWithOptions("POST", QStringLiteral("/v1/notes"), compact(body), clientIdWrite(), [self, link, version](const ApiResult& result) {
    if (self) self->onCreateReply(result, link, version);
  });
}

void NoteCloud::onCreateReply(const ApiResult& result, NoteLink link, int sentVersion) {
  if (result.networkError) {
    finish(false, -1);
    return;
  }
  if (result.code == kInvalidCode) {
    link.syncedLocal = sentVersion;
    link.rejected = true;
  } else if (result.code != 0) {
    skipForRun(link.localId, result.code);
    pushNext();
    return;
  } else {
    const QJsonObject note = replyObject(result, QStringLiteral("note"));
    if (note.value(QStringLiteral("deleted")).toBool()) {
      // Created again with a new id, once per run: a server that keeps answering so ends the run.
      if (!resetForRecreate(link)) skipForRun(link.localId, kMalformedCode);
    } else {
      link.serverId = serverNoteId(note.value(QStringLiteral("id")));
      link.serverVersion = noteJsonInt64(note.value(QStringLiteral("version")));
      link.syncedLocal = sentVersion;
      link.rejected = false;
    }
  }
  links_.insert(link.localId, link);
  saveLinks();
  pushNext();
}

void NoteCloud::pushUpdate(const Note& note, const NoteLink& link) {
  QJsonObject body = noteRequestBody(note);
  body.insert(QStringLiteral("base_version"), link.serverVersion);
  body.insert(QStringLiteral("on_conflict"), QStringLiteral("copy"));
  body.insert(QStringLiteral("client_write_id"), clientWriteId(link, note.version));
  QPointer<NoteCloud> self(this);
  api_.requestWithOptions("PATCH", notePath(link.serverId), compact(body), clientIdWrite(), [self, note, link](const ApiResult& result) {
    if (self) self->onUpdateReply(result, note, link);
  });
}

void NoteCloud::onUpdateReply(const ApiResult& result, const Note& sent, NoteLink link) {
  if (result.networkError) {
    finish(false, -1);
    return;
  }
  const QJsonObject note = replyObject(result, QStringLiteral("note"));
  if (result.code == 0) {
    const QJsonObject copy = replyObject(result, QStringLiteral("conflict_copy"));
    if (!copy.isEmpty() && !note.isEmpty()) {
      applyConflictCopy(sent, link, note, copy);
      return;
    }
    link.serverVersion = noteJsonInt64(note.value(QStringLiteral("version")));
    link.syncedLocal = sent.version;
    link.rejected = false;
  } else if (result.code == kChangedCode && isLive(note)) {
    keepLocalAsCopy(sent, link, note);
    return;
  } else if (result.code == kGoneCode || result.code == kChangedCode) {
    if (!resetForRecreate(link)) skipForRun(link.localId, result.code);
  } else if (result.code == kInvalidCode) {
    link.syncedLocal = sent.version;
    link.rejected = true;
  } else {
    skipForRun(link.localId, result.code);
    pushNext();
    return;
  }
  links_.insert(link.localId, link);
  saveLinks();
  pushNext();
}

void NoteCloud::pushDelete(const NoteLink& link) {
  const QString path = notePath(link.serverId) + QStringLiteral("?base_version=") +
                       restQueryValue(QString::number(link.serverVersion));
  QPointer<NoteCloud> self(this);
  api_.request("DELETE", path, QByteArray(), [self, link](const ApiResult& result) {
    if (self) self->onDeleteReply(result, link);
  });
}

void NoteCloud::onDeleteReply(const ApiResult& result, const NoteLink& link) {
  if (result.networkError) {
    finish(false, -1);
    return;
  }
  const QJsonObject note = replyObject(result, QStringLiteral("note"));
  if (result.code == kChangedCode && isLive(note)) {
    // Changed on the server since: its note wins over the local deletion.
    const std::optional<NoteKey> key = upsertNote(store_, 0, noteContentFromServer(note),
                                                  noteJsonInt64(note.value(QStringLiteral("updated_ms"))));
    if (!key) {
      finish(false, kMalformedCode);
      return;
    }
    links_.remove(link.localId);
    links_.insert(key->localId, NoteLink{key->localId, link.serverId, noteJsonInt64(note.value(QStringLiteral("version"))),
                                         key->version, QString(), false});
    changedPending_ = true;
  } else if (result.code == 0 || result.code == kGoneCode || result.code == kChangedCode) {
    links_.remove(link.localId);
  } else {
    skipForRun(link.localId, result.code);
    pushNext();
    return;
  }
  saveLinks();
  pushNext();
}

bool NoteCloud::storeServerNote(const NoteLink& link, const QJsonObject& serverNote) {
  const std::optional<NoteKey> key = upsertNote(store_, link.localId, noteContentFromServer(serverNote),
                                                noteJsonInt64(serverNote.value(QStringLiteral("updated_ms"))));
  if (!key) return false;
  // A note deleted here meanwhile comes back under a new id: one link per server id.
  if (key->localId != link.localId) links_.remove(link.localId);
  links_.insert(key->localId, NoteLink{key->localId, link.serverId,
                                       noteJsonInt64(serverNote.value(QStringLiteral("version"))), key->version, QString(),
                                       false});
  return true;
}

void NoteCloud::applyConflictCopy(const Note& sent, const NoteLink& link, const QJsonObject& serverNote,
                                  const QJsonObject& copy) {
  // An edit stored while the request was in flight is newer than the text the server copied.
  const std::optional<Note> current = findNote(currentNotes(store_), link.localId);
  const bool editedSince = current && current->version != sent.version;
  storeServerNote(link, serverNote);
  const std::optional<NoteKey> key = upsertNote(store_, 0, noteContentFromServer(copy),
                                                noteJsonInt64(copy.value(QStringLiteral("updated_ms"))));
  std::optional<NoteKey> copyMade;
  if (key) {
    NoteLink copyLink{key->localId, serverNoteId(copy.value(QStringLiteral("id"))),
                      noteJsonInt64(copy.value(QStringLiteral("version"))), key->version, QString(), false};
    links_.insert(key->localId, copyLink);
    // Written as a local edit of the copy, so that this push sends it as the copy's update.
    int copyVersion = key->version;
    if (editedSince) {
      if (const std::optional<NoteKey> edited = upsertNote(store_, key->localId, *current, 0))
        copyVersion = edited->version;
      else
        qWarning("a note edited during its update could not be moved into its conflict copy");
    }
    copyMade = NoteKey{key->localId, copyVersion};
  }
  changedPending_ = true;
  saveLinks();
  QPointer<NoteCloud> self(this);
  if (copyMade) emit localCopyMade(link.localId, copyMade->localId, copyMade->version);
  if (!self) return;
  emit conflictCopied(sent.title);
  if (self) pushNext();
}

void NoteCloud::keepLocalAsCopy(const Note& sent, const NoteLink& link, const QJsonObject& serverNote) {
  const std::optional<Note> current = findNote(currentNotes(store_), link.localId);
  storeServerNote(link, serverNote);
  std::optional<NoteKey> copyMade;
  // Deleted here meanwhile: the server's note comes back and there is no local text to keep.
  if (current) {
    NoteContent content = current->version != sent.version ? NoteContent(*current) : NoteContent(sent);
    content.title += conflictSuffix_;
    if (const std::optional<NoteKey> key = upsertNote(store_, 0, content, 0)) {
      links_.insert(key->localId, freshNoteLink(key->localId));
      copyMade = key;
    }
  }
  changedPending_ = true;
  saveLinks();
  QPointer<NoteCloud> self(this);
  if (copyMade) emit localCopyMade(link.localId, copyMade->localId, copyMade->version);
  if (!self) return;
  emit conflictCopied(sent.title);
  if (self) pushNext();
}

}  // namespace pellumo::desktop
