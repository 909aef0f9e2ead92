// The document opener of the signed-in account: PDFs and office documents open in the document
// viewer; its buttons reach the downloader and the desktop through the controller.
#include <QFileInfo>
#include <QPointer>

#include "desktop/app/controller/app_controller.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/media/file_opener.h"
#include "desktop/chat/media/pending_save.h"
#include "desktop/host/doc_preview.h"
#include "desktop/host/media_downloader.h"
#include "desktop/ui/i18n.h"
#include "desktop/viewers/documents/doc_opener.h"
#include "desktop/viewers/documents/doc_viewer.h"

namespace pellumo::desktop {

void AppController::setupDocOpener() {
  if (!docPreview_) return;
  docOpener_ = std::make_unique<DocOpener>(docPreview_.get(), i18n_);
  DocOpener* opener = docOpener_.get();
  opener->openExternallyHandler = [this](const DocRequest& request) { openDocumentExternally(request); };
  opener->downloadStarter = [this](const DocRequest& request) {
    return startUserDownload(downloader_.get(), request.fileId, request.fileName);
  };
  if (MediaDownloader* downloader = downloader_.get()) {
    // After the binder's own handler, which records the download as the file's local copy.
    connect(downloader, &MediaDownloader::finished, opener, &DocOpener::onDownloaded);
    connect(downloader, &MediaDownloader::failed, opener, &DocOpener::onDownloadFailed);
  }
  if (binder_) binder_->setDocOpener(opener);
}

void AppController::openDocumentExternally(const DocRequest& request) {
  DocOpener* opener = docOpener_.get();
  if (opener == nullptr) return;
  DocViewer* viewer = opener->viewer();
  const bool local = !request.localPath.isEmpty() && QFileInfo(request.localPath).isFile();
  if (local) {
    // Through the binder's opener: the desktop never gets a file it would run.
    QPointer<FileOpener> files(binder_ && binder_->fileOpener() ? binder_->fileOpener() : opener->fileOpener());
    // A refused file asks a question first: the account may be gone when it returns.
    const FileOpener::Outcome outcome = files->open(viewer, request.localPath);
    if (!files || !docOpener_) return;
    const QString text = files->outcomeText(outcome);
    if (docOpener_->viewer() && !text.isEmpty()) docOpener_->viewer()->showToast(text);
    return;
  }
  if (request.fileId.isEmpty()) return;
  const bool started = startUserDownload(downloader_.get(), request.fileId, request.fileName);
  if (viewer)
    viewer->showToast(i18n_.tr(started ? QStringLiteral("files.downloading") : QStringLiteral("file.download_failed")));
}

}  // namespace pellumo::desktop
