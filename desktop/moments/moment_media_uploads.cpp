#include "desktop/moments/moment_media_uploads.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <utility>

#include "core/engine/upload_result.h"
#include "desktop/host/media_uploader.h"
#include "desktop/host/upload_job.h"

namespace pellumo::desktop {

namespace {

// An upload reported done without a file id: the reply could not be used.
constexpr int kNoFileId = 1003;

}  // namespace

UploadJob momentUploadJob(const QString& name, const QString& path) {
  UploadJob job;
  job.convId = QStringLiteral("moment");
  job.clientMsgId = name;
  job.path = path;
  job.name = QFileInfo(path).fileName();
  job.mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchDefault).name();
  job.purpose = QStringLiteral("moment");
  return job;
}

MomentMediaUploads::MomentMediaUploads(std::unique_ptr<MediaUploader> uploader, QStringList paths,
                                       const QHash<QString, QString>& known, QObject* parent)
    : QObject(parent), uploader_(std::move(uploader)), paths_(std::move(paths)) {
  for (const QString& path : std::as_const(paths_)) fileIds_.append(known.value(path));
  connect(uploader_.get(), &MediaUploader::finished, this,
          [this](const QString&, const QString& name, const pellumo::UploadResult& result) { onFinished(name, result); });
  connect(uploader_.get(), &MediaUploader::failed, this,
          [this](const QString&, const QString& name, int code) { onFailed(name, code); });
}

// Deleting the uploader stops its thread: uploads still running end without a word.
MomentMediaUploads::~MomentMediaUploads() = default;

void MomentMediaUploads::start() {
  for (int i = 0; i < paths_.size(); ++i) {
    if (!fileIds_.at(i).isEmpty()) continue;
    const QString name = QStringLiteral("moment-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    running_.insert(name, i);
    uploader_->upload(momentUploadJob(name, paths_.at(i)));
  }
  // Never inside the caller's own step.
  if (running_.isEmpty()) QTimer::singleShot(0, this, &MomentMediaUploads::finishWhenComplete);
}

void MomentMediaUploads::setAccessToken(const std::string& token) { uploader_->setAccessToken(token); }

int MomentMediaUploads::doneCount() const {
  return int(std::count_if(fileIds_.cbegin(), fileIds_.cend(), [](const QString& id) { return !id.isEmpty(); }));
}

void MomentMediaUploads::onFinished(const QString& name, const pellumo::UploadResult& result) {
  const auto it = running_.constFind(name);
  if (ended_ || it == running_.constEnd()) return;
  const int index = *it;
  running_.erase(it);
  const QString fileId = QString::fromStdString(result.fileId);
  if (fileId.isEmpty()) {
    onFailed(QString(), kNoFileId);
    return;
  }
  fileIds_[index] = fileId;
  emit fileUploaded(paths_.at(index), fileId);
  finishWhenComplete();
}

void MomentMediaUploads::onFailed(const QString& name, int code) {
  if (ended_ || (!name.isEmpty() && !running_.contains(name))) return;
  ended_ = true;
  for (auto it = running_.cbegin(); it != running_.cend(); ++it) uploader_->cancel(it.key());
  running_.clear();
  emit failed(code);
}

void MomentMediaUploads::finishWhenComplete() {
  if (ended_ || !running_.isEmpty() || doneCount() != count()) return;
  ended_ = true;
  emit finished(fileIds_);
}

}  // namespace pellumo::desktop
