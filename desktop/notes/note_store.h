// The account's local note store: one JSON file, "notes.json", read whole and written whole.
// A read cache, checked against the file's size and modification time at every call, spares the
// parse while nobody else wrote the file; a change by another writer is seen at the next call.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

#include "desktop/notes/note_records.h"

namespace pellumo::desktop {

[[nodiscard]] qint64 defaultNoteClock();

// How often the file was parsed and written through this handle; for measurements.
struct NoteStoreStats {
  int parses = 0;
  int writes = 0;
};

struct NoteStore {
  using Clock = qint64 (*)();

  explicit NoteStore(QString filePath) : path(std::move(filePath)) {}

  QString path;
  Clock clock = defaultNoteClock;

  // The notes as last read or written, valid while the file keeps this size and time.
  struct Cache {
    bool valid = false;
    std::uintmax_t size = 0;
    std::int64_t modifiedNs = 0;
    QList<Note> notes;
    qint64 nextId = 1;
  };
  mutable Cache cache;
  mutable NoteStoreStats stats;
};

// True on success and when the file does not exist yet. The next id is at least the largest
// stored id + 1, whatever the file says.
[[nodiscard]] bool loadNotes(const NoteStore& store, QList<Note>& notes, qint64& nextId);
[[nodiscard]] QList<Note> loadNotesSorted(const NoteStore& store, bool* ok = nullptr);
// Atomic: the old file stays whole unless the new one is in place. The file is owner-only.
[[nodiscard]] bool saveNotes(const NoteStore& store, const QList<Note>& notes, qint64 nextId);
// Listing order: newer `updatedAt` first, then the larger id.
[[nodiscard]] bool noteNewerFirst(const Note& a, const Note& b);

}  // namespace pellumo::desktop
