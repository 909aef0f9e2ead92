/*
 * Finds a source for a requested document and steers one viewer window through showing it. open()
 * keeps the request in current_ and marks the window with a documentKey, then shows a PDF that is
 * on disk or cached, or starts a preview fetch that is answered in onPreviewReady() or
 * onPreviewFailed(). The viewer's buttons act on current_. A save that has to wait for a download
 * leaves its target in pendingSaves_ until onDownloaded() or onDownloadFailed() is called with
 * that file id.
 */
#include "desktop/viewers/documents/doc_opener.h"

#include <QFileInfo>

#include "desktop/capture/capture_save.h"
#include "desktop/chat/media/file_opener.h"
#include "desktop/host/doc_preview.h"
#include "desktop/host/file_copy.h"
#include "desktop/host/file_names.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/languages.h"
#include "desktop/viewers/documents/doc_viewer.h"
#include "desktop/viewers/documents/pdf_document.h"

namespace pellumo::desktop {

namespace {

bool isExistingFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

}  // namespace

DocOpener::DocOpener(DocPreview* preview, const I18n& i18n, QObject* parent)
    : DocumentOpenerService(parent), preview_(preview), i18n_(i18n), fileOpener_(new FileOpener(&i18n, this)) {
  if (preview_ == nullptr) return;
  connect(preview_, &DocPreview::ready, this, &DocOpener::onPreviewReady);
  connect(preview_, &DocPreview::failed, this, &DocOpener::onPreviewFailed);
}

// The viewer is created without a parent, so it has to be deleted here; the QPointer is already
// null when the user closed the window, which deletes itself on close.
DocOpener::~DocOpener() {
  if (viewer_) delete viewer_.data();
}

DocViewer* DocOpener::viewer() const { return viewer_.data(); }

// Returning false leaves the window and current_ untouched, so the checks come before either
// changes. Kind 1 is the one that may be shown straight from disk.
bool DocOpener::open(const DocRequest& request) {
  const int kind = isPreviewableDocument(request.fileName);
  if (kind == 0 || !pdfiumAvailable()) return false;
  const bool localPdf = kind == 1 && isExistingFile(request.localPath);
  if (!localPdf && request.fileId.isEmpty()) return false;

  current_ = request;
  DocViewer* window = ensureViewer();
  // Preview answers are matched against this key; the prefix sets a file without an id apart from
  // the ids.
  window->documentKey =
      request.fileId.isEmpty() ? QStringLiteral("local:") + request.localPath : request.fileId;
  window->setTitle(displayFileName(request.fileName));
  window->setForwardVisible(forwardHandler && !request.convId.isEmpty() && !request.key.isEmpty());

  // A local file of another kind is not used here, even when it exists: it needs the PDF preview
  // of its file id.
  QString path = localPdf ? request.localPath : QString();
  if (path.isEmpty() && preview_ != nullptr && !request.fileId.isEmpty()) path = preview_->cachedPath(request.fileId);
  if (!path.isEmpty()) {
    window->openFile(path);
    return true;
  }
  if (viewer_ && !request.fileId.isEmpty()) {
    viewer_->showPreparing();
    if (preview_ != nullptr) preview_->fetch(request.fileId);
  }
  return true;
}

// One window serves request after request. Once it has been closed the QPointer is null, and a new
// window is built and connected again.
DocViewer* DocOpener::ensureViewer() {
  if (!viewer_) {
    auto* window = new DocViewer(i18n_, nullptr);
    viewer_ = window;
    if (isRtlLanguage(i18n_)) window->setLayoutDirection(Qt::RightToLeft);
    connect(window, &DocViewer::openExternallyRequested, this, &DocOpener::openExternally);
    connect(window, &DocViewer::retryRequested, this, &DocOpener::retry);
    connect(window, &DocViewer::saveAsRequested, this, &DocOpener::saveAs);
    connect(window, &DocViewer::forwardRequested, this, &DocOpener::forward);
  }
  viewer_->show();
  viewer_->raise();
  viewer_->activateWindow();
  return viewer_;
}

// Drops a late answer: if B was opened while A was still being fetched, the key is B's and A's
// path is ignored.
void DocOpener::onPreviewReady(const QString& fileId, const QString& path) {
  if (viewer_ && viewer_->documentKey == fileId) viewer_->openFile(path);
}

void DocOpener::onPreviewFailed(const QString& fileId, int code) {
  if (viewer_ && viewer_->documentKey == fileId) viewer_->showError(code);
}

void DocOpener::retry() {
  if (!viewer_ || current_.fileId.isEmpty()) return;
  viewer_->showPreparing();
  if (preview_ != nullptr) preview_->fetch(current_.fileId);
}

void DocOpener::openExternally() {
  if (openExternallyHandler) {
    openExternallyHandler(current_);
    return;
  }
  if (!isExistingFile(current_.localPath)) return;
  // The lambda holds a guarded pointer instead of `this`, so an outcome reported after this object
  // is gone is ignored.
  const QPointer<DocOpener> self(this);
  const auto tell = [self](FileOpener::Outcome outcome) {
    if (!self) return;
    const QString text = self->fileOpener_->outcomeText(outcome);
    if (self->viewer_ && !text.isEmpty()) self->viewer_->showToast(text);
  };
  tell(fileOpener_->open(viewer_.data(), current_.localPath, [tell] { tell(FileOpener::Outcome::Failed); }));
}

void DocOpener::forward() {
  if (!forwardHandler) return;
  const QString text = forwardHandler(current_, viewer_.data());
  if (viewer_ && !text.isEmpty()) viewer_->showToast(text);
}

void DocOpener::saveAs() {
  // The request is copied and `self` checked again after the dialog: should another document be
  // opened meanwhile, the one asked for is still saved, and should this object be destroyed, no
  // member is touched.
  const DocRequest request = current_;
  const QPointer<DocOpener> self(this);
  const QString target = chooseSavePath(viewer_.data(), i18n_.tr(QStringLiteral("files.save_as")), request.fileName);
  if (!self || target.isEmpty()) return;
  if (isExistingFile(request.localPath)) {
    saveCopy(request.localPath, target);
    return;
  }
  if (!request.fileId.isEmpty() && downloadStarter && downloadStarter(request)) {
    // Keyed by file id: saving the same file again before the download ends replaces the earlier
    // target.
    pendingSaves_.insert(request.fileId, target);
    toast("files.downloading");
    return;
  }
  toast("files.save_failed");
}

void DocOpener::saveCopy(const QString& source, const QString& target) {
  // Choosing the file itself as the target needs no copy and counts as saved.
  if (QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath()) {
    toast("files.saved");
    return;
  }
  // A received document may be large: copied on a worker, told when it ends.
  copyFileReplacingLater(this, source, target, [this](bool copied) { toast(copied ? "files.saved" : "files.save_failed"); });
}

void DocOpener::onDownloaded(const QString& fileId, const QString& path) {
  if (fileId.isEmpty()) return;
  // A later open() of this document's viewer buttons finds the file on disk; a download of some
  // other document leaves current_ alone.
  if (fileId == current_.fileId) current_.localPath = path;
  const QString target = pendingSaves_.take(fileId);
  if (!target.isEmpty()) saveCopy(path, target);
}

void DocOpener::onDownloadFailed(const QString& fileId, int) {
  // Silent for downloads that no save was waiting for.
  if (pendingSaves_.remove(fileId) > 0) toast("files.save_failed");
}

void DocOpener::toast(const char* key) {
  if (viewer_) viewer_->showToast(i18n_.tr(QLatin1String(key)));
}

}  // namespace pellumo::desktop
