// New avatar pictures for the user, a group or a channel: one picker and one pipeline that
// decodes, crops to a centred square of at most 640 pixels, flattens onto white, writes a JPEG in
// the account's files folder and uploads it; the server's file id goes to whoever saves it.
#include "desktop/app/controller/avatar_wiring.h"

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
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller_options.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/app/controller/pick_image_file.h"
#include "desktop/auth/flows/token_keeper.h"
#include "desktop/auth/session.h"
#include "desktop/channels/channel_info_panel.h"
#include "desktop/contacts/friend_requests.h"
#include "desktop/contacts/new_friends_panel.h"
#include "desktop/directory/avatar_images.h"
#include "desktop/directory/group_grid.h"
#include "desktop/directory/my_profile.h"
#include "desktop/directory/title_cache.h"
#include "desktop/groups/panel/group_info_panel.h"
#include "desktop/host/derived_files.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/window/main_window.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_controller.h"

namespace pellumo::desktop {

namespace {

constexpr int kAvatarSide = 640;
constexpr int kAvatarQuality = 90;
constexpr int kAvatarRefreshMs = 200;

QString uuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

AvatarWiring::AvatarWiring(Account& account, const ControllerSeams& seams, PeopleWiring* people, MeWiring* me)
    : account_(account), seams_(seams), me_(me) {
  AvatarImages* images = AvatarImages::instance();
  images->setResolvers([this](const QString& ownerId) { return resolveAvatarOwner(ownerId); },
                       [this](const QString& fileId) { return resolveAvatarPath(fileId); });
  images->setGroupMembersResolver([this](const QString& groupId) { return resolveGridMembers(groupId); });
  if (ThemeController* theme = account_.themeController()) {
    images->setDark(theme->isDark());
    connect(theme, &ThemeController::themeChanged, images, &AvatarImages::setDark);
  }
  refreshTimer_ = new QTimer(this);
  refreshTimer_->setSingleShot(true);
  refreshTimer_->setInterval(kAvatarRefreshMs);
  connect(refreshTimer_, &QTimer::timeout, images, &AvatarImages::clearCache);
  if (MediaDownloader* downloader = account_.downloader()) {
    connect(downloader, &MediaDownloader::finished, this,
            [this](const QString& fileId, const QString&) { onAvatarFileArrived(fileId); });
  }
  if (DerivedFiles* derived = account_.derivedFiles()) {
    connect(derived, &DerivedFiles::ready, this,
            [this](const QString& fileId, DerivedKind, const QString&) { onAvatarFileArrived(fileId); });
    connect(derived, &DerivedFiles::unavailable, this,
            [this](const QString& fileId, DerivedKind) { onAvatarFileArrived(fileId); });
    connect(derived, &DerivedFiles::failed, this,
            [this](const QString& fileId, DerivedKind, int) { onAvatarFileArrived(fileId); });
  }
  if (TitleCache* titles = account_.titleCache()) {
    connect(titles, &TitleCache::changed, refreshTimer_, qOverload<>(&QTimer::start));
  }
  if (NewFriendsPanel* page = people != nullptr ? people->newFriendsPanel() : nullptr) {
    // Names and pictures only for the requests whose rows were painted, each sender handed over once
    // with what it showed: a list of 100,000 requests costs the rows in view, not a pass at each reload.
    connect(page, &NewFriendsPanel::requestersShown, this, [this](const QList<FriendRequest>& shown) {
      TitleCache* titles = account_.titleCache();
      if (!titles) return;
      QList<TitleCache::UserSummary> fresh;
      for (const FriendRequest& request : shown) {
        const QString handed = request.fromNickname + u'\n' + request.fromAvatarFileId;
        auto known = requesterSummaries_.find(request.fromId);
        if (known != requesterSummaries_.end() && *known == handed) continue;
        requesterSummaries_.insert(request.fromId, handed);
        const bool isFriend = titles->contactBook().find(request.fromId.toStdString()) != nullptr;
        fresh.append({request.fromId, isFriend ? QString() : request.fromNickname, request.fromAvatarFileId});
      }
      if (!fresh.isEmpty()) titles->addUserSummaries(fresh);
    });
  }
  if (account_.myProfile()) connect(account_.myProfile(), &MyProfile::changed, images, &AvatarImages::clearCache);
  if (me_) {
    me_->whenBuilt(this, [this] {
      if (MeDetail* detail = me_->builtDetail())
        connect(detail, &MeDetail::avatarChangeRequested, this, &AvatarWiring::changeMyAvatar);
    });
  }
  if (TokenKeeper* keeper = account_.tokenKeeper()) {
    connect(keeper, &TokenKeeper::refreshed, this,
            [this](const QString& token) { avatarUpload_.setAccessToken(token.toStdString()); });
  }
}

AvatarWiring::~AvatarWiring() {
  avatarUpload_.reset();
  // The cache forgets this account's resolvers before they go.
  AvatarImages::instance()->reset();
}

MeDetail* AvatarWiring::meDetail() const { return me_ ? me_->detail() : nullptr; }

QImage AvatarWiring::avatarSquare(const QString& path) {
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

QString AvatarWiring::avatarImageFilter() const {
  QString patterns = QStringLiteral("*.png *.jpg *.jpeg *.webp *.gif *.bmp");
  // Offered only where this machine can decode it.
  if (QImageReader::supportedImageFormats().contains("heic")) patterns += QStringLiteral(" *.heic");
  return account_.i18n().tr(QStringLiteral("moment.media_filter")) + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

void AvatarWiring::pickAvatarImage(QWidget* parent, UploadCallback callback) {
  if (!account_.engineHost()) return;
  QPointer<AvatarWiring> self(this);
  const QString path =
      pickImageFile(seams_, parent, account_.i18n().tr(QStringLiteral("me.avatar")), avatarImageFilter());
  if (!self || path.isEmpty()) return;
  uploadAvatarImage(path, std::move(callback));
}

void AvatarWiring::uploadAvatarImage(const QString& path, UploadCallback callback) {
  if (!account_.engineHost()) return;
  const QString folder = account_.engineHost()->filesDir();
  const QImage square = avatarSquare(path);
  QString jpeg;
  if (!square.isNull() && QDir().mkpath(folder)) {
    jpeg = folder + QStringLiteral("/avatar-") + uuidText() + QStringLiteral(".jpg");
    if (!square.save(jpeg, "JPEG", kAvatarQuality)) jpeg.clear();
  }
  if (jpeg.isEmpty()) {
    // A pick that cannot be used leaves an upload already running alone.
    if (callback) callback(QString(), account_.i18n().tr(QStringLiteral("group.invalid_avatar")));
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
  auto done = std::make_shared<UploadCallback>(std::move(callback));
  KeyedUpload::Handlers handlers;
  handlers.finished = [this, jpeg, done](const UploadResult& result) {
    const QString fileId = QString::fromStdString(result.fileId);
    // The new picture resolves from the written file, without a download.
    EngineHost* host = account_.engineHost();
    if (host && host->store()) host->store()->setLocalFile(fileId.toStdString(), jpeg.toStdString());
    if (*done) (*done)(fileId, QString());
  };
  handlers.failed = [this, done](int code) {
    const QString text = account_.i18n().tr(code == -1 ? QStringLiteral("common.network_error")
                                                        : QStringLiteral("moment.upload_failed"));
    if (*done) (*done)(QString(), text);
  };
  // The newer change wins: the running one is dropped and its callback never runs.
  avatarUpload_.start(QUrl(account_.options().apiUrl), account_.session().access_token.toStdString(), job,
                      std::move(handlers));
}

void AvatarWiring::changeMyAvatar() {
  if (!account_.mainWindow() || !account_.myProfile() || !me_) return;
  QPointer<MeDetail> pane(meDetail());
  pickAvatarImage(account_.mainWindow(), [this, pane](const QString& fileId, const QString& error) {
    if (!pane || !account_.myProfile()) return;
    if (fileId.isEmpty()) {
      pane->showToast(error, true);
      return;
    }
    account_.myProfile()->setAvatarFileId(fileId, [this, pane](int code) {
      if (!pane) return;
      const I18n& i18n = account_.i18n();
      const QString text = code == 0    ? i18n.tr(QStringLiteral("me.saved"))
                           : code == -1 ? i18n.tr(QStringLiteral("common.network_error"))
                                        : i18n.errorText(code);
      pane->showToast(text, true);
    });
  });
}

void AvatarWiring::changeGroupAvatar(GroupInfoPanel* panel) {
  QPointer<GroupInfoPanel> weak(panel);
  pickAvatarImage(panel, [weak](const QString& fileId, const QString&) {
    // An empty id makes the panel show its own failure text.
    if (weak) weak->setGroupAvatar(fileId);
  });
}

void AvatarWiring::changeChannelAvatar(ChannelInfoPanel* panel) {
  QPointer<ChannelInfoPanel> weak(panel);
  pickAvatarImage(panel, [weak](const QString& fileId, const QString&) {
    if (weak) weak->setChannelAvatar(fileId);
  });
}

void AvatarWiring::applyRegisterAvatar(const QString& path) {
  QPointer<AvatarWiring> self(this);
  uploadAvatarImage(path, [self](const QString& fileId, const QString& error) {
    if (!self) return;
    MyProfile* profile = self->account_.myProfile();
    if (fileId.isEmpty() || !profile) {
      qWarning("注册头像上传失败：%s", error.toUtf8().constData());
      return;
    }
    profile->setAvatarFileId(fileId, [](int code) {
      if (code != 0) qWarning("注册头像保存失败：%d", code);
    });
  });
}

QString AvatarWiring::resolveAvatarOwner(const QString& ownerId) const {
  TitleCache* titles = account_.titleCache();
  if (ownerId == account_.selfId()) {
    const MyProfile* profile = account_.myProfile();
    if (profile && !profile->profile().id.isEmpty()) return profile->profile().avatarFileId;
    return titles ? titles->userAvatarFileId(ownerId) : QString();
  }
  if (!titles) return {};
  const bool conversation = ownerId.startsWith(QLatin1String("s_")) || ownerId.startsWith(QLatin1String("g_")) ||
                            ownerId.startsWith(QLatin1String("c_"));
  if (!conversation) return titles->userAvatarFileId(ownerId);
  const QString own = titles->avatarFileId(ownerId);
  ConversationSync* sync = account_.conversationSync();
  if (!own.isEmpty() || !sync) return own;
  // A conversation the user was removed from keeps its last picture.
  return sync->removalNames().value(ownerId).avatarFileId;
}

QString AvatarWiring::resolveAvatarPath(const QString& fileId) {
  if (fileId.isEmpty()) return {};
  pendingAvatarFiles_.insert(fileId);
  EngineHost* host = account_.engineHost();
  if (host && host->store()) {
    const QString local = QString::fromStdString(host->store()->localFile(fileId.toStdString()));
    if (!local.isEmpty() && QFileInfo::exists(local)) return local;
  }
  if (DerivedFiles* derived = account_.derivedFiles()) {
    bool useFallback = false;
    const QString thumb = derived->thumbnailOrFetch(fileId, &useFallback);
    if (!thumb.isEmpty()) return thumb;
    if (!useFallback) return {};
  }
  if (MediaDownloader* downloader = account_.downloader()) {
    static_cast<void>(downloader->download(fileId, QStringLiteral("avatar-") + fileId));
  }
  return {};
}

QList<GridMember> AvatarWiring::resolveGridMembers(const QString& groupId) const {
  TitleCache* titles = account_.titleCache();
  if (!titles || !titles->avatarFileId(groupId).isEmpty()) return {};
  const ConversationSync* sync = account_.conversationSync();
  if (sync && !sync->removalNames().value(groupId).avatarFileId.isEmpty()) return {};
  // Only the members the grid draws: a group may list 100,000.
  const QStringList ids = titles->groupMemberIds(groupId);
  QList<GridMember> members;
  members.reserve(std::min<qsizetype>(ids.size(), kGridTileLimit));
  std::vector<std::string> unnamed;
  for (const QString& id : ids.mid(0, kGridTileLimit)) {
    GridMember member;
    member.id = id;
    member.name = titles->memberName(groupId, id);
    member.hasFileId = titles->gridMemberAvatar(groupId, id, &member.fileId);
    if (id == account_.selfId()) {
      // The own tile follows the profile, which is fresher than the group's list.
      member.hasFileId = false;
      const MyProfile* profile = account_.myProfile();
      if (member.name.isEmpty() && profile && profile->profile().id == id) member.name = profile->profile().nickname;
    } else if (member.fileId.isEmpty()) {
      // The list gives no picture: the one this computer knows for the member, if any.
      member.hasFileId = false;
    }
    if (member.name.isEmpty()) unnamed.push_back(id.toStdString());
    members.append(member);
  }
  // A member the cache cannot name yet (not a friend, the group's members not loaded) would leave
  // its tile without a letter: its name is fetched, and the grid is drawn again when it arrives.
  if (!unnamed.empty()) titles->ensureUsers(unnamed);
  return members;
}

void AvatarWiring::onAvatarFileArrived(const QString& fileId) {
  // Only files an avatar asked for re-render; a burst clears the cache once.
  if (pendingAvatarFiles_.contains(fileId)) refreshTimer_->start();
}

}  // namespace pellumo::desktop
