/*
 * Keeps one snapshot document in the account's store file and skips a write that would change
 * nothing. save() takes the cache's state, nameSlice() names its groups in turns of a timer on the
 * calling thread, and hand() gives the finished state to the writer, whose two callbacks build the
 * text and store it. The callbacks reach the digest, the hook and the counters through a shared
 * block instead of the store object. flush() takes the same path without pauses and then waits for
 * the writer.
 */
#include "desktop/directory/title_snapshot_store.h"

#include <QtDebug>

#include <atomic>
#include <string>
#include <utility>

#include "core/store/message_store.h"
#include "desktop/directory/title_cache.h"
#include "desktop/directory/title_snapshot_state.h"

namespace pellumo::desktop {

struct TitleSnapshotStore::Shared {
  // A document's hash and size.
  struct Digest {
    size_t hash = 0;
    // No byte array has size -1, so before restore() the first document differs from this digest
    // and is written.
    qsizetype size = -1;

    bool operator==(const Digest&) const = default;
  };
  static Digest digestOf(const QByteArray& bytes) { return {qHash(bytes), bytes.size()}; }

  // The document stored: set before the first write, then only on the writing thread.
  Digest stored;
  std::function<void()> beforeWrite;
  std::atomic<bool> writingFile{false};
  std::atomic<bool> lastOk{true};
  std::atomic<int> written{0};
  std::atomic<int> unchanged{0};
  std::atomic<int> failed{0};
};

TitleSnapshotStore::TitleSnapshotStore(QString dbPath, int busyWaitMs, qint64 sliceNs)
    : dbPath_(std::move(dbPath)), busyWaitMs_(busyWaitMs), sliceNs_(sliceNs), shared_(std::make_shared<Shared>()) {
  slices_.setSingleShot(true);
  slices_.setInterval(0);
  QObject::connect(&slices_, &QTimer::timeout, [this] { nameSlice(); });
}

TitleSnapshotStore::~TitleSnapshotStore() { (void)flush(); }

void TitleSnapshotStore::restore(TitleCache& cache, const MessageStore& store) {
  const std::string bytes = store.meta(kTitleSnapshotKey);
  const QByteArray stored(bytes.data(), static_cast<qsizetype>(bytes.size()));
  (void)writer_.waitUntilWritten();
  // The digest is a plain field that the writing thread also uses, so it is set only after the
  // wait.
  shared_->stored = Shared::digestOf(stored);
  cache.restoreSnapshot(stored);
}

void TitleSnapshotStore::save(const TitleCache& cache) {
  naming_ = std::make_unique<TitleSnapshotState>(cache.snapshotState());
  // Set once the state is in its final place: the iterator must point into the hash that
  // nameSnapshotGrids walks to its end.
  naming_->nextGrid = naming_->gridMemberIds.constBegin();
  cache_ = &cache;
  nameSlice();
}

void TitleSnapshotStore::nameSlice() {
  if (!naming_) return;
  if (!cache_) {
    naming_.reset();  // the cache went: nothing left to name it by
    return;
  }
  if (!nameSnapshotGrids(*cache_, *naming_, sliceNs_)) {
    // A zero interval lets this thread's waiting events run between two slices.
    slices_.start();
    return;
  }
  hand(std::move(naming_));
}

void TitleSnapshotStore::hand(std::unique_ptr<TitleSnapshotState> named) {
  const std::shared_ptr<Shared> shared = shared_;
  const std::string path = dbPath_.toStdString();
  writer_.write(
      dbPath_, [state = std::shared_ptr<const TitleSnapshotState>(std::move(named))] { return titleSnapshotText(*state); },
      [shared, path, busyWaitMs = busyWaitMs_](const QByteArray& text) {
        const Shared::Digest digest = Shared::digestOf(text);
        // The text is the stored one, so this counts as success and clears an earlier failure from
        // lastOk.
        if (digest == shared->stored) {
          ++shared->unchanged;
          shared->lastOk = true;
          return true;
        }
        if (shared->beforeWrite) shared->beforeWrite();
        std::string error;
        shared->writingFile = true;
        const bool ok = setMetaInFile(path, kTitleSnapshotKey, text.toStdString(), busyWaitMs, &error);
        shared->writingFile = false;
        shared->lastOk = ok;
        if (!ok) {
          ++shared->failed;
          qWarning("the title snapshot could not be stored (%s); the one stored before stays", error.c_str());
          return false;
        }
        // Only a successful write moves the digest; after a failure the same text is tried again
        // at the next save.
        shared->stored = digest;
        ++shared->written;
        return true;
      });
}

bool TitleSnapshotStore::flush() {
  slices_.stop();
  if (naming_ && cache_) {
    (void)nameSnapshotGrids(*cache_, *naming_, -1);
    hand(std::move(naming_));
  }
  // A state whose cache has gone cannot be finished and is dropped here.
  naming_.reset();
  (void)writer_.waitUntilWritten();
  return shared_->lastOk;
}

bool TitleSnapshotStore::writingFile() const { return shared_->writingFile; }

int TitleSnapshotStore::written() const { return shared_->written; }

int TitleSnapshotStore::unchanged() const { return shared_->unchanged; }

int TitleSnapshotStore::failed() const { return shared_->failed; }

void TitleSnapshotStore::setBeforeWrite(std::function<void()> hook) {
  (void)writer_.waitUntilWritten();
  shared_->beforeWrite = std::move(hook);
}

}  // namespace pellumo::desktop
