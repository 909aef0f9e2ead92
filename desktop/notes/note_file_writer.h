// Writes the notes file whole through QSaveFile, and the files of the account that must never be
// newer than it. At once on the calling thread, or in the background on a thread of its own: there
// the newest notes replace those not yet started, a failed write is tried again until it succeeds
// or newer notes come, and the destructor waits for what is queued.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "desktop/notes/note_records.h"
#include "desktop/notes/note_store.h"

namespace pellumo::desktop {

// An object of an array member of a document, as the library's indented form of the whole
// document has it: eight spaces deeper than the object's own text, without the separator after it.
// A long array is written element by element without the document held whole.
[[nodiscard]] QByteArray nestedElementText(const QJsonObject& element);

class NoteFileWriter : public QObject {
  Q_OBJECT
 public:
  explicit NoteFileWriter(NoteWrites mode);
  ~NoteFileWriter() override;

  [[nodiscard]] bool inBackground() const { return mode_ == NoteWrites::inBackground; }
  // At once: true when the file is in place. In the background: queued, always true.
  [[nodiscard]] bool writeNotes(const QString& path, const QList<Note>& notes, qint64 nextId);
  // Written once the notes given so far are in their file; `text` runs where the file is written.
  void writeAfterNotes(const QString& path, std::function<QByteArray()> text);
  // Waits until everything queued was tried (a failed write once more at once); true when the
  // notes file holds the last notes given.
  [[nodiscard]] bool waitUntilWritten();
  // Nothing queued, being written or waiting for another try.
  [[nodiscard]] bool idle() const;
  // Notes queued or being written, not waiting for another try: the writer holds them.
  [[nodiscard]] bool holdsNotes() const;
  // The notes file as the last successful write left it; not `exists` before one.
  [[nodiscard]] NoteFileStamp lastStamp() const;
  // How many notes files were written, and how many notes were turned into text for them.
  [[nodiscard]] int filesWritten() const;
  [[nodiscard]] int notesSerialized() const;

  // Time between tries of a failed background write.
  static constexpr std::chrono::milliseconds kRetryInterval{2000};

 signals:
  // A background write failed; the notes stay in memory and the write is tried again.
  void writeFailed();

 private:
  struct NotesJob {
    QString path;
    QList<Note> notes;
    qint64 nextId = 1;
    std::uint64_t generation = 0;
  };
  struct FollowerJob {
    QString path;
    std::function<QByteArray()> text;
    std::uint64_t needs = 0;
  };
  struct Memo {
    Note note;
    QByteArray text;
  };

  bool writeNotesFile(const NotesJob& job);
  void run();
  [[nodiscard]] bool idleLocked() const;
  [[nodiscard]] int runnableFollower() const;

  const NoteWrites mode_;
  // The text of each note as last written, reused while the note is unchanged; writing thread only.
  QHash<qint64, Memo> memo_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::thread thread_;
  std::optional<NotesJob> notes_;
  std::chrono::steady_clock::time_point retryAt_{};
  QList<FollowerJob> followers_;
  std::uint64_t queued_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t failures_ = 0;
  bool writing_ = false;
  bool writingNotes_ = false;
  bool lastOk_ = true;
  bool stopping_ = false;
  NoteFileStamp stamp_;
  int filesWritten_ = 0;
  int notesSerialized_ = 0;
};

}  // namespace pellumo::desktop
