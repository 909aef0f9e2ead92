// Keeping the title snapshot in the account's message store, under its key/value table. The
// document is made and written on a thread of its own: the thread that asks takes a few shared
// copies of the cache and pays for no more, whatever the length of the lists.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

#include "desktop/host/background_file_writer.h"

namespace pellumo {
class MessageStore;
}

namespace pellumo::desktop {

class TitleCache;
struct TitleSnapshotState;

// The store key of the snapshot.
inline constexpr const char* kTitleSnapshotKey = "offline_cache";

class TitleSnapshotStore {
 public:
  // How long a write waits for the file's other writers before it fails.
  static constexpr int kBusyWaitMs = 5000;
  // How long a turn of the cache's thread names the groups' picture members for a snapshot.
  static constexpr qint64 kSliceNs = 4'000'000;

  // Writes into the account's store file at `dbPath`, over a connection of its own that waits up to
  // `busyWaitMs` for the file's other writers.
  explicit TitleSnapshotStore(QString dbPath, int busyWaitMs = kBusyWaitMs, qint64 sliceNs = kSliceNs);
  // Completes the snapshot being named, if its cache is still there, and waits for its write.
  ~TitleSnapshotStore();
  TitleSnapshotStore(const TitleSnapshotStore&) = delete;
  TitleSnapshotStore& operator=(const TitleSnapshotStore&) = delete;

  // Hands the stored snapshot (none when the key is missing) to cache.restoreSnapshot; the same
  // document is not written again.
  void restore(TitleCache& cache, const MessageStore& store);
  // Takes the cache's state in shared copies, names its groups' picture members a slice per turn of
  // this thread, then hands it over: the document is made and written on the writing thread, unless
  // it is the one stored. A state given while another is named or waits replaces it; one given
  // during a write is written after it. A failed write leaves the stored document as it was and is
  // logged.
  void save(const TitleCache& cache);
  // Names the rest of a state at once, then waits until every state given was written (or found
  // unchanged, or failed); true when the last one is stored.
  [[nodiscard]] bool flush();
  // A state is being named on this thread.
  [[nodiscard]] bool naming() const { return naming_ != nullptr; }
  // The writing thread is in the store file: another connection finding it locked waits for it.
  [[nodiscard]] bool writingFile() const;
  // Documents written, found unchanged, and failed.
  [[nodiscard]] int written() const;
  [[nodiscard]] int unchanged() const;
  [[nodiscard]] int failed() const;
  // For tests: runs on the writing thread just before each write of the file.
  void setBeforeWrite(std::function<void()> hook);

 private:
  struct Shared;
  void nameSlice();
  void hand(std::unique_ptr<TitleSnapshotState> state);

  const QString dbPath_;
  const int busyWaitMs_;
  const qint64 sliceNs_;
  std::shared_ptr<Shared> shared_;
  QPointer<const TitleCache> cache_;
  std::unique_ptr<TitleSnapshotState> naming_;
  QTimer slices_;
  BackgroundFileWriter writer_;  // last: its thread ends before the rest goes
};

}  // namespace pellumo::desktop
