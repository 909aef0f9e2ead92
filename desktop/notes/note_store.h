// The account's local note store: one JSON file, "notes.json", read whole and written whole.
// A read cache, checked against the file's size and modification time at every call, spares the
// parse while nobody else wrote the file; a change by another writer is seen at the next call.
// A store may write in the background: a save then costs the calling thread only the change in
// memory, the notes in memory are what every reader of the store sees, and the file follows.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "desktop/notes/note_records.h"

namespace pellumo::desktop {

class NoteFileWriter;

[[nodiscard]] qint64 defaultNoteClock();

// Where the notes file is written: at once on the calling thread, or in the background.
enum class NoteWrites { now, inBackground };

// The size and modification time of a file: what tells a change by another writer.
struct NoteFileStamp {
  bool exists = false;
  std::uintmax_t size = 0;
  std::int64_t modifiedNs = 0;

  friend bool operator==(const NoteFileStamp&, const NoteFileStamp&) = default;
};
[[nodiscard]] NoteFileStamp noteFileStamp(const QString& path);

// How often the file was parsed and written through this handle; for measurements.
struct NoteStoreStats {
  int parses = 0;
  int writes = 0;
};

struct NoteStore {
  using Clock = qint64 (*)();

  explicit NoteStore(QString filePath, NoteWrites writes = NoteWrites::now);
  // Waits for the writes still queued.
  ~NoteStore();
  NoteStore(const NoteStore&) = delete;
  NoteStore& operator=(const NoteStore&) = delete;

  QString path;
  Clock clock = defaultNoteClock;

  // The notes as last read or written, valid while the file keeps this size and time.
  struct Cache {
    bool valid = false;
    std::uintmax_t size = 0;
    std::int64_t modifiedNs = 0;
    QList<Note> notes;
    qint64 nextId = 1;
    // Changed in memory (a step of a batch of sync writes) since the last write: the file is behind.
    bool unsaved = false;
    // Counts each time the list was replaced (a read, a save): places in it hold while it stays.
    quint64 generation = 0;
    // The notes in listing order, while they are those above.
    std::optional<QList<Note>> sorted;
  };
  mutable Cache cache;
  mutable NoteStoreStats stats;
  const std::unique_ptr<NoteFileWriter> writer;
};

// True on success and when the file does not exist yet. The next id is at least the largest
// stored id + 1, whatever the file says.
[[nodiscard]] bool loadNotes(const NoteStore& store, QList<Note>& notes, qint64& nextId);
[[nodiscard]] QList<Note> loadNotesSorted(const NoteStore& store, bool* ok = nullptr);
// Atomic: the old file stays whole unless the new one is in place. The file is owner-only. In the
// background the notes are in memory at once and the file follows; true then means queued.
[[nodiscard]] bool saveNotes(const NoteStore& store, const QList<Note>& notes, qint64 nextId);
// Changes the notes in memory in place, a step of a batch of writes (a sync's merge): no copy of
// the list while the file's writer holds none of it, and the file stays behind until flushNotes.
// Readers of the store see the change at once. False, without running `change`, when the notes
// could not be read.
[[nodiscard]] bool changeNotesInMemory(const NoteStore& store,
                                       const std::function<void(QList<Note>& notes, qint64& nextId)>& change);
// Writes the notes changed in memory, as saveNotes; true when nothing waited or saveNotes was.
[[nodiscard]] bool flushNotes(const NoteStore& store);
// Waits until the queued notes were tried (a failed write once more); true when the file holds
// them. Immediate for a store that writes at once: the result of its last write.
[[nodiscard]] bool waitForNoteWrites(const NoteStore& store);
// Writes another file of the account that must never be newer than the notes file: once the
// notes saved so far are in it. `text` runs where the file is written.
void saveFileAfterNotes(const NoteStore& store, const QString& path, std::function<QByteArray()> text);
// Listing order: newer `updatedAt` first, then the larger id.
[[nodiscard]] bool noteNewerFirst(const Note& a, const Note& b);

}  // namespace pellumo::desktop
