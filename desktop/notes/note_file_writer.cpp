/*
 * Turns the note list into one indented JSON file and writes further files that have to wait for
 * it. In the background mode the public calls put jobs into fields guarded by mutex_ and wake one
 * thread; run() takes a job out, releases the lock for the disk work, then locks again to record
 * the outcome and wake waiters through done_. Generation numbers tie the jobs together: a queued
 * list gets the next number, and a follower runs once written_ has reached the number it needs.
 */
#include "desktop/notes/note_file_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QSaveFile>

#include <utility>

namespace pellumo::desktop {
namespace {

QJsonObject noteToJson(const Note& note) {
  QJsonArray tasks;
  for (const NoteTask& task : note.tasks)
    tasks.append(QJsonObject{{QStringLiteral("text"), task.text}, {QStringLiteral("done"), task.done}});
  return QJsonObject{{QStringLiteral("id"), note.id},
                     {QStringLiteral("version"), note.version},
                     {QStringLiteral("title"), note.title},
                     {QStringLiteral("body"), note.body},
                     {QStringLiteral("tags"), QJsonArray::fromStringList(note.tags)},
                     {QStringLiteral("tasks"), tasks},
                     {QStringLiteral("blocks"), note.blocks},
                     {QStringLiteral("updated_at"), note.updatedAt}};
}

QByteArray nestedNoteText(const Note& note) { return nestedElementText(noteToJson(note)); }

// Equal notes give equal text. Copies of one note share their data, which compares at once.
bool sameNote(const Note& a, const Note& b) {
  // Covers the same fields as noteToJson. A field added there but not here would let the
  // remembered text of an old state be written for a changed note.
  return a.id == b.id && a.version == b.version && a.updatedAt == b.updatedAt && a.title == b.title &&
         a.body == b.body && a.tags == b.tags && a.tasks == b.tasks && a.blocks == b.blocks;
}

// QSaveFile writes to a temporary file and replaces the target in commit(), so a failed write
// leaves the old file whole. The results of single writes need no check, because commit() fails
// after a write error.
bool commitFile(const QString& path, const std::function<void(QSaveFile&)>& write) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Private notes: owner-only, also for a file made by this write.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  write(file);
  return file.commit();
}

}  // namespace

// The indented text ends with a newline, cut first so that no indent follows the last line. JSON
// escapes line breaks inside strings, so a raw newline here belongs to the layout: an object with
// one number becomes three lines, indented by 8, 12 and 8 spaces.
QByteArray nestedElementText(const QJsonObject& element) {
  static const QByteArray kIndent(8, ' ');
  const QByteArray text = QJsonDocument(element).toJson(QJsonDocument::Indented).chopped(1);
  QByteArray nested;
  nested.reserve(text.size() + text.size() / 8 + 16);
  nested += kIndent;
  qsizetype from = 0;
  for (qsizetype at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', from)) {
    nested.append(text.constData() + from, at + 1 - from);
    nested += kIndent;
    from = at + 1;
  }
  nested.append(text.constData() + from, text.size() - from);
  return nested;
}

NoteFileWriter::NoteFileWriter(NoteWrites mode) : mode_(mode) {}

NoteFileWriter::~NoteFileWriter() {
  {
    // Set under the lock, so the thread cannot miss it between its check and its wait. The lock is
    // released before join(), as run() needs it to finish.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool NoteFileWriter::writeNotes(const QString& path, const QList<Note>& notes, qint64 nextId) {
  if (!inBackground()) {
    const bool ok = writeNotesFile(NotesJob{path, notes, nextId, 0});
    std::lock_guard lock(mutex_);
    lastOk_ = ok;
    return ok;
  }
  {
    std::lock_guard lock(mutex_);
    // Replaces a list still waiting. If lists 4 and 5 come before the thread takes one, just 5 is
    // written and written_ goes from 3 to 5, which also serves followers that need 4.
    notes_ = NotesJob{path, notes, nextId, ++queued_};
    retryAt_ = {};
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_all();
  return true;
}

void NoteFileWriter::writeAfterNotes(const QString& path, std::function<QByteArray()> text) {
  if (!inBackground()) {
    if (!commitFile(path, [&text](QSaveFile& file) { file.write(text()); }))
      qWarning("%s could not be written", qPrintable(QFileInfo(path).fileName()));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // The newest text of a file replaces one not yet written; it needs the newest notes.
    followers_.removeIf([&path](const FollowerJob& job) { return job.path == path; });
    // Needs the last list queued so far; if that one is already written, the follower can run
    // without waiting for notes.
    followers_.append(FollowerJob{path, std::move(text), queued_});
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_all();
}

bool NoteFileWriter::waitUntilWritten() {
  std::unique_lock lock(mutex_);
  if (!inBackground()) return lastOk_;
  const std::uint64_t target = queued_;
  const std::uint64_t failuresBefore = failures_;
  // A write waiting for its next try is tried now.
  retryAt_ = {};
  wake_.notify_all();
  // A failed list goes back into notes_, so waiting for idle alone could last as long as the disk
  // refuses. A failure since the call began therefore ends the wait too, once no follower can
  // still run.
  done_.wait(lock, [&] {
    if (idleLocked()) return true;
    return !writing_ && failures_ > failuresBefore && runnableFollower() < 0;
  });
  return lastOk_ && written_ >= target;
}

bool NoteFileWriter::idle() const {
  std::lock_guard lock(mutex_);
  return idleLocked();
}

bool NoteFileWriter::holdsNotes() const {
  std::lock_guard lock(mutex_);
  return writingNotes_ || (notes_ && retryAt_ <= std::chrono::steady_clock::now());
}

bool NoteFileWriter::idleLocked() const { return !notes_ && !writing_ && followers_.isEmpty(); }

NoteFileStamp NoteFileWriter::lastStamp() const {
  std::lock_guard lock(mutex_);
  return stamp_;
}

int NoteFileWriter::filesWritten() const {
  std::lock_guard lock(mutex_);
  return filesWritten_;
}

int NoteFileWriter::notesSerialized() const {
  std::lock_guard lock(mutex_);
  return notesSerialized_;
}

// The caller holds mutex_. With written_ at 4 and followers that need 5 and 3, the result is 1.
int NoteFileWriter::runnableFollower() const {
  for (qsizetype i = 0; i < followers_.size(); ++i)
    if (followers_.at(i).needs <= written_) return int(i);
  return -1;
}

bool NoteFileWriter::writeNotesFile(const NotesJob& job) {
  QHash<qint64, Memo> memo;
  memo.reserve(job.notes.size());
  int serialized = 0;
  const bool ok = commitFile(job.path, [&](QSaveFile& out) {
    // Cuts the newline, brace and newline at the end, which leaves the object open for the notes
    // member.
    out.write(QJsonDocument(QJsonObject{{QStringLiteral("next_id"), job.nextId}})
                  .toJson(QJsonDocument::Indented)
                  .chopped(3));
    if (job.notes.isEmpty()) {
      out.write(",\n    \"notes\": [\n    ]\n}\n");
      return;
    }
    out.write(",\n    \"notes\": [\n");
    for (qsizetype i = 0; i < job.notes.size(); ++i) {
      const Note& note = job.notes.at(i);
      const auto kept = memo_.constFind(note.id);
      QByteArray text;
      if (kept != memo_.constEnd() && sameNote(kept->note, note)) {
        text = kept->text;
      } else {
        text = nestedNoteText(note);
        ++serialized;
      }
      memo.insert(note.id, Memo{note, text});
      out.write(text);
      out.write(i + 1 < job.notes.size() ? ",\n" : "\n");
    }
    out.write("    ]\n}\n");
  });
  const NoteFileStamp stamp = ok ? noteFileStamp(job.path) : NoteFileStamp();
  // The new memo holds just the notes of this list, so texts of removed notes go away. After a
  // failed write the old memo stays in use.
  if (ok) memo_ = std::move(memo);
  std::lock_guard lock(mutex_);
  notesSerialized_ += serialized;
  if (ok) {
    ++filesWritten_;
    stamp_ = stamp;
  }
  return ok;
}

void NoteFileWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (const int index = runnableFollower(); index >= 0) {
      const FollowerJob job = followers_.takeAt(index);
      writing_ = true;
      lock.unlock();
      const bool ok = commitFile(job.path, [&job](QSaveFile& file) { file.write(job.text()); });
      if (!ok) qWarning("%s could not be written", qPrintable(QFileInfo(job.path).fileName()));
      lock.lock();
      writing_ = false;
      done_.notify_all();
      continue;
    }
    // When stopping, the retry pause is skipped and the waiting notes get one last try.
    if (notes_ && (stopping_ || std::chrono::steady_clock::now() >= retryAt_)) {
      NotesJob job = std::move(*notes_);
      notes_.reset();
      writing_ = true;
      writingNotes_ = true;
      lock.unlock();
      const bool ok = writeNotesFile(job);
      // Written: the list goes back to its owner alone before the writer says it holds none.
      if (ok) job.notes = QList<Note>();
      lock.lock();
      writing_ = false;
      writingNotes_ = false;
      lastOk_ = ok;
      if (ok) {
        written_ = std::max(written_, job.generation);
      } else {
        ++failures_;
        // Newer notes replace these; otherwise they are tried again.
        if (!notes_ && !stopping_) {
          notes_ = std::move(job);
          retryAt_ = std::chrono::steady_clock::now() + kRetryInterval;
        }
        if (stopping_) qWarning("the notes could not be written before closing");
        // Emits the signal on the thread this object lives in, not on the writer's thread.
        QMetaObject::invokeMethod(this, [this] { emit writeFailed(); }, Qt::QueuedConnection);
      }
      done_.notify_all();
      continue;
    }
    if (stopping_) break;
    if (notes_) wake_.wait_until(lock, retryAt_);
    else wake_.wait(lock);
  }
  // Files that wait for notes that never reached their file stay as they are: never newer.
  followers_.clear();
  done_.notify_all();
}

}  // namespace pellumo::desktop
