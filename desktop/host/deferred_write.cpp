/*
 * Turns a run of changed() calls into one write: the first starts a single-shot timer, and its
 * timeout calls hand(), which takes the snapshot and queues the text with writer_. flush() takes
 * the same path early.
 */
#include "desktop/host/deferred_write.h"

#include <utility>

namespace pellumo::desktop {

DeferredWrite::DeferredWrite(QString path, Snapshot snapshot, int delayMs)
    : DeferredWrite(std::move(path), std::move(snapshot), nullptr, delayMs) {}

DeferredWrite::DeferredWrite(QString key, Snapshot snapshot, BackgroundFileWriter::Commit commit, int delayMs)
    : key_(std::move(key)), snapshot_(std::move(snapshot)), commit_(std::move(commit)) {
  timer_.setSingleShot(true);
  timer_.setInterval(delayMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { hand(); });
}

DeferredWrite::~DeferredWrite() { (void)flush(); }

void DeferredWrite::changed() {
  // Started once per run: a steady stream of changes still writes every moment.
  if (!timer_.isActive()) timer_.start();
}

bool DeferredWrite::flush() {
  if (timer_.isActive()) {
    // Stopped first, or the timeout would hand over the same state again.
    timer_.stop();
    hand();
  }
  // Reached with nothing pending too, since earlier texts may still be on their way.
  return writer_.waitUntilWritten();
}

int DeferredWrite::written() const { return writer_.written(); }

void DeferredWrite::hand() {
  ++handed_;
  Text text = snapshot_();
  if (commit_) {
    writer_.write(key_, std::move(text), commit_);
  } else {
    writer_.write(key_, std::move(text));
  }
}

}  // namespace pellumo::desktop
