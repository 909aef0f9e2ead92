// The chat files of the account: the list of every chat's files, opening one (in the document
// viewer, else with the desktop's application after a download), the video window and the poster
// frames of local videos.
#include <QFileInfo>
#include <QHash>
#include <QListWidget>
#include <QStandardPaths>

#include "core/engine/media_view.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/history_wiring.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/media/file_opener.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/favorites/files_page.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/message_search_worker.h"
#include "desktop/app/controller/message_search_wiring.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/window/main_window.h"
#include "desktop/moments/moments_page.h"
#include "desktop/ui/i18n.h"
#include "desktop/viewers/video/video_thumbnailer.h"
#include "desktop/viewers/video/video_window.h"

namespace pellumo::desktop {

namespace {

constexpr int kFilesMessageType = 6;
// Only the newest rows of each chat are looked at: older files stay out of the list.
constexpr int kNewestPerChat = 300;

// The file rows of the chats, without chat titles and sender names: what the worker may read.
QList<ChatFileEntry> readChatFiles(const MessageStore& store, const QStringList& convIds, const std::string& filesDir,
                                   const std::string& selfId) {
  QList<ChatFileEntry> files;
  for (const QString& convId : convIds) {
    const std::vector<StoredMessage> messages =
        store.sentOfTypeAmongNewest(convId.toStdString(), kFilesMessageType, kNewestPerChat);
    const std::vector<std::optional<MediaView>> views = mediaViewsOf(messages, store, filesDir, selfId);
    for (size_t i = 0; i < messages.size(); ++i) {
      const StoredMessage& message = messages[i];
      const std::optional<MediaView>& view = views[i];
      if (!view || view->fileId.empty()) continue;
      ChatFileEntry entry;
      entry.convId = convId;
      entry.seq = message.seq;
      entry.fileId = QString::fromStdString(view->fileId);
      entry.fileName = QString::fromStdString(view->name);
      entry.fileSize = static_cast<qint64>(view->size);
      entry.sendTimeMs = message.sendTimeMs;
      const QString local = QString::fromStdString(view->localPath);
      if (!local.isEmpty() && QFileInfo::exists(local)) entry.localPath = local;
      entry.senderId = QString::fromStdString(message.senderId);
      entry.isMine = message.senderId == selfId;
      files.append(entry);
    }
  }
  return files;
}

// The chats in list order; locked chats never show here, unlocked or not.
QStringList unlockedConvIds(const ConversationSync& sync) {
  QStringList convIds;
  for (const QString& convId : sync.conversationIds()) {
    if (!sync.isChatLocked(convId)) convIds.append(convId);
  }
  return convIds;
}

// Chat titles and sender names, from the directory of the GUI thread.
void nameChatFiles(QList<ChatFileEntry>& files, const TitleCache* titles, const QString& someone) {
  QString convId;
  QString title;
  // A chat has few senders: each name is looked up once.
  QHash<QString, QString> senderNames;
  for (ChatFileEntry& entry : files) {
    if (entry.convId != convId) {
      convId = entry.convId;
      title = titles ? titles->convTitle(convId) : QString();
      senderNames.clear();
    }
    entry.convTitle = title;
    auto known = senderNames.constFind(entry.senderId);
    if (known == senderNames.constEnd()) {
      const QString name = titles ? titles->memberName(convId, entry.senderId) : QString();
      known = senderNames.insert(entry.senderId, name.isEmpty() ? someone : name);
    }
    entry.senderName = *known;
  }
}

QString posterCacheDir() {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  // Without a cache location the frames stay in memory, never in a folder at the root.
  return cache.isEmpty() ? QString() : cache + QStringLiteral("/video_thumbs");
}

}  // namespace

FilesPage* AppController::filesPage() const { return filesPage_.data(); }

void AppController::createFileServices(ChatBinder* binder) {
  thumbnailer_ = std::make_unique<VideoThumbnailer>(posterCacheDir(), nullptr);
  binder->setThumbnailer(thumbnailer_.get());
  binder->videoWindowFactory = [](const I18n& texts, QWidget* parent) -> VideoPlayerWindow* {
    return new VideoWindow(texts, parent);
  };
}

void AppController::setupFiles() {
  if (downloader()) {
    // After the binder's own handler, which records the download as the file's local copy.
    connect(downloader(), &MediaDownloader::finished, this, &AppController::onFileDownloaded);
    connect(downloader(), &MediaDownloader::failed, this, [this](const QString& fileId, int) {
      if (!filesToOpen_.remove(fileId) || !mainWindow()) return;
      mainWindow()->chatPanel()->showToast(i18n_.tr(QStringLiteral("file.download_failed")));
    });
  }
  if (!mainWindow()) return;
  MainWindow* window = mainWindow();
  auto* side = new QListWidget(window);
  side->setObjectName(QStringLiteral("filesSide"));
  side->setFrameShape(QFrame::NoFrame);
  side->addItem(i18n_.tr(QStringLiteral("files.all")));
  side->setCurrentRow(0);
  auto* page = new FilesPage(FilesPage::Provider(), i18n_, window);
  filesPage_ = page;
  // Read off the GUI thread; a page that goes takes nothing and its read still queued is skipped.
  const MessageSearchWorker::Lane lane = MessageSearchWorker::newLane();
  page->setAsyncProvider(
      [this, lane](FilesPage::Delivery deliver) { collectChatFilesLater(lane, std::move(deliver)); });
  connect(page, &QObject::destroyed, this, [lane] { MessageSearchWorker::dropPending(lane); });
  connect(page, &FilesPage::openRequested, this, &AppController::openFile);
  connect(page, &FilesPage::locateRequested, this,
          [this](const QString& convId, qulonglong seq) {
            if (chats_) chats_->history()->showConversationAt(convId, seq);
          });
  QPointer<FilesPage> weakPage(page);
  window->setFilesPages(side, page, [weakPage] {
    if (weakPage) weakPage->reload();
  });
  wireMomentPosters(window->momentsPage());
}

void AppController::wireMomentPosters(MomentsPage* page) {
  if (!page) return;
  // The page's own instance: it goes with the page.
  auto* posters = new VideoThumbnailer(posterCacheDir(), page);
  QPointer<VideoThumbnailer> weak(posters);
  page->setPosterSource([weak](const QString& path) { return weak ? weak->thumbnail(path) : QImage(); });
  connect(posters, &VideoPosterService::ready, page, &MomentsPage::posterReady);
}

void AppController::releaseFileServices() {
  filesToOpen_.clear();
  thumbnailer_.reset();
}

QList<ChatFileEntry> AppController::collectChatFiles() const {
  if (!engineHost() || !conversationSync() || !session_) return {};
  const MessageStore* store = engineHost()->store();
  if (!store) return {};
  const QStringList convIds = unlockedConvIds(*conversationSync());
  QList<ChatFileEntry> files =
      readChatFiles(*store, convIds, engineHost()->filesDir().toStdString(), session_->user_id.toStdString());
  nameChatFiles(files, titleCache(), i18n_.tr(QStringLiteral("conv.title.user")));
  return files;
}

void AppController::collectChatFilesLater(const std::shared_ptr<std::atomic<std::uint64_t>>& lane,
                                          std::function<void(const QList<ChatFileEntry>& files)> deliver) {
  if (!engineHost() || !conversationSync() || !session_ || engineHost()->dbPath().isEmpty()) {
    deliver({});
    return;
  }
  const QStringList convIds = unlockedConvIds(*conversationSync());
  QPointer<AppController> self(this);
  const QPointer<EngineHost> host(engineHost());
  messageSearch_->worker().read<QList<ChatFileEntry>>(
      lane, engineHost()->dbPath(),
      [convIds, filesDir = engineHost()->filesDir().toStdString(), selfId = session_->user_id.toStdString()](
          const MessageStore& store) { return readChatFiles(store, convIds, filesDir, selfId); },
      [self, host, deliver = std::move(deliver)](const QList<ChatFileEntry>& read) {
        // Read for an account that went meanwhile: nothing of it is shown.
        if (!self || !host || host != self->engineHost()) return;
        QList<ChatFileEntry> files = read;
        nameChatFiles(files, self->titleCache(), self->i18n_.tr(QStringLiteral("conv.title.user")));
        deliver(files);
      });
}

void AppController::openFile(const ChatFileEntry& file) {
  if (chatBinder()) {
    if (DocumentOpenerService* opener = chatBinder()->docOpener()) {
      // No conversation or row: the viewer offers no forwarding from here.
      if (opener->open(DocRequest{file.fileId, file.fileName, file.localPath, QString(), QString()})) return;
    }
  }
  downloadAndOpenFile(file.fileId, file.fileName, file.localPath);
}

void AppController::downloadAndOpenFile(const QString& fileId, const QString& fileName, const QString& localPath) {
  if (!localPath.isEmpty() && QFileInfo::exists(localPath)) {
    openDownloadedFile(localPath);
    return;
  }
  if (!downloader() || fileId.isEmpty()) return;
  filesToOpen_.insert(fileId);
  // The user asked: an earlier failed download is tried again. A running one serves as it is.
  downloader()->clearFailure(fileId);
  (void)downloader()->download(fileId, fileName);
  if (mainWindow()) mainWindow()->chatPanel()->showToast(i18n_.tr(QStringLiteral("files.downloading")));
}

void AppController::onFileDownloaded(const QString& fileId, const QString& path) {
  if (filesToOpen_.remove(fileId)) openDownloadedFile(path);
  if (mainWindow() && filesPage_ && filesPage_->isVisible()) filesPage_->reload();
}

void AppController::openDownloadedFile(const QString& path) {
  // Through the binder's opener only: it refuses what the desktop would run.
  if (!chatBinder() || !chatBinder()->fileOpener()) return;
  FileOpener* opener = chatBinder()->fileOpener();
  QPointer<AppController> self(this);
  const FileOpener::Outcome outcome = opener->open(mainWindow(), path);
  // The opener may have asked the user in a dialog of its own.
  if (!self || !chatBinder() || !chatBinder()->fileOpener()) return;
  const QString text = chatBinder()->fileOpener()->outcomeText(outcome);
  if (!text.isEmpty() && mainWindow()) mainWindow()->chatPanel()->showToast(text);
}

}  // namespace pellumo::desktop
