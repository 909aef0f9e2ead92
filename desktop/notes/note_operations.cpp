/*
 * Changes the stored note list and prepares notes for editing, preview and search. The functions
 * that take a store load the whole list, change it in memory and save it whole; the variants that
 * take a list do just the middle step, so a caller can make several changes before one save.
 * saveNote and deleteNote refuse to act on an outdated version, while the upserts replace the
 * content whatever the version is. Where a note has valid blocks, its body and tasks are derived
 * from them.
 */
#include "desktop/notes/note_operations.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include "desktop/host/text_bounds.h"
#include "desktop/notes/note_block_names.h"
#include "desktop/notes/note_blocks.h"

namespace pellumo::desktop {
namespace {

QList<NoteTask> todoTasks(const QJsonArray& blocks) {
  QList<NoteTask> tasks;
  for (const QJsonValue& value : blocks) {
    const QJsonObject block = value.toObject();
    if (block.value(QStringLiteral("type")).toString() != kNoteBlockTodo) continue;
    tasks.append({block.value(QStringLiteral("text")).toString(), block.value(QStringLiteral("checked")) == QJsonValue(true)});
  }
  return tasks;
}

// Leaves id, version and time alone; the caller sets them.
void setContent(Note& note, const NoteContent& content) {
  note.title = content.title;
  note.body = content.body;
  note.tags = content.tags;
  note.tasks = content.tasks;
  note.blocks = content.blocks;
}

// The note a user's save stores, or nothing when there is nothing to save.
std::optional<Note> editedNote(const NoteContent& content) {
  // Without blocks a title is required: a body or tasks under a blank title give nothing to save.
  // Tasks with blank text are dropped.
  if (content.blocks.isEmpty()) {
    Note note;
    note.title = content.title.trimmed();
    if (note.title.isEmpty()) return std::nullopt;
    note.body = content.body;
    note.tags = content.tags;
    for (const NoteTask& task : content.tasks) {
      const QString text = task.text.trimmed();
      if (!text.isEmpty()) note.tasks.append({text, task.done});
    }
    return note;
  }
  NoteContent copy = content;
  // A caller that gives just blocks leaves body and tasks empty. That must not count as an edit,
  // or the blocks would be rebuilt from empty text.
  const bool plainGiven = !content.body.isEmpty() || !content.tasks.isEmpty();
  if (plainGiven && (content.body != blocksPlainText(content.blocks) || content.tasks != todoTasks(content.blocks))) {
    // Edits made to the plain fields win over stale blocks.
    QStringList texts;
    QList<bool> done;
    for (const NoteTask& task : content.tasks) {
      texts.append(task.text);
      done.append(task.done);
    }
    copy.blocks = legacyNoteBlocks(content.title, content.body, texts, done);
  }
  return noteFromContent(copy);
}

int indexOf(const QList<Note>& notes, qint64 id) {
  for (int i = 0; i < notes.size(); ++i)
    if (notes.at(i).id == id) return i;
  return -1;
}

}  // namespace

// Gives nothing when the blocks are empty of content or fail validation. The result has no id,
// version or time of its own yet, and its title falls back to one taken from the blocks.
std::optional<Note> noteFromContent(const NoteContent& content) {
  if (!blocksHaveContent(content.blocks) || validateNoteBlocks(content.blocks) != 0) return std::nullopt;
  Note note;
  note.blocks = ensureBlockIds(content.blocks);
  note.title = content.title.trimmed();
  if (note.title.isEmpty()) note.title = blocksTitle(note.blocks);
  note.body = blocksPlainText(note.blocks);
  note.tags = content.tags;
  note.tasks = todoTasks(note.blocks);
  return note;
}

int saveNote(const NoteStore& store, const NoteContent& content, const std::optional<NoteKey>& base, NoteKey* saved) {
  std::optional<Note> note = editedNote(content);
  if (!note) return kNoteNothingToSave;
  note->updatedAt = store.clock();
  QList<Note> notes;
  qint64 nextId = 1;
  // Stopping here protects the file: going on with an empty list would replace all stored notes
  // with this one.
  if (!loadNotes(store, notes, nextId)) return kNoteFileError;
  NoteKey key;
  if (!base) {
    // The raised counter is saved with the list. With nextId at 7 the note becomes id 7, version
    // 1, and 8 is stored for the next one.
    note->id = nextId++;
    note->version = 1;
    notes.append(*note);
    key = {note->id, 1};
  } else {
    const int index = indexOf(notes, base->localId);
    // If the editor started from version 3 and another change has made it 4, nothing is written
    // and the caller learns that its base is outdated.
    if (index < 0 || notes.at(index).version != base->version) return kNoteStale;
    Note& stored = notes[index];
    setContent(stored, *note);
    stored.version += 1;
    stored.updatedAt = note->updatedAt;
    key = {stored.id, stored.version};
  }
  if (!saveNotes(store, notes, nextId)) return kNoteFileError;
  // Filled in after the file was saved, so other results leave the caller's key untouched.
  if (saved) *saved = key;
  return kNoteSaved;
}

int deleteNote(const NoteStore& store, qint64 localId, int version) {
  QList<Note> notes;
  qint64 nextId = 1;
  if (!loadNotes(store, notes, nextId)) return kNoteFileError;
  const int index = indexOf(notes, localId);
  if (index < 0 || notes.at(index).version != version) return kNoteStale;
  notes.removeAt(index);
  return saveNotes(store, notes, nextId) ? kNoteSaved : kNoteFileError;
}

// Content whose blocks are empty or invalid passes through unchanged, so an upsert stores it
// instead of refusing it.
NoteContent storedContent(const NoteContent& content) {
  if (std::optional<Note> derived = noteFromContent(content)) return *derived;
  return content;
}

NoteKey upsertNoteIn(QList<Note>& notes, qint64& nextId, qint64 localId, const NoteContent& content, qint64 timeMs) {
  return upsertStoredNoteIn(notes, nextId, localId, storedContent(content), timeMs);
}

NoteKey upsertStoredNoteIn(QList<Note>& notes, qint64& nextId, qint64 localId, const NoteContent& stored,
                           qint64 timeMs) {
  // Ids below 1 never name a stored note, even one read with id 0 from a damaged file.
  return upsertStoredNoteAt(notes, nextId, localId >= 1 ? indexOf(notes, localId) : -1, stored, timeMs);
}

// A position outside the list, such as -1, appends. The new note takes its id from nextId and not
// from the id that was looked for: a search for 12 that fails with nextId at 20 returns {20, 1},
// so callers have to go on with the returned key.
NoteKey upsertStoredNoteAt(QList<Note>& notes, qint64& nextId, qsizetype position, const NoteContent& stored,
                           qint64 timeMs) {
  if (position >= 0 && position < notes.size()) {
    Note& note = notes[position];
    setContent(note, stored);
    note.updatedAt = timeMs;
    note.version += 1;
    return {note.id, note.version};
  }
  Note note;
  setContent(note, stored);
  note.id = nextId++;
  note.version = 1;
  note.updatedAt = timeMs;
  notes.append(note);
  return {note.id, 1};
}

// Removes all entries with this id, where deleteNote takes the first.
bool removeNoteIn(QList<Note>& notes, qint64 localId) {
  return notes.removeIf([localId](const Note& note) { return note.id == localId; }) > 0;
}

std::optional<NoteKey> upsertNote(const NoteStore& store, qint64 localId, const NoteContent& content, qint64 timeMs) {
  QList<Note> notes;
  qint64 nextId = 1;
  if (!loadNotes(store, notes, nextId)) return std::nullopt;
  // A time below 1 means none was given, and the store's clock is used.
  const NoteKey key = upsertNoteIn(notes, nextId, localId, content, timeMs >= 1 ? timeMs : store.clock());
  if (!saveNotes(store, notes, nextId)) return std::nullopt;
  return key;
}

bool removeNote(const NoteStore& store, qint64 localId) {
  QList<Note> notes;
  qint64 nextId = 1;
  if (!loadNotes(store, notes, nextId)) return false;
  // A note that is already gone counts as success, and the file is not rewritten.
  if (!removeNoteIn(notes, localId)) return true;
  return saveNotes(store, notes, nextId);
}

// Older plain notes are turned into blocks on each call; the note itself stays as it is.
QJsonArray noteBlocks(const Note& note) {
  if (!note.blocks.isEmpty()) return note.blocks;
  QStringList texts;
  QList<bool> done;
  for (const NoteTask& task : note.tasks) {
    texts.append(task.text);
    done.append(task.done);
  }
  return legacyNoteBlocks(note.title, note.body, texts, done);
}

QJsonArray notePreviewBlocks(const Note& note) {
  if (!note.blocks.isEmpty()) {
    if (note.blocks.size() <= kNoteMaxBlocks) return note.blocks;
    QJsonArray first;
    for (qsizetype i = 0; i < kNoteMaxBlocks; ++i) first.append(note.blocks.at(i));
    return first;
  }
  // A preview reads the title line and the line after it: of a long body, its first lines do.
  constexpr qsizetype kBodyUnits = 4 * kNoteMaxBlockText;
  constexpr qsizetype kBodyLines = 64;
  QStringList texts;
  QList<bool> done;
  for (const NoteTask& task : note.tasks) {
    // The line limit also caps the tasks: of 200, the first 64 are converted.
    if (texts.size() >= kBodyLines) break;
    texts.append(clippedText(task.text, kNoteMaxBlockText));
    done.append(task.done);
  }
  return legacyNoteBlocks(clippedText(note.title, kNoteMaxBlockText),
                          clippedParagraphs(note.body, kBodyUnits, kBodyLines), texts, done);
}

QStringList parseNoteTags(const QString& text) {
  // Splits at the ASCII, the fullwidth and the Arabic comma. "a, b,,a" gives a and b: blanks are
  // dropped and the first of equal tags keeps its place. Case counts, so "Work" and "work" both
  // stay.
  static const QRegularExpression commas(QStringLiteral("[,\\x{FF0C}\\x{060C}]"));
  QStringList tags;
  for (const QString& piece : text.split(commas)) {
    const QString tag = piece.trimmed();
    if (!tag.isEmpty() && !tags.contains(tag)) tags.append(tag);
  }
  return tags;
}

QStringList allNoteTags(const QList<Note>& notes) {
  QSet<QString> distinct;
  for (const Note& note : notes)
    for (const QString& tag : note.tags) distinct.insert(tag);
  QStringList tags(distinct.begin(), distinct.end());
  // The set has no fixed order, so the list is sorted, ignoring case.
  std::sort(tags.begin(), tags.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return tags;
}

QList<Note> filterNotes(const QList<Note>& notes, const QString& search, const QString& tag) {
  static const QRegularExpression separators(QStringLiteral("[ \\t\\n\\v\\f\\r]+"));
  const QStringList terms = search.trimmed().toLower().split(separators, Qt::SkipEmptyParts);
  // Nothing to look for: every note, as loadNotesSorted hands them over in order already.
  if (terms.isEmpty() && tag.isEmpty() && std::is_sorted(notes.cbegin(), notes.cend(), noteNewerFirst)) return notes;
  QList<Note> matches;
  for (const Note& note : notes) {
    // The tag has to match exactly, with its case, unlike the search terms.
    if (!tag.isEmpty() && !note.tags.contains(tag)) continue;
    QStringList texts{note.title.toLower(), note.body.toLower()};
    for (const QString& noteTag : note.tags) texts.append(noteTag.toLower());
    for (const NoteTask& task : note.tasks) texts.append(task.text.toLower());
    // Each term has to occur in some field, but not all in the same one: "milk shop" finds a note
    // titled "Milk" with the tag "shop". Without terms this is true, so a tag alone can filter.
    const bool all = std::all_of(terms.begin(), terms.end(), [&texts](const QString& term) {
      return std::any_of(texts.begin(), texts.end(), [&term](const QString& text) { return text.contains(term); });
    });
    if (all) matches.append(note);
  }
  std::sort(matches.begin(), matches.end(), noteNewerFirst);
  return matches;
}

}  // namespace pellumo::desktop
