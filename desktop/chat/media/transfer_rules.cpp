/*
 * Stateless rules for transfers: which codes end a download, which stored uploads to submit again,
 * and what a download row says. uploadsToResubmit goes through the stored entries in order, skips
 * those still running and builds each remaining job with uploadJobFor.
 */
#include "desktop/chat/media/transfer_rules.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include "core/engine/engine_records.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

bool isTokenRejected(int code) { return code == kTokenRejectedCode; }

int heldUploadFailureCode(bool networkError) { return networkError ? -1 : kTokenRejectedCode; }

bool isFinalDownloadFailure(int code) { return code == 1004 || code == 6003; }

// 0 percent counts as running, since an upload may have started without progress yet.
bool shouldResubmitUpload(int uploadPercent) { return uploadPercent < 0; }

UploadJob uploadJobFor(const PendingUpload& pending) {
  UploadJob job;
  job.convId = QString::fromStdString(pending.convId);
  job.clientMsgId = QString::fromStdString(pending.clientMsgId);
  job.path = QString::fromStdString(pending.localPath);
  job.name = QString::fromStdString(pending.name);
  if (job.name.isEmpty()) job.name = QFileInfo(job.path).fileName();
  job.mime = QString::fromStdString(pending.mime);
  // The lookup uses the local path, not the display name, so the path must be set first. An
  // unrecognised file gets the database's default type, "application/octet-stream".
  if (job.mime.isEmpty()) job.mime = QMimeDatabase().mimeTypeForFile(job.path).name();
  job.purpose = QString::fromStdString(pending.purpose);
  if (job.purpose.isEmpty()) job.purpose = QStringLiteral("chat");
  return job;
}

QList<UploadJob> uploadsToResubmit(const std::vector<PendingUpload>& pending,
                                   const std::function<int(const QString& key)>& percentOf) {
  QList<UploadJob> jobs;
  for (const PendingUpload& entry : pending) {
    const QString key = QString::fromStdString(entry.clientMsgId);
    // With percents of -1, 0 and 40 for three entries, only the first is submitted.
    if (percentOf && !shouldResubmitUpload(percentOf(key))) continue;
    jobs.append(uploadJobFor(entry));
  }
  return jobs;
}

QString downloadStatusText(const I18n& i18n, int percent, bool failed, int failureCode) {
  // Progress is tested before `failed`, so a retry at 0 percent shows as downloading even if the
  // earlier failure is still flagged.
  if (percent >= 0) {
    return i18n.tr(QStringLiteral("file.downloading"), {{QStringLiteral("percent"), QString::number(percent)}});
  }
  if (!failed) return {};
  if (isFinalDownloadFailure(failureCode)) return i18n.errorText(failureCode);
  return i18n.tr(QStringLiteral("file.download_failed"));
}

}  // namespace pellumo::desktop
