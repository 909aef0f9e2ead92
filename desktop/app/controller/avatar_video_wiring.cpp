// Animated profile photos: the preset picker over the main window, reached from the Me pane (a
// chosen preset is saved on the profile; the picker stays open with the reason when that fails, and
// its upload button hands over to the user's own upload); uploading a clip for the signed-in user
// or a group; and turning a clip's file id into one local copy that every pane waiting for it
// shares. Downloaded copies of videos no user has any more are deleted; a file the user picked at
// upload is never touched.
#include "desktop/app/controller/avatar_video_wiring.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <utility>

#include "core/engine/upload_result.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller_options.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/controller/pick_image_file.h"
#include "desktop/auth/flows/token_keeper.h"
#include "desktop/auth/session.h"
#include "desktop/directory/my_profile.h"
#include "desktop/groups/panel/group_info_panel.h"
#include "desktop/groups/panel/group_member_rules.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/media_uploader.h"
#include "desktop/main/window/main_window.h"
#include "desktop/remote/avatar_preset_dialog.h"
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

AvatarVideoWiring::AvatarVideoWiring(Account& account, const ControllerSeams& seams, MeWiring* me)
    : account_(account), seams_(seams), me_(me) {
  if (me_) {
    me_->whenBuilt(this, [this] {
      if (MeDetail* detail = me_ ? me_->builtDetail() : nullptr)
        connect(detail, &MeDetail::avatarVideoChangeRequested, this, &AvatarVideoWiring::openAvatarPresets,
                Qt::UniqueConnection);
    });
  }
  if (TokenKeeper* keeper = account_.tokenKeeper()) {
    connect(keeper, &TokenKeeper::refreshed, this, [this](const QString& token) {
      myAvatarVideoUpload_.setAccessToken(token.toStdString());
      groupAvatarVideoUpload_.setAccessToken(token.toStdString());
    });
  }
  MediaDownloader* downloader = account_.downloader();
  if (!downloader) return;
  connect(downloader, &MediaDownloader::finished, this, &AvatarVideoWiring::onAvatarVideoDownloaded);
  // A failed download drops its waiters unheard; the next fetch of the id tries again.
  connect(downloader, &MediaDownloader::failed, this,
          [this](const QString& fileId, int) { avatarVideoWaiters_.remove(fileId); });
  if (!me_ || !account_.mainWindow() || !account_.myProfile()) return;
  connect(account_.myProfile(), &MyProfile::changed, this, &AvatarVideoWiring::refreshMyAvatarVideo);
  // The pane's own video is fetched when the pane is made, and again as the profile changes.
  me_->whenBuilt(this, [this] {
    MeDetail* detail = me_ ? me_->builtDetail() : nullptr;
    if (!detail) return;
    connect(detail, &MeDetail::avatarVideoRemoveRequested, this, &AvatarVideoWiring::removeMyAvatarVideo);
    refreshMyAvatarVideo();
  });
}

AvatarVideoWiring::~AvatarVideoWiring() {
  // Waiters are dropped unheard; recorded and downloaded copies stay with the account's data.
  avatarVideoWaiters_.clear();
  avatarVideoOwners_.clear();
  myAvatarVideoUpload_.reset();
  groupAvatarVideoUpload_.reset();
}

MeDetail* AvatarVideoWiring::meDetail() const { return me_ ? me_->detail() : nullptr; }

AvatarPresetDialog* AvatarVideoWiring::avatarPresetDialog() const { return presetDialog_.data(); }

void AvatarVideoWiring::openAvatarPresets() {
  if (!account_.mainWindow() || !meDetail() || !account_.myProfile()) return;
  if (presetDialog_) {
    presetDialog_->raise();
    presetDialog_->activateWindow();
    return;
  }
  auto* dialog = new AvatarPresetDialog(account_.api(), QUrl(account_.options().apiUrl), account_.i18n(),
                                        account_.myProfile()->profile().avatarPreset, account_.mainWindow());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  presetDialog_ = dialog;
  connect(dialog, &AvatarPresetDialog::presetChosen, this, &AvatarVideoWiring::saveAvatarPreset);
  QPointer<AvatarPresetDialog> weak(dialog);
  connect(dialog, &AvatarPresetDialog::uploadRequested, this, [this, weak] {
    if (weak) weak->close();
    changeMyAvatarVideo();
  });
  dialog->open();
}

void AvatarVideoWiring::saveAvatarPreset(const QString& presetId) {
  if (!account_.myProfile()) return;
  QPointer<AvatarPresetDialog> dialog(presetDialog_);
  QPointer<MeDetail> pane(meDetail());
  account_.myProfile()->setAvatarPreset(presetId, [this, dialog, pane](int code) {
    if (code == 0) {
      if (pane) pane->showToast(account_.i18n().tr(QStringLiteral("me.saved")), true);
      if (dialog) dialog->accept();
      return;
    }
    // The picker stays open so that the user can try again or pick another.
    if (!dialog) return;
    const I18n& i18n = account_.i18n();
    dialog->setStatus(code == -1 ? i18n.tr(QStringLiteral("common.network_error")) : i18n.errorText(code));
  });
}

QString AvatarVideoWiring::avatarVideoMime(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("mp4") || suffix == QLatin1String("m4v")) return QStringLiteral("video/mp4");
  if (suffix == QLatin1String("mov")) return QStringLiteral("video/quicktime");
  if (suffix == QLatin1String("gif")) return QStringLiteral("image/gif");
  if (suffix == QLatin1String("webm")) return QStringLiteral("video/webm");
  return {};
}

QString AvatarVideoWiring::avatarVideoFileName(const QString& fileId) {
  return QStringLiteral("avatar-video-") + fileId + QStringLiteral(".mp4");
}

MediaUploader* AvatarVideoWiring::avatarVideoUploader(bool own) const {
  return own ? myAvatarVideoUpload_.uploader() : groupAvatarVideoUpload_.uploader();
}

int AvatarVideoWiring::avatarVideoWaiters(const QString& fileId) const {
  const auto it = avatarVideoWaiters_.constFind(fileId);
  return it == avatarVideoWaiters_.constEnd() ? 0 : int(it->size());
}

void AvatarVideoWiring::pickAndUploadAvatarVideo(QWidget* parent, UploadCallback done, Progress progress) {
  if (!account_.engineHost()) return;
  const bool own = parent != nullptr && parent == account_.mainWindow();
  QPointer<AvatarVideoWiring> self(this);
  const QString path = pickImageFile(seams_, parent, account_.i18n().tr(QStringLiteral("me.avatar_video")),
                                     QStringLiteral("GIF / MP4 / MOV / WebM (*.gif *.mp4 *.m4v *.mov *.webm)"));
  if (!self || path.isEmpty() || !account_.engineHost()) return;
  const QString mime = avatarVideoMime(path);
  const QFileInfo info(path);
  if (mime.isEmpty() || !info.isFile()) {
    if (done) done(QString(), account_.i18n().tr(QStringLiteral("avatar_video.bad_format")));
    return;
  }
  if (info.size() > kAvatarVideoMaxBytes) {
    if (done) done(QString(), account_.i18n().tr(QStringLiteral("avatar_video.too_large")));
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
  auto finished = std::make_shared<UploadCallback>(std::move(done));
  KeyedUpload::Handlers handlers;
  handlers.finished = [this, path, finished](const UploadResult& result) {
    const QString fileId = QString::fromStdString(result.fileId);
    // The picked file is the new video's local copy: it plays without a download.
    recordLocalFile(account_.engineHost(), fileId, path);
    if (*finished) (*finished)(fileId, QString());
  };
  handlers.failed = [this, finished](int code) {
    const QString errorKey = avatarVideoErrorKey(code);
    const QString text =
        account_.i18n().tr(errorKey.isEmpty() ? QStringLiteral("moment.upload_failed") : errorKey);
    if (*finished) (*finished)(QString(), text);
  };
  handlers.progress = progress;
  if (progress) progress(0);
  // One upload per kind for the account: a new clip cancels the running one's key rather than
  // waiting for a thread.
  KeyedUpload& upload = own ? myAvatarVideoUpload_ : groupAvatarVideoUpload_;
  upload.start(QUrl(account_.options().apiUrl), account_.session().access_token.toStdString(), job,
               std::move(handlers));
}

void AvatarVideoWiring::changeMyAvatarVideo() {
  if (!account_.mainWindow() || !meDetail() || !account_.myProfile()) return;
  QPointer<MeDetail> pane(meDetail());
  if (!account_.myProfile()->profile().isVip) {
    pane->showToast(account_.i18n().errorText(5012), true);
    return;
  }
  auto progress = [this, pane](int percent) {
    if (!pane) return;
    pane->showToast(account_.i18n().tr(QStringLiteral("avatar_video.uploading"),
                                       {{QStringLiteral("percent"), QString::number(percent)}}),
                    false);
  };
  auto done = [this, pane](const QString& fileId, const QString& error) {
    if (!pane || !account_.myProfile()) return;
    if (fileId.isEmpty()) {
      pane->showToast(error, true);
      return;
    }
    pane->showToast(account_.i18n().tr(QStringLiteral("avatar_video.processing")), false);
    account_.myProfile()->setAvatarVideoFileId(fileId, [this, pane](int code) {
      if (!pane) return;
      if (code == 0) {
        pane->showToast(account_.i18n().tr(QStringLiteral("me.saved")), true);
        return;
      }
      const QString key = avatarVideoErrorKey(code);
      pane->showToast(key.isEmpty() ? account_.i18n().errorText(code) : account_.i18n().tr(key), true);
    });
  };
  pickAndUploadAvatarVideo(account_.mainWindow(), std::move(done), std::move(progress));
}

void AvatarVideoWiring::removeMyAvatarVideo() {
  if (!account_.mainWindow() || !meDetail() || !account_.myProfile()) return;
  QPointer<MeDetail> pane(meDetail());
  account_.myProfile()->setAvatarVideoFileId(QString(), [this, pane](int code) {
    if (!pane) return;
    const I18n& i18n = account_.i18n();
    const QString text = code == 0    ? i18n.tr(QStringLiteral("me.saved"))
                         : code == -1 ? i18n.tr(QStringLiteral("common.network_error"))
                                      : i18n.errorText(code);
    pane->showToast(text, true);
  });
}

void AvatarVideoWiring::changeGroupAvatarVideo(GroupInfoPanel* panel) {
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

void AvatarVideoWiring::fetchAvatarVideo(const QString& fileId, QObject* context,
                                         std::function<void(const QString& path)> callback) {
  MediaDownloader* downloader = account_.downloader();
  if (fileId.isEmpty() || !account_.engineHost() || !downloader || !callback) return;
  const QString local = recordedLocalFile(account_.engineHost(), fileId);
  if (!local.isEmpty() && QFileInfo(local).isFile()) {
    callback(local);
    return;
  }
  avatarVideoWaiters_[fileId].append(Waiter{QPointer<QObject>(context), std::move(callback)});
  // Asking again is what retries a failed download; an id already downloading serves this waiter too.
  downloader->clearFailure(fileId);
  static_cast<void>(downloader->download(fileId, avatarVideoFileName(fileId)));
}

void AvatarVideoWiring::onAvatarVideoDownloaded(const QString& fileId, const QString& path) {
  const QList<Waiter> waiters = avatarVideoWaiters_.take(fileId);
  if (waiters.isEmpty()) return;
  recordLocalFile(account_.engineHost(), fileId, path);
  QPointer<AvatarVideoWiring> self(this);
  for (const Waiter& waiter : waiters) {
    if (!self) return;
    if (waiter.context) waiter.callback(path);
  }
}

void AvatarVideoWiring::trackAvatarVideo(const QString& userId, const QString& fileId) {
  if (userId.isEmpty()) return;
  const QString previous = avatarVideoOwners_.value(userId);
  if (fileId.isEmpty()) avatarVideoOwners_.remove(userId);
  else avatarVideoOwners_.insert(userId, fileId);
  if (!previous.isEmpty() && previous != fileId) releaseAvatarVideoFile(previous);
}

void AvatarVideoWiring::releaseAvatarVideoFile(const QString& fileId) {
  if (fileId.isEmpty() || !account_.engineHost() || !account_.downloader()) return;
  if (avatarVideoWaiters_.contains(fileId)) return;
  for (auto it = avatarVideoOwners_.cbegin(); it != avatarVideoOwners_.cend(); ++it) {
    if (it.value() == fileId) return;
  }
  const QString local = recordedLocalFile(account_.engineHost(), fileId);
  // Only a copy this client downloaded goes; the user's own picked file is theirs.
  const QString downloaded = account_.downloader()->targetPath(fileId, avatarVideoFileName(fileId));
  if (local.isEmpty() || local != downloaded) return;
  if (QFile::remove(local)) recordLocalFile(account_.engineHost(), fileId, QString());
}

void AvatarVideoWiring::refreshMyAvatarVideo() {
  if (!account_.mainWindow() || !me_ || !account_.myProfile()) return;
  const QString fileId = account_.myProfile()->profile().avatarVideoFileId;
  trackAvatarVideo(account_.selfId(), fileId);
  // A pane not made yet fetches it when it is.
  QPointer<MeDetail> pane(me_->builtDetail());
  if (!pane) return;
  if (fileId.isEmpty()) {
    pane->setAvatarVideo(QString());
    return;
  }
  fetchAvatarVideo(fileId, pane, [this, pane, fileId](const QString& path) {
    // A file that arrives after the profile moved on is not shown.
    const MyProfile* profile = account_.myProfile();
    if (!pane || !profile || profile->profile().avatarVideoFileId != fileId) return;
    pane->setAvatarVideo(path);
  });
}

void AvatarVideoWiring::setupGroupAvatarVideo(GroupInfoPanel* panel) {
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

}  // namespace pellumo::desktop
