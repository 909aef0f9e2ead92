// Decides whether a file attachment shows inside the program and shows it in the one document
// viewer: a PDF on disk at once, any other PDF or office document from the server's PDF preview.
// Also serves the viewer's buttons (retry, save as, open with another app, forward).
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>

#include "desktop/chat/binder/media_viewers.h"

namespace pellumo::desktop {

class DocPreview;
class DocViewer;
class FileOpener;
class I18n;

class DocOpener : public DocumentOpenerService {
  Q_OBJECT

 public:
  DocOpener(DocPreview* preview, const I18n& i18n, QObject* parent = nullptr);
  // Closes the viewer while it is open.
  ~DocOpener() override;

  bool open(const DocRequest& request) override;
  void onDownloaded(const QString& fileId, const QString& path);
  void onDownloadFailed(const QString& fileId, int code);
  void saveCopy(const QString& source, const QString& target);
  DocViewer* ensureViewer();

  // Downloads when needed and opens with the desktop's application; set by the controller.
  std::function<void(const DocRequest& request)> openExternallyHandler;
  // Asks for the request's file to be downloaded; true when it could ask (also when it already runs).
  std::function<bool(const DocRequest& request)> downloadStarter;

  // The opener used while no handler is set: it refuses files the desktop would run.
  [[nodiscard]] FileOpener* fileOpener() const { return fileOpener_; }
  [[nodiscard]] DocViewer* viewer() const;
  [[nodiscard]] const DocRequest& currentRequest() const { return current_; }
  [[nodiscard]] const QHash<QString, QString>& pendingSaves() const { return pendingSaves_; }

 private:
  void onPreviewReady(const QString& fileId, const QString& path);
  void onPreviewFailed(const QString& fileId, int code);
  void retry();
  void openExternally();
  void forward();
  void saveAs();
  void toast(const char* key);

  DocPreview* preview_;
  const I18n& i18n_;
  FileOpener* fileOpener_;
  QHash<QString, QString> pendingSaves_;
  QPointer<DocViewer> viewer_;
  DocRequest current_;
};

}  // namespace pellumo::desktop
