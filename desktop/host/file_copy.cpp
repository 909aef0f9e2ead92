/*
 * Streams the source in 1 MiB chunks into a QSaveFile, which replaces the target only at commit().
 * The deferred variant passes the same function to runForReceiver() with whichever runner is
 * installed at the time of the call.
 */
#include "desktop/host/file_copy.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace pellumo::desktop {

namespace {

constexpr qint64 kChunkBytes = 1024 * 1024;

PoolRunner& installedRunner() {
  static PoolRunner runner = runInFileJobPool;
  return runner;
}

}  // namespace

void setFileCopyRunner(PoolRunner runner) { installedRunner() = runner ? std::move(runner) : PoolRunner(runInFileJobPool); }

const PoolRunner& fileCopyRunner() { return installedRunner(); }

bool copyFileReplacing(const QString& source, const QString& target) {
  if (source.isEmpty() || target.isEmpty()) return false;
  const QFileInfo from(source);
  if (!from.isFile()) return false;
  // Resolves symbolic links, and is empty while the target does not exist, which must not count as
  // a match.
  const QString to = QFileInfo(target).canonicalFilePath();
  if (!to.isEmpty() && to == from.canonicalFilePath()) return true;
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return false;
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly)) return false;
  // Until read says the end: a size of 0 proves nothing (procfs, some FUSE and network file systems).
  QByteArray chunk(kChunkBytes, Qt::Uninitialized);
  for (;;) {
    const qint64 got = in.read(chunk.data(), kChunkBytes);
    if (got == 0) break;
    // A short write fails the copy just as a read error does; cancelling discards the temporary
    // file.
    if (got < 0 || out.write(chunk.constData(), got) != got) {
      out.cancelWriting();
      return false;
    }
  }
  return out.commit();
}

void copyFileReplacingLater(QObject* receiver, const QString& source, const QString& target,
                            std::function<void(bool copied)> done) {
  runForReceiver(
      receiver, [source, target] { return copyFileReplacing(source, target); },
      [done = std::move(done)](std::optional<bool> copied) {
        // An empty optional carries no outcome and is reported as a failed copy.
        if (done) done(copied.value_or(false));
      },
      fileCopyRunner());
}

}  // namespace pellumo::desktop
