/*
 * Queued jobs pass from the asking thread to one lazily started thread, which makes each text and
 * stores it by its commit function or as a file. mutex_ guards the queue, the flags and the
 * counters; wake_ announces work or the stop, done_ a finished job.
 */
#include "desktop/host/background_file_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace pellumo::desktop {
namespace {

bool commitFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(text) != text.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace

BackgroundFileWriter::~BackgroundFileWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundFileWriter::write(const QString& path, std::function<QByteArray()> text) {
  write(path, std::move(text), nullptr);
}

void BackgroundFileWriter::write(const QString& key, std::function<QByteArray()> text, Commit commit) {
  {
    std::lock_guard lock(mutex_);
    // A replaced job loses its place: with A, B queued, a new A gives B, A.
    jobs_.removeIf([&key](const Job& job) { return job.path == key; });
    jobs_.append(Job{key, std::move(text), std::move(commit)});
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_all();
}

bool BackgroundFileWriter::waitUntilWritten() {
  std::unique_lock lock(mutex_);
  // writing_ is needed too: a job being written has already left jobs_.
  done_.wait(lock, [this] { return jobs_.isEmpty() && !writing_; });
  // One failed write keeps this false from then on.
  return allOk_;
}

int BackgroundFileWriter::written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

void BackgroundFileWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.isEmpty(); });
    // Stopping alone does not end the loop; queued jobs are written first.
    if (jobs_.isEmpty()) break;
    const Job job = jobs_.takeFirst();
    writing_ = true;
    // Unlocked, so that write() can queue while a text is made and stored.
    lock.unlock();
    const bool ok = job.commit ? job.commit(job.text()) : commitFile(job.path, job.text());
    if (!ok && !job.commit) qWarning("%s could not be written", qPrintable(QFileInfo(job.path).fileName()));
    lock.lock();
    writing_ = false;
    allOk_ = allOk_ && ok;
    written_ += ok ? 1 : 0;
    done_.notify_all();
  }
  done_.notify_all();
}

}  // namespace pellumo::desktop
