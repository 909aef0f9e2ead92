/*
 * Keeps the notes in memory beside their JSON file and decides at each read which of the two to
 * use. loadNotes hands out the cached list while it is current and parses the file otherwise;
 * saveNotes gives a list to the writer and makes it the cached one. A batch calls
 * changeNotesInMemory for its steps and then flushNotes, and until then the cache is ahead of the
 * file. The listing order is computed on demand and kept with the cache until the list changes.
 */
#include "desktop/notes/note_store.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

#include "desktop/notes/note_file_writer.h"
#include "desktop/notes/note_wire.h"

namespace pellumo::desktop {
namespace {

// A value that is no number, has a fraction or does not fit an int gives 0: for 2.5 toInteger
// returns its default, the smallest qint64, which the range check then rejects.
int integralInt(const QJsonValue& value) {
  if (!value.isDouble()) return 0;
  const qint64 number = value.toInteger(std::numeric_limits<qint64>::min());
  if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return 0;
  return int(number);
}

Note noteFromJson(const QJsonValue& element) {
  const QJsonObject object = element.toObject();
  Note note;
  note.id = truncatedJsonInt64(object.value(QStringLiteral("id")));
  note.version = integralInt(object.value(QStringLiteral("version")));
  note.title = object.value(QStringLiteral("title")).toString();
  note.body = object.value(QStringLiteral("body")).toString();
  note.updatedAt = truncatedJsonInt64(object.value(QStringLiteral("updated_at")));
  for (const QJsonValue& tag : object.value(QStringLiteral("tags")).toArray()) note.tags.append(tag.toString());
  for (const QJsonValue& task : object.value(QStringLiteral("tasks")).toArray()) {
    const QJsonObject taskObject = task.toObject();
    note.tasks.append({taskObject.value(QStringLiteral("text")).toString(),
                       taskObject.value(QStringLiteral("done")).toBool(false)});
  }
  note.blocks = object.value(QStringLiteral("blocks")).toArray();
  return note;
}

void remember(const NoteStore& store, const NoteFileStamp& stamp, const QList<Note>& notes, qint64 nextId) {
  ++store.cache.generation;
  // The listing order survives when the same shared list comes back, as when a list just loaded is
  // saved unchanged; another list drops it.
  if (store.cache.notes.constData() != notes.constData() || store.cache.notes.size() != notes.size())
    store.cache.sorted.reset();
  store.cache.unsaved = false;
  store.cache.valid = stamp.exists;
  store.cache.size = stamp.size;
  store.cache.modifiedNs = stamp.modifiedNs;
  store.cache.notes = notes;
  store.cache.nextId = nextId;
}

// The notes in memory are those of the file, or newer ones on their way into it.
bool cacheIsCurrent(const NoteStore& store) {
  if (!store.cache.valid) return false;
  // While the file is behind, its stamp says nothing about the notes in memory, so it is not
  // looked at.
  if (store.cache.unsaved || !store.writer->idle()) return true;
  const NoteFileStamp stamp = noteFileStamp(store.path);
  if (!stamp.exists) return false;
  if (stamp.size == store.cache.size && stamp.modifiedNs == store.cache.modifiedNs) return true;
  // Written in the background since: the writer knows the file it left.
  if (store.writer->inBackground() && stamp == store.writer->lastStamp()) {
    store.cache.size = stamp.size;
    store.cache.modifiedNs = stamp.modifiedNs;
    return true;
  }
  return false;
}

}  // namespace

qint64 defaultNoteClock() { return QDateTime::currentMSecsSinceEpoch(); }

NoteFileStamp noteFileStamp(const QString& path) {
  std::error_code error;
  const std::filesystem::path file(path.toStdString());
  NoteFileStamp stamp;
  // A failure at either step returns a stamp with `exists` false, never one that is half filled.
  stamp.size = std::filesystem::file_size(file, error);
  if (error) return {};
  const auto time = std::filesystem::last_write_time(file, error);
  if (error) return {};
  stamp.exists = true;
  stamp.modifiedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  return stamp;
}

NoteStore::NoteStore(QString filePath, NoteWrites writes)
    : path(std::move(filePath)), writer(std::make_unique<NoteFileWriter>(writes)) {}

NoteStore::~NoteStore() = default;

bool loadNotes(const NoteStore& store, QList<Note>& notes, qint64& nextId) {
  notes.clear();
  nextId = 1;
  if (cacheIsCurrent(store)) {
    notes = store.cache.notes;
    nextId = store.cache.nextId;
    return true;
  }
  store.cache.valid = false;
  if (!QFileInfo::exists(store.path)) return true;
  // Taken before the file is read: if another writer replaces the file meanwhile, the remembered
  // stamp is the older one, and the next call sees a difference and reads again.
  const NoteFileStamp stamp = noteFileStamp(store.path);
  QFile file(store.path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  ++store.stats.parses;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
  const QJsonObject root = document.object();
  qint64 largestId = 0;
  for (const QJsonValue& element : root.value(QStringLiteral("notes")).toArray()) {
    notes.append(noteFromJson(element));
    largestId = std::max(largestId, notes.constLast().id);
  }
  // With stored ids 3 and 8 and a next_id of 5 the next id becomes 9; a missing or negative
  // next_id counts as 1.
  nextId = std::max<qint64>(truncatedJsonInt64(root.value(QStringLiteral("next_id"))), 1);
  // A damaged or hand-written file must not hand out an id that is already taken.
  if (largestId < std::numeric_limits<qint64>::max()) nextId = std::max(nextId, largestId + 1);
  remember(store, stamp, notes, nextId);
  return true;
}

QList<Note> loadNotesSorted(const NoteStore& store, bool* ok) {
  QList<Note> notes;
  qint64 nextId = 1;
  const bool loaded = loadNotes(store, notes, nextId);
  if (ok) *ok = loaded;
  if (!loaded) return {};
  if (store.cache.valid && store.cache.sorted && store.cache.notes.constData() == notes.constData())
    return *store.cache.sorted;
  // Ordered as places, each note then copied once into its own: a list of any length is sorted
  // once per change and handed out shared until the next.
  std::vector<qsizetype> order(std::size_t(notes.size()));
  for (qsizetype i = 0; i < notes.size(); ++i) order[std::size_t(i)] = i;
  std::sort(order.begin(), order.end(),
            [&notes](qsizetype a, qsizetype b) { return noteNewerFirst(notes.at(a), notes.at(b)); });
  QList<Note> sorted;
  sorted.reserve(notes.size());
  for (const qsizetype at : order) sorted.append(notes.at(at));
  if (store.cache.valid && store.cache.notes.constData() == notes.constData()) store.cache.sorted = sorted;
  return sorted;
}

bool saveNotes(const NoteStore& store, const QList<Note>& notes, qint64 nextId) {
  if (!store.writer->writeNotes(store.path, notes, nextId)) {
    // The list was not accepted for writing, so the next load goes back to the file instead of the
    // cache.
    store.cache.valid = false;
    return false;
  }
  ++store.stats.writes;
  // In the background the file's final size and time are not known yet, so zeros stand in until
  // cacheIsCurrent takes over the writer's last stamp.
  if (store.writer->inBackground()) {
    // The file follows: until the writer is idle again the notes in memory are the current ones.
    remember(store, NoteFileStamp{true, 0, 0}, notes, nextId);
  } else {
    remember(store, noteFileStamp(store.path), notes, nextId);
  }
  return true;
}

bool changeNotesInMemory(const NoteStore& store, const std::function<void(QList<Note>&, qint64&)>& change) {
  {
    // The block ends the life of this shared copy before `change` runs; were it still there, the
    // first write to the cached list would copy all of it.
    QList<Note> read;
    qint64 nextId = 1;
    if (!loadNotes(store, read, nextId)) return false;
    if (!store.cache.valid) {
      // No file yet: the notes in memory start empty.
      remember(store, NoteFileStamp{true, 0, 0}, read, nextId);
      store.cache.valid = true;
    }
  }
  change(store.cache.notes, store.cache.nextId);
  store.cache.unsaved = true;
  // Dropped by hand, since a change in place can leave the data pointer as it was, and
  // loadNotesSorted would take the old order for current.
  store.cache.sorted.reset();
  return true;
}

bool flushNotes(const NoteStore& store) {
  if (!store.cache.unsaved) return true;
  const QList<Note> notes = store.cache.notes;
  // The same list, its places the same.
  const quint64 generation = store.cache.generation;
  const bool ok = saveNotes(store, notes, store.cache.nextId);
  // saveNotes raised the count, but a flush moves no note, so places noted before it still hold.
  if (ok) store.cache.generation = generation;
  return ok;
}

bool waitForNoteWrites(const NoteStore& store) { return store.writer->waitUntilWritten(); }

void saveFileAfterNotes(const NoteStore& store, const QString& path, std::function<QByteArray()> text) {
  store.writer->writeAfterNotes(path, std::move(text));
}

bool noteNewerFirst(const Note& a, const Note& b) {
  // A note of time 200 comes before one of time 100; at equal times id 7 comes before id 4, so
  // notes with different ids have one fixed order.
  if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
  return a.id > b.id;
}

}  // namespace pellumo::desktop
