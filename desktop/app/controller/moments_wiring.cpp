/*
 * Connects one account's moments feed to the main window's page, two album windows, the contact
 * card's picture strip, the notices list, posting and the cover change. The feed and each album
 * have a Moments service of their own but share the look-ups for names, files and thumbnails. A
 * look-up answers from what is at hand or returns an empty string and asks for the rest; the
 * signal that follows leads to refreshMomentViews, which makes the pages ask again. Posting passes
 * through uploadMomentImages twice, once to upload and once to post. Answers can come after a
 * window or the wiring is gone, so callbacks hold weak pointers.
 */
#include "desktop/app/controller/moments_wiring.h"

#include <QDateTime>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMimeDatabase>
#include <QSettings>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

#include "core/engine/upload_result.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller_options.h"
#include "desktop/app/controller/files_wiring.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/own_media_viewer.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/app/shell/push_dispatcher.h"
#include "desktop/auth/session.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/dialogs/report_rules.h"
#include "desktop/chat/media/file_opener.h"
#include "desktop/contacts/contact_detail.h"
#include "desktop/directory/my_profile.h"
#include "desktop/directory/title_cache.h"
#include "desktop/groups/group_chat_creation.h"
#include "desktop/groups/member_picker_dialog.h"
#include "desktop/host/account_id.h"
#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/derived_files.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/media_uploader.h"
#include "desktop/host/rest_path.h"
#include "desktop/host/upload_job.h"
#include "desktop/main/window/main_window.h"
#include "desktop/moments/moment_compose_dialog.h"
#include "desktop/moments/moment_media_uploads.h"
#include "desktop/moments/moment_records.h"
#include "desktop/moments/moment_texts.h"
#include "desktop/moments/moments.h"
#include "desktop/moments/moments_page.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/own_direction_delegate.h"
#include "desktop/ui/reading_direction.h"

namespace pellumo::desktop {

namespace {

constexpr int kAlbumWidth = 600;
constexpr int kAlbumHeight = 760;
constexpr int kNoticesWidth = 400;
constexpr int kNoticesHeight = 480;

// The user id is part of both keys, so accounts that sign in on the same computer keep separate
// marks.
QString seenKey(const QString& userId) { return QStringLiteral("moments/seen/") + userId; }
QString noticesKey(const QString& userId) { return QStringLiteral("moments/notices/seenMs/") + userId; }

// A fresh UUID per call gives two uploads of the same file different names, so the signals of one
// are not taken for those of the other.
QString uploadName(const QString& prefix) { return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A profile's "moment_cover_file_id": numbers as decimal text, "0" as none.
QString coverFileIdOf(const QByteArray& data) {
  // Data that is not a JSON object, or has no such field, ends as an empty id. The number 42
  // becomes "42", while 0 and a fraction such as 1.5 become "0" and so count as no cover.
  const QJsonValue value = QJsonDocument::fromJson(data).object().value(QLatin1String("moment_cover_file_id"));
  const QString id = value.isDouble() ? QString::number(value.toInteger(0)) : value.toString();
  return id == QLatin1String("0") ? QString() : id;
}

// The pages have the main window as parent; the window flag makes them separate windows that it
// still owns. Changing the flag hides a widget, so show() has to come after this. Closing deletes
// the page, which clears the pointer the wiring keeps to it.
void placeWindow(MomentsPage* page, const QString& title) {
  page->setWindowFlag(Qt::Window);
  page->setAttribute(Qt::WA_DeleteOnClose);
  page->setWindowTitle(title);
  page->resize(kAlbumWidth, kAlbumHeight);
}

}  // namespace

// One posting run: the dialog's values, the file ids once every file is up, and its uploads.
struct MomentsWiring::MomentUpload {
  QString text;
  QStringList imagePaths;
  // Matches imagePaths by position. It stays empty until there is an id for each path, because
  // uploadMomentImages takes equal counts as the sign that the post can go out.
  QStringList fileIds;
  int visibility = 0;
  QStringList audience;
  bool video = false;
  // Null until an upload is needed, and for good when the ids were known at the press. endRun
  // takes it out of the run and deletes it later.
  std::unique_ptr<MomentMediaUploads> uploads;
};

MomentsWiring::MomentsWiring(Account& account, ChatWiring* chats, PeopleWiring* people)
    : QObject(nullptr), account_(account), chats_(chats), people_(people) {
  // Without a main window nothing is set up: moments_ and checkTimer_ stay null, which is why the
  // other methods and the destructor test them.
  if (!account_.mainWindow()) return;
  const QString userId = account_.selfId();
  moments_ = std::make_unique<Moments>(&account_.api());
  Moments* feed = moments_.get();
  feed->selfUserId = userId;
  QSettings settings;
  // Both marks are restored before the first check and recount at the end of the constructor, so
  // those start from what this account had already seen.
  feed->seenMomentId = settings.value(seenKey(userId)).toString();
  feed->noticeSeenMs = settings.value(noticesKey(userId)).toLongLong();
  const QString notices = noticesKey(userId);
  // The key is captured by value, so the mark is written for the account this wiring was made for.
  connect(feed, &Moments::noticeSeenChanged, this, [notices](qlonglong seenMs) { QSettings().setValue(notices, seenMs); });
  connect(feed, &Moments::badgeChanged, this, &MomentsWiring::saveSeenMoment);

  MainWindow* window = account_.mainWindow();
  window->setupMoments(feed, [this](const QString& id) { return userName(id); },
                       [this](const QString& id) { return thumbPath(id); });
  if (MomentsPage* page = window->momentsPage()) {
    page->setCoverProvider([this] { return coverInfo(); });
    connect(page, &MomentsPage::reportRequested, this, [this](const QString& momentId) { reportMoment(momentId, mainPage()); });
    connect(page, &MomentsPage::coverChangeRequested, this, &MomentsWiring::changeMomentCover);
  }
  if (people_) {
    if (ContactDetail* detail = people_->contactDetail())
      connect(detail, &ContactDetail::albumRequested, this, &MomentsWiring::openUserAlbum);
  }
  connect(window, &MainWindow::momentComposeRequested, this, &MomentsWiring::composeMoment);
  connect(window, &MainWindow::momentNoticesRequested, this, &MomentsWiring::showMomentNotices);
  connect(window, &MainWindow::momentMediaOpenRequested, this, &MomentsWiring::openMomentMedia);

  if (account_.downloader()) {
    connect(account_.downloader(), &MediaDownloader::finished, this, &MomentsWiring::onDownloadFinished);
  }
  if (account_.titleCache()) connect(account_.titleCache(), &TitleCache::changed, this, &MomentsWiring::refreshMomentViews);
  if (DerivedFiles* derived = account_.derivedFiles()) {
    connect(derived, &DerivedFiles::ready, this, &MomentsWiring::refreshMomentViews);
    connect(derived, &DerivedFiles::unavailable, this, &MomentsWiring::refreshMomentViews);
    connect(derived, &DerivedFiles::failed, this, &MomentsWiring::refreshMomentViews);
  }
  if (account_.myProfile()) connect(account_.myProfile(), &MyProfile::changed, this, &MomentsWiring::refreshMomentViews);

  if (account_.pushDispatcher()) {
    // The hooks are plain functions that hold this object, not Qt connections that end with it.
    // The destructor has to empty them, or the next push would call into a deleted wiring.
    PushHooks& hooks = account_.pushDispatcher()->hooks;
    hooks.moments = [this](const QString& type, const QByteArray& payload) {
      if (moments_) moments_->handleEvent(type, payload);
    };
    hooks.recountMomentNotices = [this] {
      if (moments_) moments_->recountNotices();
    };
  }

  checkTimer_ = new QTimer(this);
  checkTimer_->setInterval(kCheckIntervalMs);
  // The timer asks for both the newest moment and the notice count, as do the constructor and a
  // return of the application to the front, so news arrives even without a push.
  connect(checkTimer_, &QTimer::timeout, feed, &Moments::checkLatest);
  connect(checkTimer_, &QTimer::timeout, feed, &Moments::recountNotices);
  checkTimer_->start();
  // The service is the context: the connection goes with it, so a new sign-in never adds a second.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, feed,
          [this](Qt::ApplicationState state) { refreshOnActive(state); });
  feed->checkLatest();
  feed->recountNotices();
}

MomentsWiring::~MomentsWiring() {
  // The hooks go first, so no push can reach the wiring while its windows and uploads are being
  // taken down.
  if (account_.pushDispatcher()) {
    account_.pushDispatcher()->hooks.moments = nullptr;
    account_.pushDispatcher()->hooks.recountMomentNotices = nullptr;
  }
  if (checkTimer_) checkTimer_->stop();
  // The windows show the services: they go first.
  delete ownAlbumWindow_.data();
  delete userAlbumWindow_.data();
  runs_.clear();
  coverUploader_.reset();
}

MomentsPage* MomentsWiring::ownAlbumWindow() const { return ownAlbumWindow_.data(); }
MomentsPage* MomentsWiring::userAlbumWindow() const { return userAlbumWindow_.data(); }


MomentsPage* MomentsWiring::mainPage() const {
  return account_.mainWindow() ? account_.mainWindow()->momentsPage() : nullptr;
}

void MomentsWiring::saveSeenMoment() {
  // An empty id is not written, so a badge change before a moment is known does not wipe the
  // stored mark.
  if (!moments_ || moments_->seenMomentId.isEmpty()) return;
  QSettings().setValue(seenKey(account_.selfId()), moments_->seenMomentId);
}

void MomentsWiring::refreshOnActive(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive || !moments_) return;
  moments_->checkLatest();
  moments_->recountNotices();
}

// An uploader gets its token when it is made, so those at work must be handed the new one. A run
// has no uploads when its files were already on the server.
void MomentsWiring::setAccessToken(const std::string& token) {
  if (coverUploader_) coverUploader_->setAccessToken(token);
  for (const std::shared_ptr<MomentUpload>& run : std::as_const(runs_)) {
    if (run->uploads) run->uploads->setAccessToken(token);
  }
}

// ---- look-ups ----

QString MomentsWiring::userName(const QString& userId) {
  // The own name comes from the profile and, while that has no nickname, from the session. Another
  // user's name comes from the cache; when it is missing the result is empty, the name is asked
  // for, and the cache's changed signal redraws the pages.
  if (userId == account_.selfId()) {
    if (account_.myProfile() && !account_.myProfile()->profile().nickname.isEmpty()) return account_.myProfile()->profile().nickname;
    return account_.session().nickname;
  }
  if (!account_.titleCache()) return QString();
  const QString name = account_.titleCache()->memberNameNoRemark(QString(), userId);
  if (!name.isEmpty()) return name;
  // Only well-formed ids go to the server.
  if (isAccountId(userId.toStdString())) account_.titleCache()->ensureMemberNames(QString(), {userId});
  return QString();
}

QString MomentsWiring::localPath(const QString& fileId) const {
  if (!account_.engineHost() || !account_.engineHost()->store() || fileId.isEmpty()) return QString();
  const QString path = QString::fromStdString(account_.engineHost()->store()->localFile(fileId.toStdString()));
  // The store may still list a file that has since been removed from the disk. Such a path counts
  // as not local, so callers fetch the file again and onDownloadFinished records the new place.
  return !path.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

MomentMedia MomentsWiring::mediaOf(const QString& fileId) const {
  // Searches what the feed and both albums have loaded and takes the first match. An id found in
  // none of them gives a default MomentMedia with an empty mime, which callers must expect.
  for (const Moments* service : {moments_.get(), ownAlbumMoments_.get(), userAlbumMoments_.get()}) {
    if (service == nullptr) continue;
    for (const Moment& moment : service->items) {
      for (const MomentMedia& media : moment.media) {
        if (media.fileId == fileId) return media;
      }
    }
  }
  return {};
}

QString MomentsWiring::downloadName(const QString& fileId) const {
  // A suffix from the media's type lets viewers and the desktop choose by type.
  const QString mime = mediaOf(fileId).mime;
  const QString suffix = mime.isEmpty() ? QString() : QMimeDatabase().mimeTypeForName(mime).preferredSuffix();
  // With id 42 and type image/png the name is "moment-42.png"; when the type is not known it is
  // just "moment-42".
  return QStringLiteral("moment-") + fileId + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

// Returns the full file's path, or starts its download and returns an empty string. The caller
// does not wait: onDownloadFinished refreshes the pages, which then ask again and find the file.
QString MomentsWiring::mediaPath(const QString& fileId) {
  const QString local = localPath(fileId);
  if (!local.isEmpty()) return local;
  if (account_.downloader() && !fileId.isEmpty()) (void)account_.downloader()->download(fileId, downloadName(fileId));
  return QString();
}

QString MomentsWiring::thumbPath(const QString& fileId) {
  // A full file on the disk is preferred, since it needs no request at all.
  const QString local = localPath(fileId);
  if (!local.isEmpty()) return local;
  if (DerivedFiles* derived = account_.derivedFiles()) {
    bool fallback = false;
    const QString path = derived->thumbnailOrFetch(fileId, &fallback);
    if (!path.isEmpty()) return path;
    // An empty path without the fallback flag means wait: the derived files' signals refresh the
    // pages and bring the next attempt. With the flag set, the full file is fetched in place of
    // the thumbnail.
    if (!fallback) return QString();
  }
  return mediaPath(fileId);
}

MomentCoverInfo MomentsWiring::coverInfo() {
  MomentCoverInfo info;
  info.userId = account_.selfId();
  info.name = userName(info.userId);
  if (account_.myProfile() && !account_.myProfile()->profile().momentCoverFileId.isEmpty())
    info.coverPath = mediaPath(account_.myProfile()->profile().momentCoverFileId);
  return info;
}

void MomentsWiring::refreshMomentViews() {
  // Hidden pages are skipped. Visible ones only get a render scheduled, not done here, because
  // this slot runs for each finished download, thumbnail, name or profile change and those can
  // come in quick succession.
  for (MomentsPage* page : {mainPage(), ownAlbumWindow_.data(), userAlbumWindow_.data()}) {
    if (page && page->isVisible()) page->scheduleRender();
  }
  if (!albumPreviewIds_.isEmpty()) updateContactAlbumThumbs();
}

void MomentsWiring::onDownloadFinished(const QString& fileId, const QString& path) {
  // A path that still works is kept, such as the picked picture of an own post, recorded when it
  // was uploaded.
  if (account_.engineHost() && account_.engineHost()->store() && localPath(fileId).isEmpty())
    account_.engineHost()->store()->setLocalFile(fileId.toStdString(), path.toStdString());
  // The path must be in the store by now, since openMomentMedia looks there and would otherwise
  // start another download. Removing the id from the set makes one request to open lead to one
  // opening, and downloads nobody asked to open just refresh the pages.
  if (pendingOpens_.remove(fileId)) openMomentMedia(fileId);
  refreshMomentViews();
}

// ---- contact card album strip ----

void MomentsWiring::loadContactAlbumPreview(const QString& userId) {
  // Remembers whose card is shown before asking, so an answer for the card shown earlier can be
  // told apart. An empty id just clears the strip's state and sends nothing.
  albumUserId_ = userId;
  albumPreviewIds_.clear();
  if (userId.isEmpty()) return;
  QPointer<MomentsWiring> self(this);
  // A page of any length is read where the client decodes the answer, off the GUI thread when long.
  account_.api().requestRead<QStringList>(
      "GET",
      QStringLiteral("/v1/users/") + restPathSegment(userId) + QStringLiteral("/moments?limit=") +
          QString::number(kAlbumPreviewPage),
      QByteArray(), {},
      [](const ApiResult& reply) {
        // This step may run on another thread, so it works on the reply alone and touches no
        // member. A page that cannot be parsed gives an empty list, and so an empty strip.
        const std::optional<QList<Moment>> page = parseMomentPage(reply.data);
        return page ? albumPreviewImages(*page, kAlbumPreviewCount) : QStringList();
      },
      [self, userId](const ApiResult& reply, QStringList previewIds) {
        // If the user moved from contact A to contact B before A's answer came, albumUserId_ is B
        // by now and A's pictures are dropped.
        if (!self || !self->account_.mainWindow() || !reply.ok() || self->albumUserId_ != userId) return;
        self->albumPreviewIds_ = std::move(previewIds);
        self->updateContactAlbumThumbs();
      });
}

void MomentsWiring::updateContactAlbumThumbs() {
  if (!account_.mainWindow() || albumUserId_.isEmpty() || !people_) return;
  ContactDetail* detail = people_->contactDetail();
  if (detail == nullptr) return;
  QStringList paths;
  // A thumbnail that is not here yet adds an empty path, which keeps the pictures in their places.
  // The request it starts leads back here through refreshMomentViews.
  for (const QString& id : std::as_const(albumPreviewIds_)) paths.append(thumbPath(id));
  detail->setAlbumPreview(albumUserId_, paths);
}

// ---- album, notices, media and reports ----

void MomentsWiring::openOwnAlbum() {
  if (!account_.mainWindow()) return;
  if (ownAlbumWindow_) {
    ownAlbumWindow_->show();
    ownAlbumWindow_->raise();
    ownAlbumWindow_->activateWindow();
    return;
  }
  // The service outlives its window, so an album that was closed and opened again starts with the
  // moments already loaded.
  if (!ownAlbumMoments_) {
    ownAlbumMoments_ = std::make_unique<Moments>(&account_.api());
    ownAlbumMoments_->selfUserId = account_.selfId();
    ownAlbumMoments_->albumUserId = account_.selfId();
  }
  auto* page = new MomentsPage(ownAlbumMoments_.get(), [this](const QString& id) { return userName(id); },
                               [this](const QString& id) { return thumbPath(id); }, account_.i18n(), account_.mainWindow());
  placeWindow(page, account_.i18n().tr(QStringLiteral("me.moments")));
  page->setCoverProvider([this] { return coverInfo(); });
  FilesWiring::wireMomentPosters(page);
  connect(page, &MomentsPage::composeRequested, this, &MomentsWiring::composeMoment);
  connect(page, &MomentsPage::noticesRequested, this, &MomentsWiring::showMomentNotices);
  connect(page, &MomentsPage::coverChangeRequested, this, &MomentsWiring::changeMomentCover);
  // Media clicks are passed on as the main window's own signal, which the constructor connected to
  // openMomentMedia, so pages and albums open media the same way.
  connect(page, &MomentsPage::mediaOpenRequested, account_.mainWindow(), &MainWindow::momentMediaOpenRequested);
  ownAlbumWindow_ = page;
  page->show();
}

void MomentsWiring::openUserAlbum(const QString& userId) {
  if (!account_.mainWindow() || userId.isEmpty()) return;
  // The own album has a window and service of its own, with composing and cover change, so the own
  // id must not go through the code below.
  if (userId == account_.selfId()) {
    openOwnAlbum();
    return;
  }
  // One window serves other users' albums: the same user's is brought to the front, another user's
  // is replaced.
  if (userAlbumWindow_) {
    if (userAlbumMoments_ && userAlbumMoments_->albumUserId == userId) {
      userAlbumWindow_->show();
      userAlbumWindow_->raise();
      userAlbumWindow_->activateWindow();
      return;
    }
    // The page holds a plain pointer to its service, so the window has to go before the service is
    // replaced below.
    delete userAlbumWindow_.data();
  }
  userAlbumMoments_ = std::make_unique<Moments>(&account_.api());
  userAlbumMoments_->selfUserId = account_.selfId();
  userAlbumMoments_->albumUserId = userId;
  // Cleared so that the new album does not show the previous user's cover while the profile is on
  // its way.
  albumCoverFileId_.clear();
  auto* page = new MomentsPage(userAlbumMoments_.get(), [this](const QString& id) { return userName(id); },
                               [this](const QString& id) { return thumbPath(id); }, account_.i18n(), account_.mainWindow());
  const QString name = userName(userId);
  const QString albumTitle = account_.i18n().tr(QStringLiteral("me.moments"));
  placeWindow(page, name.isEmpty() ? albumTitle : name + QStringLiteral(" \u00B7 ") + albumTitle);
  page->setAlbumMode(true);
  FilesWiring::wireMomentPosters(page);
  // The provider reads albumCoverFileId_ at the time of each call, so the page can be made before
  // the profile answer has brought the cover's id.
  page->setCoverProvider([this, userId] {
    MomentCoverInfo info;
    info.userId = userId;
    info.name = userName(userId);
    if (!albumCoverFileId_.isEmpty()) info.coverPath = mediaPath(albumCoverFileId_);
    return info;
  });
  QPointer<MomentsWiring> self(this);
  account_.api().request("GET", QStringLiteral("/v1/users/") + restPathSegment(userId), QByteArray(),
                         [self, userId](const ApiResult& reply) {
                           if (self) self->onUserProfile(userId, reply);
                         });
  connect(page, &MomentsPage::mediaOpenRequested, account_.mainWindow(), &MainWindow::momentMediaOpenRequested);
  QPointer<MomentsPage> weakPage(page);
  connect(page, &MomentsPage::reportRequested, this,
          [this, weakPage](const QString& momentId) { reportMoment(momentId, weakPage.data()); });
  userAlbumWindow_ = page;
  page->show();
}

void MomentsWiring::onUserProfile(const QString& userId, const ApiResult& reply) {
  // The window may have been closed or turned over to another user since the request; the album's
  // user id tells whether this answer still belongs to it. A failed request leaves the album
  // without a cover.
  if (!userAlbumWindow_ || !userAlbumMoments_ || userAlbumMoments_->albumUserId != userId || !reply.ok()) return;
  albumCoverFileId_ = coverFileIdOf(reply.data);
  userAlbumWindow_->render();
}

void MomentsWiring::reportMoment(const QString& momentId, QWidget* from) {
  if (chats_) chats_->startReport(ReportTarget{QStringLiteral("moment"), momentId, {}}, from);
}

void MomentsWiring::openMomentMedia(const QString& fileId) {
  if (fileId.isEmpty()) return;
  const QString path = localPath(fileId);
  // A file that is not here is opened in two passes: this one starts the download and remembers
  // the id, and onDownloadFinished calls again once the path is stored.
  if (path.isEmpty()) {
    if (!account_.downloader()) return;
    // An explicit open tries again after a failed download.
    account_.downloader()->clearFailure(fileId);
    // Noted before the download is asked for, so the id is found even if the finished signal comes
    // within that call.
    pendingOpens_.insert(fileId);
    (void)account_.downloader()->download(fileId, downloadName(fileId));
    return;
  }
  ChatBinder* binder = account_.chatBinder();
  if (binder == nullptr) return;
  // Pictures and videos show in the program's own viewers, as those of chats do.
  if (showInOwnViewer(*binder, account_.mainWindow(), mediaOf(fileId).kind, path, fileId)) return;
  FileOpener* opener = binder->fileOpener();
  if (opener == nullptr) return;
  const QPointer<MomentsWiring> self(this);
  const QPointer<FileOpener> weakOpener(opener);
  // Reports both the outcome known at once and a failure found later, by which time the wiring or
  // the opener may be gone. An outcome without a text shows nothing.
  const auto tell = [self, weakOpener](FileOpener::Outcome outcome) {
    if (!self || !weakOpener) return;
    const QString text = weakOpener->outcomeText(outcome);
    if (!text.isEmpty()) self->setErrorOnMainPage(text);
  };
  tell(opener->open(account_.mainWindow(), path, [tell] { tell(FileOpener::Outcome::Failed); }));
}

void MomentsWiring::setErrorOnMainPage(const QString& text) {
  if (MomentsPage* page = mainPage()) page->setStatusText(text, true);
}

QDialog* MomentsWiring::showMomentNotices() {
  if (!moments_ || !account_.mainWindow()) return nullptr;
  const I18n& i18n = account_.i18n();
  auto* dialog = new QDialog(account_.mainWindow());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(i18n.tr(QStringLiteral("moment.notices")));
  dialog->resize(kNoticesWidth, kNoticesHeight);
  auto* list = new QListWidget(dialog);
  list->setObjectName(QStringLiteral("conversationList"));
  // A long comment breaks onto further lines of its row rather than running past the window's edge.
  // The style measures a wrapping row as if its side padding were not there, so the side room is
  // the list's own padding instead.
  list->setWordWrap(true);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setResizeMode(QListView::Adjust);
  list->setTextElideMode(Qt::ElideNone);
  // Each notice reads in its own direction: a Latin one in an Arabic page too.
  list->setItemDelegate(new OwnDirectionDelegate(list));
  list->setStyleSheet(QStringLiteral("QListWidget#conversationList { padding: 0px 12px; }"
                                     "QListWidget#conversationList::item { padding: 8px 0px; }"));
  list->addItem(i18n.tr(QStringLiteral("common.loading")));
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(list);
  // Shown before the notices are asked for, so the loading line is visible meanwhile. The dialog
  // deletes itself on close, and the answer then finds the list gone and does nothing.
  dialog->show();
  QPointer<QListWidget> weakList(list);
  QPointer<MomentsWiring> self(this);
  moments_->loadNotices([self, weakList](int code, const QList<MomentNotice>& notices) {
    if (!self || !weakList) return;
    const I18n& texts = self->account_.i18n();
    weakList->clear();
    // Here and in the posting and cover answers, -1 stands for a network failure and 0 for
    // success; other codes are turned into text by errorText.
    if (code == -1) {
      weakList->addItem(texts.tr(QStringLiteral("common.network_error")));
      return;
    }
    if (code != 0) {
      weakList->addItem(texts.errorText(code));
      return;
    }
    if (notices.isEmpty()) {
      weakList->addItem(texts.tr(QStringLiteral("moment.notices_empty")));
      return;
    }
    for (const MomentNotice& notice : notices) {
      // Names come from the cache alone; one that is not there is replaced by the general word for
      // a user.
      QString name = self->account_.titleCache() ? self->account_.titleCache()->memberNameNoRemark(QString(), notice.fromUserId)
                                            : QString();
      if (name.isEmpty()) name = texts.tr(QStringLiteral("conv.title.user"));
      // Local time, such as "03-07 14:05", kept as a left-to-right run so that its parts do not
      // change places in a right-to-left text.
      const QString when =
          leftToRightRun(QDateTime::fromMSecsSinceEpoch(notice.createdMs).toString(QStringLiteral("MM-dd HH:mm")));
      weakList->addItem(momentNoticeText(notice, name, texts) + QLatin1Char('\n') + when);
    }
  });
  return dialog;
}

// ---- posting ----

std::unique_ptr<MediaUploader> MomentsWiring::makeUploader() const {
  // Takes the session's token as it is now; a later one reaches the uploader through
  // setAccessToken.
  const std::string token = account_.session().access_token.toStdString();
  return std::make_unique<MediaUploader>(account_.options().apiUrl, token);
}

MomentComposeDialog* MomentsWiring::composeMoment() {
  if (!moments_ || !account_.mainWindow()) return nullptr;
  auto* dialog = new MomentComposeDialog(account_.i18n(), account_.mainWindow());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->mediaPicker = mediaPicker;
  QPointer<MomentComposeDialog> weak(dialog);
  dialog->audiencePicker = [this, weak](int visibility) -> QStringList {
    // A picker set on the wiring takes the place of the member dialog below.
    if (audiencePicker) return audiencePicker(visibility, weak.data());
    if (!account_.titleCache()) return {};
    const QString title = account_.i18n().tr(visibility == 2 ? QStringLiteral("moments.vis_include")
                                                              : QStringLiteral("moments.vis_exclude"));
    QPointer<MomentsWiring> self(this);
    auto* picker = new MemberPickerDialog(account_.i18n(), title,
                                          groupChatCandidates(account_.titleCache()->contactBook()).entries, {}, 1,
                                          weak.data());
    // exec() runs its own event loop, in which the compose dialog, and with it the picker, or the
    // wiring itself can be deleted. Everything after it therefore goes through weak pointers, and
    // deleting a null one does nothing.
    QPointer<MemberPickerDialog> guard(picker);
    const int result = picker->exec();
    QStringList picked;
    if (guard && result == QDialog::Accepted) picked = guard->pickedIds();
    delete guard.data();
    return self ? picked : QStringList();
  };
  connect(dialog, &MomentComposeDialog::postRequested, this,
          [this, weak](const QString& text, const QStringList& paths, int visibility, const QStringList& audience,
                       bool video) { onPostRequested(weak, text, paths, visibility, audience, video); });
  dialog->show();
  return dialog;
}

void MomentsWiring::onPostRequested(const QPointer<MomentComposeDialog>& dialog, const QString& text,
                                    const QStringList& paths, int visibility, const QStringList& audience, bool video) {
  auto run = std::make_shared<MomentUpload>();
  run->text = text;
  run->imagePaths = paths;
  run->visibility = visibility;
  run->audience = audience;
  run->video = video;
  // Files already on the server from an earlier press are not sent again: the post keeps its ids.
  QStringList known;
  // One entry per path, empty where no id is known. If the first of two files went up before, the
  // list is ["7", ""] and the ids stay unset, so the upload step runs; with ["7", "8"] the post
  // goes out at once. No paths give an empty list and a post of text alone.
  for (const QString& path : paths) known.append(dialog ? dialog->uploadedFileIds.value(path) : QString());
  if (!known.contains(QString())) run->fileIds = known;
  runs_.append(run);
  uploadMomentImages(dialog, run);
}

void MomentsWiring::endRun(const std::shared_ptr<MomentUpload>& run) {
  // Callers hold a shared pointer of their own, so the run is still there for the next step after
  // it leaves the list.
  runs_.removeAll(run);
  // Never deleted inside its own signal.
  if (run->uploads) run->uploads.release()->deleteLater();
}

void MomentsWiring::uploadMomentImages(QPointer<MomentComposeDialog> dialog, std::shared_ptr<MomentUpload> run) {
  // Closing the dialog before the files are up gives up the post: the uploads may finish, but the
  // second pass ends the run here.
  if (!dialog || !moments_) {
    endRun(run);
    return;
  }
  const int index = int(run->fileIds.size());
  const int count = int(run->imagePaths.size());
  // With three files the first pass sees 0 of 3 ids and goes on to upload; the second sees 3 of 3
  // and posts.
  if (index >= count) {
    MomentDraft draft{run->text, run->fileIds, run->video, run->visibility, run->audience};
    QPointer<MomentsWiring> self(this);
    // The callback holds the run until the server has answered. On an error the dialog stays open
    // with its ids, so another press posts without sending the files again.
    moments_->post(draft, [self, dialog, run](int code) {
      if (!self) return;
      self->endRun(run);
      if (!dialog) return;
      const I18n& i18n = self->account_.i18n();
      if (code == 0) {
        // The own album reads through a service of its own, which the post made on the feed does
        // not touch, so it has to be refreshed here.
        if (self->ownAlbumMoments_) self->ownAlbumMoments_->refresh();
        dialog->accept();
        return;
      }
      dialog->showError(code == -1 ? i18n.tr(QStringLiteral("common.network_error")) : i18n.errorText(code));
    });
    return;
  }
  // A run whose uploads have begun must not start them a second time.
  if (run->uploads) return;
  // Every file goes up at once; the post waits for the last one and lists them in the chosen order.
  run->uploads = std::make_unique<MomentMediaUploads>([this] { return makeUploader(); }, run->imagePaths,
                                                      dialog->uploadedFileIds);
  MomentMediaUploads* uploads = run->uploads.get();
  // The run owns the uploads and the uploads' connections own these lambdas, so a shared pointer
  // in them would form a ring that keeps all of it alive.
  std::weak_ptr<MomentUpload> weakRun(run);
  const auto showProgress = [this, dialog, uploads] {
    if (!dialog) return;
    // Shows the file being worked on rather than those done: of 3 files, none done reads 1 and two
    // done reads 3. After the last one the limit keeps it at 3 instead of 4.
    const int shown = std::min(uploads->doneCount() + 1, uploads->count());
    dialog->showProgress(account_.i18n().tr(QStringLiteral("moment.uploading"),
                                            {{QStringLiteral("index"), QString::number(shown)},
                                             {QStringLiteral("count"), QString::number(uploads->count())}}));
  };
  connect(uploads, &MomentMediaUploads::fileUploaded, this,
          [this, dialog, showProgress](const QString& path, const QString& fileId) {
            // Kept in the dialog, not the run, so the id survives a run that fails and the next
            // press can use it. The store entry that follows lets the own post show the picked
            // file without a download.
            if (dialog) dialog->uploadedFileIds.insert(path, fileId);
            if (account_.engineHost() && account_.engineHost()->store())
              account_.engineHost()->store()->setLocalFile(fileId.toStdString(), path.toStdString());
            showProgress();
          });
  connect(uploads, &MomentMediaUploads::finished, this, [this, dialog, weakRun](const QStringList& fileIds) {
    std::shared_ptr<MomentUpload> live = weakRun.lock();
    if (!live) return;
    live->fileIds = fileIds;
    QPointer<MomentsWiring> self(this);
    // The second pass waits for the event loop, so that the uploads are done with their signal
    // before the run goes on. The shared pointer keeps the run alive until then.
    QTimer::singleShot(0, this, [self, dialog, live] {
      if (self) self->uploadMomentImages(dialog, live);
    });
  });
  connect(uploads, &MomentMediaUploads::failed, this, [this, dialog, weakRun](int code) {
    std::shared_ptr<MomentUpload> live = weakRun.lock();
    if (!live) return;
    // One failed file ends the whole run. Once the run is released the weak pointer gives null, so
    // further signals of the same uploads do nothing.
    endRun(live);
    if (!dialog) return;
    dialog->showError(account_.i18n().tr(code == -1 ? QStringLiteral("common.network_error")
                                                    : QStringLiteral("moment.upload_failed")));
  });
  // Comes before start(), so the first progress text cannot overwrite one set by a signal that
  // start() sends at once.
  showProgress();
  uploads->start();
}

// ---- cover ----

void MomentsWiring::changeMomentCover() {
  if (!account_.mainWindow() || !account_.myProfile()) return;
  QPointer<MomentsWiring> self(this);
  QString path;
  if (coverPicker) {
    path = coverPicker();
  } else {
    const QString filter = account_.i18n().tr(QStringLiteral("moment.media_filter")) +
                           QStringLiteral(" (*.png *.jpg *.jpeg *.webp *.gif *.bmp)");
    path = QFileDialog::getOpenFileName(account_.mainWindow(), account_.i18n().tr(QStringLiteral("moments.change_cover")),
                                        QString(), filter);
  }
  // The file dialog runs its own event loop, so the wiring and the profile are tested again. An
  // empty path means the choice was cancelled.
  if (!self || path.isEmpty() || !account_.myProfile()) return;
  // Replaces, and so deletes, the uploader of an earlier cover still on its way; the last picture
  // chosen wins.
  coverUploader_ = makeUploader();
  coverUploadName_ = uploadName(QStringLiteral("cover-"));
  const QString name = coverUploadName_;
  connect(coverUploader_.get(), &MediaUploader::finished, this,
          [this, name, path](const QString&, const QString& key, const UploadResult& result) {
            if (key != name || !account_.myProfile()) return;
            const QString fileId = QString::fromStdString(result.fileId);
            QPointer<MomentsWiring> guard(this);
            // The upload alone does not change the cover: the profile has to take the new file id,
            // and onCoverSaved runs with the result of that.
            account_.myProfile()->setMomentCover(fileId, [guard, fileId, path](int code) {
              if (guard) guard->onCoverSaved(fileId, path, code);
            });
          });
  connect(coverUploader_.get(), &MediaUploader::failed, this, [this, name](const QString&, const QString& key, int code) {
    if (key != name) return;
    setErrorOnMainPage(account_.i18n().tr(code == -1 ? QStringLiteral("common.network_error")
                                                     : QStringLiteral("moment.upload_failed")));
  });
  coverUploader_->upload(momentUploadJob(name, path));
}

void MomentsWiring::onCoverSaved(const QString& fileId, const QString& path, int code) {
  MomentsPage* page = mainPage();
  if (page == nullptr) return;
  // The picked file is recorded under its new id before the pages render, because coverInfo looks
  // for the path in the store and would otherwise download the picture just sent.
  if (code == 0) {
    if (account_.engineHost() && account_.engineHost()->store())
      account_.engineHost()->store()->setLocalFile(fileId.toStdString(), path.toStdString());
    // Clears the message a failed attempt may have left on the page.
    page->setStatusText(QString(), false);
    page->render();
    if (ownAlbumWindow_) ownAlbumWindow_->render();
    return;
  }
  page->setStatusText(code == -1 ? account_.i18n().tr(QStringLiteral("common.network_error")) : account_.i18n().errorText(code),
                      true);
}

}  // namespace pellumo::desktop
