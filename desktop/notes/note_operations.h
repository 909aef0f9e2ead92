// Operations on single notes of the local store: the user's saves and deletions (checked against
// the version the caller last saw), the synchronisation's writes (unchecked, raising the version),
// and the helpers of the note screens for blocks, tags and search.
#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "desktop/notes/note_records.h"
#include "desktop/notes/note_store.h"

namespace pellumo::desktop {

// Result codes of saveNote and deleteNote.
inline constexpr int kNoteSaved = 0;
inline constexpr int kNoteStale = 1;
inline constexpr int kNoteFileError = 2;
inline constexpr int kNoteNothingToSave = 3;

// The stored form of content whose blocks are its source; nothing when the blocks have no
// content or break the limits.
[[nodiscard]] std::optional<Note> noteFromContent(const NoteContent& content);
// Creates a note (no base) or updates the base's note when its version still matches.
[[nodiscard]] int saveNote(const NoteStore& store, const NoteContent& content, const std::optional<NoteKey>& base,
                           NoteKey* saved = nullptr);
[[nodiscard]] int deleteNote(const NoteStore& store, qint64 localId, int version);
// Writes server state without a version check; an id below 1 or not in the file appends a note.
// Nothing when the file could not be read or written.
[[nodiscard]] std::optional<NoteKey> upsertNote(const NoteStore& store, qint64 localId, const NoteContent& content,
                                                qint64 timeMs);
[[nodiscard]] bool removeNote(const NoteStore& store, qint64 localId);

// The same, applied to a list in memory; for writers that change many notes with one write.
[[nodiscard]] NoteKey upsertNoteIn(QList<Note>& notes, qint64& nextId, qint64 localId, const NoteContent& content,
                                   qint64 timeMs);
// The same for content already in its stored form (storedContent).
[[nodiscard]] NoteKey upsertStoredNoteIn(QList<Note>& notes, qint64& nextId, qint64 localId, const NoteContent& stored,
                                         qint64 timeMs);
// The same at a known place of the list; -1 appends a new note.
[[nodiscard]] NoteKey upsertStoredNoteAt(QList<Note>& notes, qint64& nextId, qsizetype position,
                                         const NoteContent& stored, qint64 timeMs);
// True when something was removed.
bool removeNoteIn(QList<Note>& notes, qint64 localId);
// The content as upsertNote stores it.
[[nodiscard]] NoteContent storedContent(const NoteContent& content);

[[nodiscard]] QJsonArray noteBlocks(const Note& note);
// The blocks as far as a card or a preview reads them: the first kNoteMaxBlocks, and of a note kept
// in the older plain form those of a bounded prefix of its body and its first tasks. The same title,
// preview, picture and count of pictures as noteBlocks for every note within the limits.
[[nodiscard]] QJsonArray notePreviewBlocks(const Note& note);
[[nodiscard]] QStringList parseNoteTags(const QString& text);
[[nodiscard]] QStringList allNoteTags(const QList<Note>& notes);
[[nodiscard]] QList<Note> filterNotes(const QList<Note>& notes, const QString& search, const QString& tag);

}  // namespace pellumo::desktop
