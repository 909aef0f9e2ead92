// Avatar videos: uploading a clip for the signed-in user or a group, and turning a clip's file id
// into one local copy that every pane waiting for it shares. Downloaded copies of videos no user
// has any more are deleted; a file the user picked at upload is never touched.
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <utility>

#include "core/engine/upload_result.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/directory/my_profile.h"
#include "desktop/groups/panel/group_info_panel.h"
#include "desktop/groups/panel/group_member_rules.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/media_uploader.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

constexpr qint64 kAvatarVideoMaxBytes = 5 * 1024 * 1024;

QString recordedLocalFile(EngineHost* host, const QString& fileId) {
  if (!host || !host->store()) return {};
  return QString::fromStdString(host->store()->localFile(fileId.toStdString()));
}

void recordLocalFile(EngineHost* host, const QString& fileId, const QString& path) {
  if (host && host->store()) host->store()->setLocalFile(fileId.toStdString(), path.toStdString());
}

}  // namespace

QString AppController::avatarVideoMime(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("mp4") || suffix == QLatin1String("m4v")) return QStringLiteral("video/mp4");
  if (suffix == QLatin1String("mov")) return QStringLiteral("video/quicktime");
  if (suffix == QLatin1String("gif")) return QStringLiteral("image/gif");
  if (suffix == QLatin1String("webm")) return QStringLiteral("video/webm");
  return {};
}

QString AppController::avatarVideoFileName(const QString& fileId) {
  return QStringLiteral("avatar-video-") + fileId + QStringLiteral(".mp4");
}

MediaUploader* AppController::avatarVideoUploader(bool own) const {
  return own ? myAvatarVideoUpload_.uploader() : groupAvatarVideoUpload_.uploader();
}

int AppController::avatarVideoWaiters(const QString& fileId) const {
  const auto it = avatarVideoWaiters_.constFind(fileId);
  return it == avatarVideoWaiters_.constEnd() ? 0 : int(it->size());
}

void AppController::pickAndUploadAvatarVideo(QWidget* parent, AvatarUploadCallback done, AvatarVideoProgress progress) {
  if (!session_ || !engineHost()) return;
  const bool own = parent != nullptr && parent == mainWindow();
  QPointer<AppController> self(this);
  const QString path = pickImageFile(parent, i18n_.tr(QStringLiteral("me.avatar_video")),
                                     QStringLiteral("GIF / MP4 / MOV / WebM (*.gif *.mp4 *.m4v *.mov *.webm)"));
  if (!self || path.isEmpty() || !session_ || !engineHost()) return;
  const QString mime = avatarVideoMime(path);
  const QFileInfo info(path);
  if (mime.isEmpty() || !info.isFile()) {
    if (done) done(QString(), i18n_.tr(QStringLiteral("avatar_video.bad_format")));
    return;
  }
  if (info.size() > kAvatarVideoMaxBytes) {
    if (done) done(QString(), i18n_.tr(QStringLiteral("avatar_video.too_large")));
    return;
  }

  UploadJob job;
  job.convId = QStringLiteral("avatar");
  job.clientMsgId = QStringLiteral("avatar-video-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  job.path = path;
  job.name = info.fileName();
  job.mime = mime;
  job.purpose = QStringLiteral("avatar");
  // The callback is shared by both outcomes; only one of them runs.
  auto finished = std::make_shared<AvatarUploadCallback>(std::move(done));
  KeyedUpload::Handlers handlers;
  handlers.finished = [this, path, finished](const UploadResult& result) {
    const QString fileId = QString::fromStdString(result.fileId);
    // The picked file is the new video's local copy: it plays without a download.
    recordLocalFile(engineHost(), fileId, path);
    if (*finished) (*finished)(fileId, QString());
  };
  handlers.failed = [this, finished](int code) {
    const QString errorKey = avatarVideoErrorKey(code);
    const QString text = i18n_.tr(errorKey.isEmpty() ? QStringLiteral("moment.upload_failed") : errorKey);
    if (*finished) (*finished)(QString(), text);
  };
  handlers.progress = progress;
  if (progress) progress(0);
  // One upload per kind for the account: a new clip cancels the running one's key rather than
  // waiting for a thread.
  KeyedUpload& upload = own ? myAvatarVideoUpload_ : groupAvatarVideoUpload_;
  upload.start(QUrl(options_.apiUrl), session_->access_token.toStdString(), job, std::move(handlers));
}

void AppController::changeMyAvatarVideo() {
  if (!mainWindow() || !me_ || !me_->detail() || !myProfile()) return;
  QPointer<MeDetail> pane(me_->detail());
  if (!myProfile()->profile().isVip) {
    pane->showToast(i18n_.errorText(5012), true);
    return;
  }
  auto progress = [this, pane](int percent) {
    if (!pane) return;
    pane->showToast(i18n_.tr(QStringLiteral("avatar_video.uploading"), {{QStringLiteral("percent"), QString::number(percent)}}),
                    false);
  };
  auto done = [this, pane](const QString& fileId, const QString& error) {
    if (!pane || !myProfile()) return;
    if (fileId.isEmpty()) {
      pane->showToast(error, true);
      return;
    }
    pane->showToast(i18n_.tr(QStringLiteral("avatar_video.processing")), false);
    myProfile()->setAvatarVideoFileId(fileId, [this, pane](int code) {
      if (!pane) return;
      if (code == 0) {
        pane->showToast(i18n_.tr(QStringLiteral("me.saved")), true);
        return;
      }
      const QString key = avatarVideoErrorKey(code);
      pane->showToast(key.isEmpty() ? i18n_.errorText(code) : i18n_.tr(key), true);
    });
  };
  pickAndUploadAvatarVideo(mainWindow(), std::move(done), std::move(progress));
}

void AppController::removeMyAvatarVideo() {
  if (!mainWindow() || !me_ || !me_->detail() || !myProfile()) return;
  QPointer<MeDetail> pane(me_->detail());
  myProfile()->setAvatarVideoFileId(QString(), [this, pane](int code) {
    if (!pane) return;
    const QString text = code == 0    ? i18n_.tr(QStringLiteral("me.saved"))
                         : code == -1 ? i18n_.tr(QStringLiteral("common.network_error"))
                                      : i18n_.errorText(code);
    pane->showToast(text, true);
  });
}

void AppController::changeGroupAvatarVideo(GroupInfoPanel* panel) {
  if (!panel) return;
  QPointer<GroupInfoPanel> weak(panel);
  pickAndUploadAvatarVideo(
      panel,
      [weak](const QString& fileId, const QString& error) {
        if (weak) weak->setGroupAvatarVideo(fileId, error);
      },
      [weak](int percent) {
        if (weak) weak->showAvatarVideoProgress(percent);
      });
}

void AppController::fetchAvatarVideo(const QString& fileId, QObject* context,
                                     std::function<void(const QString& path)> callback) {
  if (fileId.isEmpty() || !engineHost() || !downloader() || !callback) return;
  const QString local = recordedLocalFile(engineHost(), fileId);
  if (!local.isEmpty() && QFileInfo(local).isFile()) {
    callback(local);
    return;
  }
  avatarVideoWaiters_[fileId].append(AvatarVideoWaiter{QPointer<QObject>(context), std::move(callback)});
  // Asking again is what retries a failed download; an id already downloading serves this waiter too.
  downloader()->clearFailure(fileId);
  static_cast<void>(downloader()->download(fileId, avatarVideoFileName(fileId)));
}

void AppController::onAvatarVideoDownloaded(const QString& fileId, const QString& path) {
  const QList<AvatarVideoWaiter> waiters = avatarVideoWaiters_.take(fileId);
  if (waiters.isEmpty()) return;
  recordLocalFile(engineHost(), fileId, path);
  QPointer<AppController> self(this);
  for (const AvatarVideoWaiter& waiter : waiters) {
    if (!self) return;
    if (waiter.context) waiter.callback(path);
  }
}

void AppController::trackAvatarVideo(const QString& userId, const QString& fileId) {
  if (userId.isEmpty()) return;
  const QString previous = avatarVideoOwners_.value(userId);
  if (fileId.isEmpty()) avatarVideoOwners_.remove(userId);
  else avatarVideoOwners_.insert(userId, fileId);
  if (!previous.isEmpty() && previous != fileId) releaseAvatarVideoFile(previous);
}

void AppController::releaseAvatarVideoFile(const QString& fileId) {
  if (fileId.isEmpty() || !engineHost() || !downloader()) return;
  if (avatarVideoWaiters_.contains(fileId)) return;
  for (auto it = avatarVideoOwners_.cbegin(); it != avatarVideoOwners_.cend(); ++it) {
    if (it.value() == fileId) return;
  }
  const QString local = recordedLocalFile(engineHost(), fileId);
  // Only a copy this client downloaded goes; the user's own picked file is theirs.
  if (local.isEmpty() || local != downloader()->targetPath(fileId, avatarVideoFileName(fileId))) return;
  if (QFile::remove(local)) recordLocalFile(engineHost(), fileId, QString());
}

void AppController::refreshMyAvatarVideo() {
  if (!mainWindow() || !me_ || !me_->detail() || !myProfile()) return;
  QPointer<MeDetail> pane(me_->detail());
  const QString fileId = myProfile()->profile().avatarVideoFileId;
  if (session_) trackAvatarVideo(session_->user_id, fileId);
  if (fileId.isEmpty()) {
    pane->setAvatarVideo(QString());
    return;
  }
  fetchAvatarVideo(fileId, pane, [this, pane, fileId](const QString& path) {
    // A file that arrives after the profile moved on is not shown.
    if (!pane || !myProfile() || myProfile()->profile().avatarVideoFileId != fileId) return;
    pane->setAvatarVideo(path);
  });
}

void AppController::setupAvatarVideo() {
  if (!downloader()) return;
  connect(downloader(), &MediaDownloader::finished, this, &AppController::onAvatarVideoDownloaded);
  // A failed download drops its waiters unheard; the next fetch of the id tries again.
  connect(downloader(), &MediaDownloader::failed, this,
          [this](const QString& fileId, int) { avatarVideoWaiters_.remove(fileId); });
  if (!mainWindow() || !me_ || !me_->detail() || !myProfile()) return;
  connect(me_->detail(), &MeDetail::avatarVideoRemoveRequested, this, &AppController::removeMyAvatarVideo);
  connect(myProfile(), &MyProfile::changed, this, &AppController::refreshMyAvatarVideo);
  refreshMyAvatarVideo();
}

void AppController::setupGroupAvatarVideo(GroupInfoPanel* panel) {
  if (!panel) return;
  QPointer<GroupInfoPanel> weak(panel);
  // The panel that asked is the one whose group changes, whatever conversation id it carries.
  connect(panel, &GroupInfoPanel::avatarVideoChangeRequested, this, [this, weak](const QString&) {
    if (weak) changeGroupAvatarVideo(weak);
  });
  connect(panel, &GroupInfoPanel::avatarVideoNeeded, this, [this, weak](const QString& fileId) {
    if (!weak) return;
    fetchAvatarVideo(fileId, weak, [weak, fileId](const QString& path) {
      if (weak) weak->setAvatarVideo(fileId, path);
    });
  });
}

void AppController::releaseAvatarVideos() {
  // Waiters are dropped unheard; recorded and downloaded copies stay with the account's data.
  avatarVideoWaiters_.clear();
  avatarVideoOwners_.clear();
  myAvatarVideoUpload_.reset();
  groupAvatarVideoUpload_.reset();
}

}  // namespace pellumo::desktop
