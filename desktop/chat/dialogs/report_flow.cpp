/*
 * Drives one report at a time through upload and submission. The dialog's submitRequested creates
 * a shared ReportUpload, which the callbacks pass along; uploadReportImages() sends one file per
 * call and comes back through a timer until there are as many file ids as paths, then submit()
 * posts the report. dialog_ is a guarded pointer, so closing the dialog stops the chain at its
 * next step.
 */
#include "desktop/chat/dialogs/report_flow.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include "desktop/chat/dialogs/report_dialog.h"
#include "desktop/chat/dialogs/report_requests.h"
#include "desktop/host/media_uploader.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

ReportFlow::ReportFlow(ApiClient& api, const I18n& i18n, QUrl apiBase, QObject* parent)
    : QObject(parent), api_(api), i18n_(i18n), apiBase_(std::move(apiBase)) {}

ReportFlow::~ReportFlow() = default;

// Asks the provider each time, so a session that ends between two images is noticed before the
// next upload.
bool ReportFlow::signedIn() const { return accessToken_ && !accessToken_().isEmpty(); }

void ReportFlow::startReport(const ReportTarget& target, QWidget* from) {
  if (!signedIn() || target.type.isEmpty() || target.id.isEmpty()) return;
  if (dialog_) dialog_->close();
  uploader_.reset();  // an upload of the earlier report is abandoned
  // Opens with the built-in rules, so the user can start before the server answers; if fetching
  // the rules fails, these stay in force.
  auto* dialog = new ReportDialog(i18n_, ReportRules(), from ? from->window() : nullptr);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog_ = dialog;
  fetchReportRules(api_, dialog, [dialog = QPointer<ReportDialog>(dialog)](int code, const ReportRules& rules) {
    if (code == 0 && dialog) dialog->setRules(rules);
  });
  // The target is captured by value, because the reference is gone by the time the user submits.
  // Every submit starts a new ReportUpload without file ids, so a retry after a failure uploads
  // the images again from the first.
  connect(dialog, &ReportDialog::submitRequested, this,
          [this, target](const QString& reason, const QString& description, const QStringList& paths) {
            auto upload = std::make_shared<ReportUpload>();
            upload->target = target;
            upload->reason = reason;
            upload->description = description;
            upload->paths = paths;
            uploadReportImages(upload);
          });
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

void ReportFlow::uploadReportImages(const std::shared_ptr<ReportUpload>& upload) {
  if (!dialog_ || !signedIn()) return;
  // The number of ids is the progress marker. With 3 paths and 1 id, paths.at(1) is next and the
  // dialog shows 2 of 3. A report without images goes straight to submit().
  if (upload->fileIds.size() >= upload->paths.size()) {
    submit(upload);
    return;
  }
  const qsizetype n = upload->fileIds.size();
  dialog_->showBusy(i18n_.tr(QStringLiteral("moment.uploading"), {{QStringLiteral("index"), QString::number(n + 1)},
                                                                   {QStringLiteral("count"), QString::number(upload->paths.size())}}));
  // Replaces, and so destroys, the uploader of the previous image.
  uploader_ = std::make_unique<MediaUploader>(apiBase_, accessToken_().toStdString());
  // A fresh key per image lets the handlers below ignore signals that belong to another job.
  const QString key = QStringLiteral("report-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString path = upload->paths.at(n);
  connect(uploader_.get(), &MediaUploader::finished, this,
          [this, upload, key, path](const QString&, const QString& clientMsgId, const pellumo::UploadResult& result) {
            if (clientMsgId != key) return;
            const QString fileId = QString::fromStdString(result.fileId);
            upload->fileIds.append(fileId);
            if (recordLocalFile_) recordLocalFile_(fileId, path);
            // The next step deletes this uploader: never from inside its own signal.
            QTimer::singleShot(0, this, [this, upload] { uploadReportImages(upload); });
          });
  connect(uploader_.get(), &MediaUploader::failed, this, [this, key](const QString&, const QString& clientMsgId, int code) {
    if (clientMsgId != key || !dialog_) return;
    // Unlocks the dialog and ends this attempt, since no further step is scheduled.
    dialog_->showError(i18n_.tr(code == -1 ? QStringLiteral("common.network_error") : QStringLiteral("moment.upload_failed")));
  });
  UploadJob job;
  job.convId = QStringLiteral("report");
  job.clientMsgId = key;
  job.path = path;
  job.name = QFileInfo(path).fileName();
  job.mime = QMimeDatabase().mimeTypeForFile(path).name();
  job.purpose = QStringLiteral("chat");
  uploader_->upload(job);
}

// Needs a live dialog_; uploadReportImages() checks that just before calling.
void ReportFlow::submit(const std::shared_ptr<ReportUpload>& upload) {
  dialog_->showBusy(i18n_.tr(QStringLiteral("common.loading")));
  submitReport(api_, upload->target, upload->reason, upload->description, upload->fileIds, dialog_,
               [self = QPointer<ReportFlow>(this)](int code, bool duplicate) {
                 // Either the flow or the dialog may be gone when the answer arrives. The lambda
                 // does not capture `this`, so the locals below take the names of the members.
                 if (!self || !self->dialog_) return;
                 ReportFlow* const flow = self;
                 ReportDialog* const dialog_ = flow->dialog_;
                 const I18n& i18n_ = flow->i18n_;
                 // Results with their own wording come first: success, duplicate and too many
                 // reports. An empty key leaves the network error and then the general text for
                 // the code.
                 const QString key = reportResultKey(code, duplicate);
                 if (code == 0) {
                   dialog_->showDone(i18n_.tr(key));
                 } else if (!key.isEmpty()) {
                   dialog_->showError(i18n_.tr(key));
                 } else if (code == -1) {
                   dialog_->showError(i18n_.tr(QStringLiteral("common.network_error")));
                 } else {
                   dialog_->showError(i18n_.errorText(code));
                 }
               });
}

}  // namespace pellumo::desktop
