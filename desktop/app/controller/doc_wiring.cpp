// The document opener of the signed-in account: PDFs and office documents open in the document
// viewer; its buttons reach the downloader and the desktop through the controller.

#include "desktop/app/controller/app_controller.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/media/pending_save.h"
#include "desktop/host/doc_preview.h"
#include "desktop/host/media_downloader.h"
#include "desktop/viewers/documents/doc_opener.h"

namespace pellumo::desktop {

void AppController::setupDocOpener() {
  if (!docPreview()) return;
  docOpener_ = std::make_unique<DocOpener>(docPreview(), i18n_);
  DocOpener* opener = docOpener_.get();
  // A local copy opens at once; otherwise it downloads and opens when it arrives, through the binder's opener.
  opener->openExternallyHandler = [this](const DocRequest& request) {
    downloadAndOpenFile(request.fileId, request.fileName, request.localPath);
  };
  opener->downloadStarter = [this](const DocRequest& request) {
    return startUserDownload(downloader(), request.fileId, request.fileName);
  };
  if (MediaDownloader* files = downloader()) {
    // After the binder's own handler, which records the download as the file's local copy.
    connect(files, &MediaDownloader::finished, opener, &DocOpener::onDownloaded);
    connect(files, &MediaDownloader::failed, opener, &DocOpener::onDownloadFailed);
  }
  if (chatBinder()) chatBinder()->setDocOpener(opener);
}

}  // namespace pellumo::desktop
