/*
 * Runs the uploads of one post side by side and turns them into a single outcome. start gives each
 * file without a known id a fresh upload name and a lane; results come back under that name, and
 * running_ leads from it to the file's position. fileIds_ has one slot per path from construction
 * on, so ids land in the chosen order. ended_ is set by the first failure or by completion, and
 * later results are then ignored. start is to be called once, since it looks at fileIds_ and not
 * at what is already running.
 */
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
  // MatchDefault looks at the file's content as well as its name.
  job.mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchDefault).name();
  job.purpose = QStringLiteral("moment");
  return job;
}

MomentMediaUploads::MomentMediaUploads(UploaderFactory makeUploader, QStringList paths,
                                       const QHash<QString, QString>& known, QObject* parent)
    : QObject(parent), makeUploader_(std::move(makeUploader)), paths_(std::move(paths)) {
  // A path missing from `known` yields an empty string, which marks the slot as still to be
  // uploaded.
  for (const QString& path : std::as_const(paths_)) fileIds_.append(known.value(path));
}

// Deleting the uploaders stops their threads: uploads still running end without a word.
MomentMediaUploads::~MomentMediaUploads() = default;

// The signals are connected before the uploader is handed out. The returned pointer stays valid
// when the vector grows, because the vector holds owning pointers.
MediaUploader* MomentMediaUploads::lane(int index) {
  while (int(uploaders_.size()) <= index) {
    std::unique_ptr<MediaUploader> uploader = makeUploader_();
    connect(uploader.get(), &MediaUploader::finished, this,
            [this](const QString&, const QString& name, const pellumo::UploadResult& result) { onFinished(name, result); });
    connect(uploader.get(), &MediaUploader::failed, this,
            [this](const QString&, const QString& name, int code) { onFailed(name, code); });
    uploaders_.push_back(std::move(uploader));
  }
  return uploaders_.at(size_t(index)).get();
}

void MomentMediaUploads::start() {
  int started = 0;
  for (int i = 0; i < paths_.size(); ++i) {
    if (!fileIds_.at(i).isEmpty()) continue;
    const QString name = QStringLiteral("moment-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Counts just the files being sent: with four files and the second already known, positions 0,
    // 2 and 3 get lanes 0, 1 and 2. A tenth file to send would share lane 0.
    const int laneIndex = started++ % kLanes;
    // Recorded before upload is called, because onFinished drops a name it does not find here.
    running_.insert(name, Running{i, laneIndex});
    lane(laneIndex)->upload(momentUploadJob(name, paths_.at(i)));
  }
  // Never inside the caller's own step.
  if (running_.isEmpty()) QTimer::singleShot(0, this, &MomentMediaUploads::finishWhenComplete);
}

void MomentMediaUploads::setAccessToken(const std::string& token) {
  for (const std::unique_ptr<MediaUploader>& uploader : uploaders_) uploader->setAccessToken(token);
}

int MomentMediaUploads::doneCount() const {
  return int(std::count_if(fileIds_.cbegin(), fileIds_.cend(), [](const QString& id) { return !id.isEmpty(); }));
}

void MomentMediaUploads::onFinished(const QString& name, const pellumo::UploadResult& result) {
  const auto it = running_.constFind(name);
  if (ended_ || it == running_.constEnd()) return;
  // Copied first, as the erase invalidates the iterator.
  const int index = it->index;
  running_.erase(it);
  const QString fileId = QString::fromStdString(result.fileId);
  if (fileId.isEmpty()) {
    // The entry is already erased, so the real name would be turned away by onFailed; an empty
    // name passes its check and ends the whole post.
    onFailed(QString(), kNoFileId);
    return;
  }
  fileIds_[index] = fileId;
  emit fileUploaded(paths_.at(index), fileId);
  finishWhenComplete();
}

void MomentMediaUploads::onFailed(const QString& name, int code) {
  if (ended_ || (!name.isEmpty() && !running_.contains(name))) return;
  // Set before cancelling, so that a signal raised by cancel returns early and cannot change
  // running_ during the loop.
  ended_ = true;
  for (auto it = running_.cbegin(); it != running_.cend(); ++it) uploaders_.at(size_t(it->lane))->cancel(it.key());
  running_.clear();
  emit failed(code);
}

// An empty path list also counts as complete, with 0 of 0 done.
void MomentMediaUploads::finishWhenComplete() {
  if (ended_ || !running_.isEmpty() || doneCount() != count()) return;
  ended_ = true;
  emit finished(fileIds_);
}

}  // namespace pellumo::desktop
