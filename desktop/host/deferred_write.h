// One text kept current on disk without the asking thread paying for its size: a change only
// starts a timer; a moment after the first change not yet written, the state is taken in shared
// copies and the text is made and written on a thread of its own (atomically, through
// BackgroundFileWriter). Changes until then make one write, of the last state. A pending write is
// handed over at once by flush() and by the destructor, which waits for it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <functional>

#include "desktop/host/background_file_writer.h"

namespace pellumo::desktop {

class DeferredWrite {
 public:
  // How long after the first change of a run the state is written.
  static constexpr int kDelayMs = 1000;

  // Makes the text on the writing thread, from what it holds.
  using Text = std::function<QByteArray()>;
  // Runs on the asking thread when the moment comes: shared copies of the state, however long.
  using Snapshot = std::function<Text()>;

  // Writes the file at `path`, replacing it whole.
  DeferredWrite(QString path, Snapshot snapshot, int delayMs = kDelayMs);
  // Puts the text where `commit` does, on the writing thread; `key` names it.
  DeferredWrite(QString key, Snapshot snapshot, BackgroundFileWriter::Commit commit, int delayMs = kDelayMs);
  ~DeferredWrite();
  DeferredWrite(const DeferredWrite&) = delete;
  DeferredWrite& operator=(const DeferredWrite&) = delete;

  // The state changed: written a moment after the first change since the last write.
  void changed();
  // Hands over a pending write now and waits for every write; true when all succeeded.
  bool flush();
  [[nodiscard]] bool pending() const { return timer_.isActive(); }
  // Texts handed to the writing thread, and written there.
  [[nodiscard]] int handed() const { return handed_; }
  [[nodiscard]] int written() const;

 private:
  void hand();

  const QString key_;
  const Snapshot snapshot_;
  const BackgroundFileWriter::Commit commit_;
  QTimer timer_;
  int handed_ = 0;
  BackgroundFileWriter writer_;  // last: its thread ends before the rest goes
};

}  // namespace pellumo::desktop
