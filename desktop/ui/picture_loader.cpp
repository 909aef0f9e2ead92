/*
 * Decodes pictures on a small thread pool and hands each result to all who asked for it. A request
 * is filed under its key before its work starts; the worker posts the result back to the loader's
 * thread, where the waiters are taken out and called. That table has no lock, so requests have to
 * come from the loader's thread.
 */
#include "desktop/ui/picture_loader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace pellumo::desktop {

PictureLoader& PictureLoader::shared() {
  static PictureLoader loader;
  // Image readers must not run while the application object goes away.
  static const bool stopsWithTheApplication = [] {
    // Runs while the application object is destroyed, earlier than the static loader's own
    // destructor: queued work is dropped, running work is waited for.
    qAddPostRoutine([] {
      loader.pool_.clear();
      loader.pool_.waitForDone();
    });
    return true;
  }();
  (void)stopsWithTheApplication;
  return loader;
}

PictureLoader::PictureLoader(QObject* parent) : QObject(parent) {
  // Two workers keep a scroll through pictures moving without taking the whole machine.
  pool_.setMaxThreadCount(2);
  pool_.setExpiryTimeout(5000);
}

// The workers use this object, so none may still run when its members go.
PictureLoader::~PictureLoader() {
  pool_.clear();
  pool_.waitForDone();
}

// Holds everything that shapes the result, so that the same file asked for in two box sizes is
// decoded twice rather than shared.
QString PictureLoader::keyOf(const QString& path, const PictureRequest& picture) {
  const QRect& clip = picture.clip;
  return QStringLiteral("%1#%2x%3|%4|%5,%6,%7,%8|%9")
      .arg(path)
      .arg(picture.box.width())
      .arg(picture.box.height())
      .arg(int(picture.fit))
      .arg(clip.x())
      .arg(clip.y())
      .arg(clip.width())
      .arg(clip.height())
      .arg(picture.budgetBytes);
}

void PictureLoader::request(const QString& key, Work work, QObject* context, Done done) {
  if (key.isEmpty() || !work || !done) return;
  auto found = waiting_.find(key);
  // The work of a joining request is dropped, and the first one keeps its place in the queue.
  if (found != waiting_.end()) {
    found->append({context, std::move(done)});
    return;
  }
  waiting_.insert(key, {{context, std::move(done)}});
  // The pool starts higher priorities first, so a rising number puts the newest request ahead; it
  // starts over before it would overflow.
  if (nextPriority_ == std::numeric_limits<int>::max()) nextPriority_ = 0;
  pool_.start(
      [this, key, work = std::move(work)] {
        const Loaded loaded = work();
        QMetaObject::invokeMethod(this, [this, key, loaded] { deliver(key, loaded); }, Qt::QueuedConnection);
      },
      ++nextPriority_);
}

void PictureLoader::request(const QString& path, const PictureRequest& picture, QObject* context, Done done) {
  request(
      keyOf(path, picture),
      [path, picture] {
        Loaded loaded;
        loaded.image = PictureReader::read(path, picture, &loaded.info);
        return loaded;
      },
      context, std::move(done));
}

// The header is probed on the calling thread. A refused picture reaches `done` with a null image
// and the reason in its info.
bool PictureLoader::load(const QString& path, const PictureRequest& picture, QObject* context, Done done) {
  if (!done) return false;
  Loaded loaded;
  loaded.info = PictureReader::probe(path);
  if (loaded.info.ok() && !PictureReader::decodesQuickly(loaded.info, QFileInfo(path).size())) {
    request(path, picture, context, std::move(done));
    return false;
  }
  if (loaded.info.ok()) loaded.image = PictureReader::read(path, picture, &loaded.info);
  done(loaded);
  return true;
}

void PictureLoader::deliver(const QString& key, const Loaded& loaded) {
  // Taken out before the calls, so that a `done` asking for the same key again starts a new
  // decode. A waiter whose context is gone, or was null from the start, is skipped.
  const QList<Waiter> waiters = waiting_.take(key);
  for (const Waiter& waiter : waiters)
    if (waiter.context) waiter.done(loaded);
}

bool PictureLoader::waitForIdle(int msecs) {
  const QDeadlineTimer deadline(msecs);
  // An idle pool has only posted its results, so they are delivered here by hand; the loop goes on
  // because a `done` may request more.
  while (!waiting_.isEmpty()) {
    if (!pool_.waitForDone(int(std::max<qint64>(0, deadline.remainingTime())))) return false;
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (deadline.hasExpired() && !waiting_.isEmpty()) return false;
  }
  return true;
}

}  // namespace pellumo::desktop
