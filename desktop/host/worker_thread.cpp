#include "desktop/host/worker_thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QtGlobal>

namespace pellumo::desktop {

bool stopWorkerThread(QThread* thread, QObject* worker, int waitMs) {
  if (thread == nullptr) return true;
  // Jobs posted but not yet begun must not start once the owner is gone.
  if (worker != nullptr) QCoreApplication::removePostedEvents(worker, QEvent::MetaCall);
  thread->quit();
  if (thread->wait(QDeadlineTimer(qMax(0, waitMs)))) {
    delete thread;
    return true;
  }
  qWarning("传输线程未在 %d 毫秒内结束：%s", waitMs, qUtf8Printable(thread->objectName()));
  // The worker still goes with the thread's finished signal; the thread object follows on the
  // thread that owned it (never deleted from inside itself).
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  if (thread->isFinished()) thread->deleteLater();
  return false;
}

}  // namespace pellumo::desktop
