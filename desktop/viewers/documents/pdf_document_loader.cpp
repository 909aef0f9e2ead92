#include "desktop/viewers/documents/pdf_document_loader.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>

#include <utility>

#include "desktop/viewers/documents/pdf_document.h"

namespace pellumo::desktop {

// Shared by the loader and its worker: the owner is cleared under the lock when the load is called
// off, so a worker that ends later posts nothing and closes its document itself.
struct PdfDocumentLoader::Job {
  QMutex mutex;
  PdfDocumentLoader* owner = nullptr;
};

// An open document on its way to the owner. Only the queued call holds it, so it goes on the owner's
// thread: taken there, or closed on a worker if the call is dropped or comes too late.
struct PdfDocumentLoader::Handover {
  ~Handover() { closeElsewhere(std::move(document)); }
  std::unique_ptr<PdfDocument> document;
};

PdfDocumentLoader::PdfDocumentLoader(QObject* parent) : QObject(parent) {}

PdfDocumentLoader::~PdfDocumentLoader() {
  cancel();
  closeElsewhere(std::move(loaded_));
}

void PdfDocumentLoader::load(const QString& path) {
  cancel();
  auto job = std::make_shared<Job>();
  job->owner = this;
  job_ = job;
  QThread* target = thread();
  QThreadPool::globalInstance()->start([job, path, target] {
    auto document = std::make_unique<PdfDocument>();
    const int code = document->open(path);
    const QMutexLocker lock(&job->mutex);
    // Called off, or not opened: the document closes here, on its own thread, once the lock is gone.
    if (job->owner == nullptr) return;
    auto handover = std::make_shared<Handover>();
    if (code == PdfDocument::Opened) {
      document->moveToThread(target);
      handover->document = std::move(document);
    }
    // Queued to the owner: dropped with it if it goes before the call is delivered.
    PdfDocumentLoader* owner = job->owner;
    QMetaObject::invokeMethod(
        owner, [owner, job, code, handover = std::move(handover)] { owner->onLoaded(job, code, *handover); },
        Qt::QueuedConnection);
  });
}

void PdfDocumentLoader::cancel() {
  const std::shared_ptr<Job> job = std::exchange(job_, nullptr);
  if (!job) return;
  const QMutexLocker lock(&job->mutex);
  job->owner = nullptr;
}

void PdfDocumentLoader::onLoaded(const std::shared_ptr<Job>& job, int code, Handover& handover) {
  // Posted just before the load was called off: the handover closes what it carries.
  if (job != job_) return;
  job_.reset();
  closeElsewhere(std::move(loaded_));
  loaded_ = std::move(handover.document);
  emit finished(code);
}

std::unique_ptr<PdfDocument> PdfDocumentLoader::takeDocument() { return std::move(loaded_); }

void PdfDocumentLoader::closeElsewhere(std::unique_ptr<PdfDocument> document) {
  QThreadPool* pool = QThreadPool::globalInstance();
  // Past the program's end there is no worker left: it closes here.
  if (!document || pool == nullptr) return;
  document->moveToThread(nullptr);
  pool->start([closing = std::shared_ptr<PdfDocument>(document.release())]() mutable { closing.reset(); });
}

}  // namespace pellumo::desktop
