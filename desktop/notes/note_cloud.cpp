#include "desktop/notes/note_cloud.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSettings>
#include <QSysInfo>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <optional>

#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/rest_path.h"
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

QString newClientId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QJsonObject replyObject(const ApiResult& result, const QString& key) {
  return QJsonDocument::fromJson(result.data).object().value(key).toObject();
}

bool isLive(const QJsonObject& serverNote) {
  return !serverNote.isEmpty() && !serverNote.value(QStringLiteral("deleted")).toBool();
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

// The links by server id as linkOfServerId finds them, and the local notes without a server
// link in storage order: a page costs in proportion to itself, not to the whole account.
struct NoteCloud::PageLinks {
  QHash<QString, qint64> byServerId;
  QList<qsizetype> unlinked;  // positions in the page's notes
  bool unlinkedValid = false;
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
    QJsonArray array;
    for (const NoteLink& link : links) {
      array.append(QJsonObject{{QStringLiteral("local_id"), link.localId},
                               {QStringLiteral("server_id"), link.serverId},
                               {QStringLiteral("server_version"), link.serverVersion},
                               {QStringLiteral("synced_local"), link.syncedLocal},
                               {QStringLiteral("client_id"), link.clientId},
                               {QStringLiteral("rejected"), link.rejected}});
    }
    const QJsonObject root{{QStringLiteral("since_version"), since}, {QStringLiteral("links"), array}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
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
  const std::optional<Note> note = findNote(loadNotesSorted(store_), localId);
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
  // Creates whose answer was lost go out before the pull, so that the pull finds them linked.
  phase_ = Phase::creates;
  pushNext();
}

void NoteCloud::finish(bool ok, int code) {
  QPointer<NoteCloud> self(this);
  running_ = false;
  phase_ = Phase::idle;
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
  QPointer<NoteCloud> self(this);
  QThreadPool::globalInstance()->start([self, data = result.data] {
    auto page = std::make_shared<const PulledPage>(readPage(data));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, page] {
          if (self) self->applyPage(*page);
        },
        Qt::QueuedConnection);
  });
}

void NoteCloud::applyPage(const PulledPage& page) {
  if (!page.ok) {
    finish(false, kMalformedCode);
    return;
  }
  if (!fullSnapshot_) fullSnapshot_ = page.full;

  // The page is merged in memory and written once; the links follow that write at once.
  QList<Note> notes;
  qint64 nextId = 1;
  if (!loadNotes(store_, notes, nextId)) {
    finish(false, kMalformedCode);
    return;
  }
  const QMap<qint64, NoteLink> linksBefore = links_;
  const bool changedBefore = changedPending_;
  PageLinks index;
  index.byServerId.reserve(links_.size());
  for (const NoteLink& link : std::as_const(links_))
    if (!link.serverId.isEmpty() && !index.byServerId.contains(link.serverId))
      index.byServerId.insert(link.serverId, link.localId);
  bool wrote = false;
  for (const PulledNote& serverNote : page.notes) wrote = applyServerNote(serverNote, notes, nextId, index) || wrote;
  if (wrote && !saveNotes(store_, notes, nextId)) {
    // Nothing of this page is kept: the cursor stays and the next run delivers the page again.
    links_ = linksBefore;
    changedPending_ = changedBefore;
    finish(false, kMalformedCode);
    return;
  }
  sinceVersion_ = std::max(sinceVersion_, page.version);
  saveLinks();
  if (page.hasMore) {
    pull();
    return;
  }
  pullDone();
}

bool NoteCloud::applyServerNote(const PulledNote& serverNote, QList<Note>& notes, qint64& nextId, PageLinks& index) {
  const QString& serverId = serverNote.serverId;
  if (serverId.isEmpty()) return false;
  seenServerIds_.insert(serverId);
  const qint64 version = serverNote.version;
  const auto indexed = index.byServerId.constFind(serverId);
  const auto found = indexed != index.byServerId.constEnd() ? links_.constFind(*indexed) : links_.constEnd();
  const std::optional<NoteLink> link = found != links_.constEnd() ? std::optional<NoteLink>(*found) : std::nullopt;
  const std::optional<Note> local = link ? findNote(notes, link->localId) : std::nullopt;
  const bool unchanged = local && local->version == link->syncedLocal;

  if (serverNote.deleted) {
    if (!link) return false;
    if (unchanged) {
      removeNoteIn(notes, local->id);
      links_.remove(link->localId);
      reindexServerId(index, serverId);
      index.unlinkedValid = false;
      changedPending_ = true;
      return true;
    }
    if (local) {
      // Edited here since: the local text is created on the server again.
      NoteLink reset = freshNoteLink(link->localId);
      reset.syncedLocal = link->syncedLocal;
      links_.insert(reset.localId, reset);
      reindexServerId(index, serverId);
      index.unlinkedValid = false;
      return false;
    }
    links_.remove(link->localId);
    reindexServerId(index, serverId);
    return false;
  }

  if (link && link->serverVersion >= version) return false;
  if (local && !unchanged) return false;

  if (!link) {
    // A note the server holds whose link was lost: the same stored content is the same note.
    if (!index.unlinkedValid) {
      index.unlinked.clear();
      for (qsizetype i = 0; i < notes.size(); ++i) {
        const auto own = links_.constFind(notes.at(i).id);
        if (own == links_.constEnd() || own->serverId.isEmpty()) index.unlinked.append(i);
      }
      index.unlinkedValid = true;
    }
    for (qsizetype c = 0; c < index.unlinked.size(); ++c) {
      const Note& candidate = notes.at(index.unlinked.at(c));
      if (!sameStoredContent(candidate, serverNote.stored)) continue;
      const qint64 adopted = candidate.id;
      links_.insert(adopted, NoteLink{adopted, serverId, version, candidate.version, QString(), false});
      index.byServerId.insert(serverId, adopted);
      // Every note of that id is linked now (more than one only in a damaged file).
      index.unlinked.removeIf([&notes, adopted](qsizetype at) { return notes.at(at).id == adopted; });
      return false;
    }
  }
  const qint64 updatedMs = serverNote.updatedMs;
  const NoteKey key = upsertStoredNoteIn(notes, nextId, local ? local->id : 0, serverNote.stored,
                                         updatedMs >= 1 ? updatedMs : store_.clock());
  if (link && link->localId != key.localId) links_.remove(link->localId);
  links_.insert(key.localId, NoteLink{key.localId, serverId, version, key.version, QString(), false});
  if (link && link->localId != key.localId) reindexServerId(index, serverId);
  else index.byServerId.insert(serverId, key.localId);
  changedPending_ = true;
  return true;
}

void NoteCloud::reindexServerId(PageLinks& index, const QString& serverId) const {
  index.byServerId.remove(serverId);
  if (const NoteLink* link = linkOfServerId(serverId)) index.byServerId.insert(serverId, link->localId);
}

void NoteCloud::pullDone() {
  if (fullSnapshot_ && !links_.isEmpty()) {
    for (NoteLink& link : links_) {
      if (link.serverId.isEmpty() || seenServerIds_.contains(link.serverId)) continue;
      link = freshNoteLink(link.localId);
    }
  }
  saveLinks();
  phase_ = Phase::pushing;
  pushNext();
}

// ---- push ----

void NoteCloud::pushNext() {
  for (;;) {
    bool ok = false;
    const QList<Note> notes = loadNotesSorted(store_, &ok);
    if (!ok) {
      finish(false, kMalformedCode);
      return;
    }
    for (const Note& note : notes) {
      if (skipped_.contains(note.id)) continue;
      auto it = links_.find(note.id);
      if (phase_ == Phase::creates) {
        if (it == links_.end() || !it->serverId.isEmpty() || it->clientId.isEmpty()) continue;
        if (it->rejected && note.version == it->syncedLocal) continue;
        pushCreate(note, *it);
        return;
      }
      if (it == links_.end()) {
        it = links_.insert(note.id, freshNoteLink(note.id));
        // The create id is on disk before the create goes out.
        saveLinks();
      }
      if (!it->serverId.isEmpty()) {
        if (note.version == it->syncedLocal) continue;
        pushUpdate(note, *it);
        return;
      }
      if (it->rejected && note.version == it->syncedLocal) continue;
      pushCreate(note, *it);
      return;
    }
    if (phase_ == Phase::creates) {
      phase_ = Phase::pulling;
      pull();
      return;
    }
    const auto gone = std::find_if(links_.begin(), links_.end(), [&](const NoteLink& link) {
      return !skipped_.contains(link.localId) && !findNote(notes, link.localId);
    });
    if (gone == links_.end()) {
      finish(failCode_ == 0, failCode_);
      return;
    }
    if (!gone->serverId.isEmpty()) {
      pushDelete(*gone);
      return;
    }
    links_.erase(gone);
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
  const std::optional<Note> current = findNote(loadNotesSorted(store_), link.localId);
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
  const std::optional<Note> current = findNote(loadNotesSorted(store_), link.localId);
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
