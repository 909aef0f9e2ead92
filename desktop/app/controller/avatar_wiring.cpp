// New avatar pictures for the user, a group or a channel: one picker and one pipeline that
// decodes, crops to a centred square of at most 640 pixels, flattens onto white, writes a JPEG in
// the account's files folder and uploads it; the server's file id goes to whoever saves it.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QtMath>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/upload_result.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/channels/channel_info_panel.h"
#include "desktop/contacts/friend_requests.h"
#include "desktop/directory/avatar_images.h"
#include "desktop/directory/my_profile.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/derived_files.h"
#include "desktop/host/media_downloader.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/groups/panel/group_info_panel.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_uploader.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

constexpr int kAvatarSide = 640;
constexpr int kAvatarQuality = 90;
constexpr int kAvatarRefreshMs = 200;

QString uuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

QImage AppController::avatarSquare(const QString& path) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  // Decoded only as large as the crop needs: the short side no smaller than the final side.
  const QSize stored = reader.size();
  const int shortSide = std::min(stored.width(), stored.height());
  if (stored.isValid() && shortSide > kAvatarSide) {
    const qreal scale = qreal(kAvatarSide) / shortSide;
    reader.setScaledSize(QSize(qCeil(stored.width() * scale), qCeil(stored.height() * scale)));
  }
  const QImage image = reader.read();
  if (image.isNull()) return {};
  const int side = std::min(image.width(), image.height());
  QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
  if (side > kAvatarSide) {
    square = square.scaled(kAvatarSide, kAvatarSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  QImage flat(square.size(), QImage::Format_RGB32);
  flat.fill(Qt::white);
  QPainter painter(&flat);
  painter.drawImage(0, 0, square);
  painter.end();
  return flat;
}

QString AppController::avatarImageFilter() const {
  QString patterns = QStringLiteral("*.png *.jpg *.jpeg *.webp *.gif *.bmp");
  // Offered only where this machine can decode it.
  if (QImageReader::supportedImageFormats().contains("heic")) patterns += QStringLiteral(" *.heic");
  return i18n_.tr(QStringLiteral("moment.media_filter")) + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

void AppController::pickAvatarImage(QWidget* parent, AvatarUploadCallback callback) {
  if (!session_ || !engineHost()) return;
  QPointer<AppController> self(this);
  const QString path = pickImageFile(parent, i18n_.tr(QStringLiteral("me.avatar")), avatarImageFilter());
  if (!self || path.isEmpty()) return;
  uploadAvatarImage(path, std::move(callback));
}

void AppController::uploadAvatarImage(const QString& path, AvatarUploadCallback callback) {
  if (!session_ || !engineHost()) return;
  const QString folder = engineHost()->filesDir();
  const QImage square = avatarSquare(path);
  QString jpeg;
  if (!square.isNull() && QDir().mkpath(folder)) {
    jpeg = folder + QStringLiteral("/avatar-") + uuidText() + QStringLiteral(".jpg");
    if (!square.save(jpeg, "JPEG", kAvatarQuality)) jpeg.clear();
  }
  if (jpeg.isEmpty()) {
    // A pick that cannot be used leaves an upload already running alone.
    if (callback) callback(QString(), i18n_.tr(QStringLiteral("group.invalid_avatar")));
    return;
  }
  UploadJob job;
  job.convId = QStringLiteral("avatar");
  job.clientMsgId = QStringLiteral("avatar-") + uuidText();
  job.path = jpeg;
  job.name = QFileInfo(jpeg).fileName();
  job.mime = QStringLiteral("image/jpeg");
  job.purpose = QStringLiteral("avatar");
  // The callback is shared by both outcomes; only one of them runs.
  auto done = std::make_shared<AvatarUploadCallback>(std::move(callback));
  KeyedUpload::Handlers handlers;
  handlers.finished = [this, jpeg, done](const UploadResult& result) {
    const QString fileId = QString::fromStdString(result.fileId);
    // The new picture resolves from the written file, without a download.
    if (engineHost() && engineHost()->store()) engineHost()->store()->setLocalFile(fileId.toStdString(), jpeg.toStdString());
    if (*done) (*done)(fileId, QString());
  };
  handlers.failed = [this, done](int code) {
    const QString text = i18n_.tr(code == -1 ? QStringLiteral("common.network_error")
                                             : QStringLiteral("moment.upload_failed"));
    if (*done) (*done)(QString(), text);
  };
  // The newer change wins: the running one is dropped and its callback never runs.
  avatarUpload_.start(QUrl(options_.apiUrl), session_->access_token.toStdString(), job, std::move(handlers));
}

void AppController::changeMyAvatar() {
  if (!mainWindow() || !myProfile() || !me_) return;
  QPointer<MeDetail> pane(me_->detail());
  pickAvatarImage(mainWindow(), [this, pane](const QString& fileId, const QString& error) {
    if (!pane || !myProfile()) return;
    if (fileId.isEmpty()) {
      pane->showToast(error, true);
      return;
    }
    myProfile()->setAvatarFileId(fileId, [this, pane](int code) {
      if (!pane) return;
      const QString text = code == 0    ? i18n_.tr(QStringLiteral("me.saved"))
                           : code == -1 ? i18n_.tr(QStringLiteral("common.network_error"))
                                        : i18n_.errorText(code);
      pane->showToast(text, true);
    });
  });
}

void AppController::changeGroupAvatar(GroupInfoPanel* panel) {
  QPointer<GroupInfoPanel> weak(panel);
  pickAvatarImage(panel, [weak](const QString& fileId, const QString&) {
    // An empty id makes the panel show its own failure text.
    if (weak) weak->setGroupAvatar(fileId);
  });
}

void AppController::changeChannelAvatar(ChannelInfoPanel* panel) {
  QPointer<ChannelInfoPanel> weak(panel);
  pickAvatarImage(panel, [weak](const QString& fileId, const QString&) {
    if (weak) weak->setChannelAvatar(fileId);
  });
}

void AppController::applyRegisterAvatar(const QString& path) {
  QPointer<AppController> self(this);
  uploadAvatarImage(path, [self](const QString& fileId, const QString& error) {
    if (!self) return;
    if (fileId.isEmpty() || !self->myProfile()) {
      qWarning("注册头像上传失败：%s", error.toUtf8().constData());
      return;
    }
    self->myProfile()->setAvatarFileId(fileId, [](int code) {
      if (code != 0) qWarning("注册头像保存失败：%d", code);
    });
  });
}

QString AppController::resolveAvatarOwner(const QString& ownerId) const {
  if (session_ && ownerId == session_->user_id) {
    if (myProfile() && !myProfile()->profile().id.isEmpty()) return myProfile()->profile().avatarFileId;
    return titleCache() ? titleCache()->userAvatarFileId(ownerId) : QString();
  }
  if (!titleCache()) return {};
  const bool conversation = ownerId.startsWith(QLatin1String("s_")) || ownerId.startsWith(QLatin1String("g_")) ||
                            ownerId.startsWith(QLatin1String("c_"));
  if (!conversation) return titleCache()->userAvatarFileId(ownerId);
  const QString own = titleCache()->avatarFileId(ownerId);
  if (!own.isEmpty() || !conversationSync()) return own;
  // A conversation the user was removed from keeps its last picture.
  return conversationSync()->removalNames().value(ownerId).avatarFileId;
}

QString AppController::resolveAvatarPath(const QString& fileId) {
  if (fileId.isEmpty()) return {};
  pendingAvatarFiles_.insert(fileId);
  if (engineHost() && engineHost()->store()) {
    const QString local = QString::fromStdString(engineHost()->store()->localFile(fileId.toStdString()));
    if (!local.isEmpty() && QFileInfo::exists(local)) return local;
  }
  if (derivedFiles()) {
    bool useFallback = false;
    const QString thumb = derivedFiles()->thumbnailOrFetch(fileId, &useFallback);
    if (!thumb.isEmpty()) return thumb;
    if (!useFallback) return {};
  }
  if (downloader()) static_cast<void>(downloader()->download(fileId, QStringLiteral("avatar-") + fileId));
  return {};
}

QList<GridMember> AppController::resolveGridMembers(const QString& groupId) const {
  if (!titleCache() || !titleCache()->avatarFileId(groupId).isEmpty()) return {};
  if (conversationSync() && !conversationSync()->removalNames().value(groupId).avatarFileId.isEmpty()) return {};
  QList<GridMember> members;
  std::vector<std::string> unnamed;
  for (const QString& id : titleCache()->groupMemberIds(groupId)) {
    GridMember member;
    member.id = id;
    member.name = titleCache()->memberName(groupId, id);
    member.hasFileId = titleCache()->gridMemberAvatar(groupId, id, &member.fileId);
    if (member.name.isEmpty()) unnamed.push_back(id.toStdString());
    members.append(member);
  }
  // A member the cache cannot name yet (not a friend, the group's members not loaded) would leave
  // its tile without a letter: its name is fetched, and the grid is drawn again when it arrives.
  if (!unnamed.empty()) titleCache()->ensureUsers(unnamed);
  return members;
}

void AppController::onAvatarFileArrived(const QString& fileId) {
  // Only files an avatar asked for re-render; a burst clears the cache once.
  if (pendingAvatarFiles_.contains(fileId) && avatarRefreshTimer_) avatarRefreshTimer_->start();
}

void AppController::setupAvatars() {
  AvatarImages* images = AvatarImages::instance();
  images->setResolvers([this](const QString& ownerId) { return resolveAvatarOwner(ownerId); },
                       [this](const QString& fileId) { return resolveAvatarPath(fileId); });
  images->setGroupMembersResolver([this](const QString& groupId) { return resolveGridMembers(groupId); });
  if (themeController_) {
    images->setDark(themeController_->isDark());
    connect(themeController_, &ThemeController::themeChanged, images, &AvatarImages::setDark);
  }
  delete avatarRefreshTimer_.data();
  auto* timer = new QTimer(this);
  avatarRefreshTimer_ = timer;
  timer->setSingleShot(true);
  timer->setInterval(kAvatarRefreshMs);
  connect(timer, &QTimer::timeout, images, &AvatarImages::clearCache);
  if (downloader()) {
    connect(downloader(), &MediaDownloader::finished, this,
            [this](const QString& fileId, const QString&) { onAvatarFileArrived(fileId); });
  }
  if (derivedFiles()) {
    connect(derivedFiles(), &DerivedFiles::ready, this,
            [this](const QString& fileId, DerivedKind, const QString&) { onAvatarFileArrived(fileId); });
    connect(derivedFiles(), &DerivedFiles::unavailable, this,
            [this](const QString& fileId, DerivedKind) { onAvatarFileArrived(fileId); });
    connect(derivedFiles(), &DerivedFiles::failed, this,
            [this](const QString& fileId, DerivedKind, int) { onAvatarFileArrived(fileId); });
  }
  if (titleCache()) connect(titleCache(), &TitleCache::changed, timer, qOverload<>(&QTimer::start));
  if (people_ && people_->friendRequests()) {
    FriendRequests* requests = people_->friendRequests();
    connect(requests, &FriendRequests::changed, this, [this, requests] {
      if (!titleCache()) return;
      for (const FriendRequest& request : requests->requests()) {
        // Names and pictures only for people the title cache does not know otherwise.
        const bool known = titleCache()->contactBook().find(request.fromId.toStdString()) != nullptr;
        if (!known && !request.fromNickname.isEmpty()) titleCache()->setUserSummary(request.fromId, request.fromNickname);
        titleCache()->addUnknownUser(request.fromId, request.fromAvatarFileId);
      }
    });
  }
  if (myProfile()) connect(myProfile(), &MyProfile::changed, images, &AvatarImages::clearCache);
  if (me_ && me_->detail()) {
    connect(me_->detail(), &MeDetail::avatarChangeRequested, this, &AppController::changeMyAvatar);
  }
}

void AppController::releaseAvatarActions() {
  avatarUpload_.reset();
  pendingAvatarFiles_.clear();
  // Only an account that installed its resolvers takes them away again.
  if (!avatarRefreshTimer_) return;
  AvatarImages::instance()->reset();
  avatarRefreshTimer_->deleteLater();
  avatarRefreshTimer_.clear();
}

}  // namespace pellumo::desktop
