#include "desktop/app/controller/files_wiring.h"

#include <QFileInfo>
#include <QHash>
#include <QListWidget>
#include <QStandardPaths>

#include "core/engine/media_view.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/message_search_wiring.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/media/file_opener.h"
#include "desktop/chat/media/pending_save.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/favorites/files_page.h"
#include "desktop/host/doc_preview.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/message_search_worker.h"
#include "desktop/app/controller/message_search_wiring.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/window/main_window.h"
#include "desktop/moments/moments_page.h"
#include "desktop/ui/i18n.h"
#include "desktop/viewers/documents/doc_opener.h"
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

FilesWiring::FilesWiring(Account& account, MessageSearchWiring& search,
                         ConversationOpener showAt)
    : account_(account), search_(search), showAt_(std::move(showAt)) {
  createFileServices();
  setupDocOpener();
}

FilesWiring::~FilesWiring() {
  filesToOpen_.clear();
  // Closes the document viewer before the preview service it listens to.
  docOpener_.reset();
  thumbnailer_.reset();
}

FilesPage* FilesWiring::filesPage() const { return filesPage_.data(); }

void FilesWiring::createFileServices() {
  ChatBinder* binder = account_.chatBinder();
  if (!binder) return;
  thumbnailer_ = std::make_unique<VideoThumbnailer>(posterCacheDir(), nullptr);
  binder->setThumbnailer(thumbnailer_.get());
  binder->videoWindowFactory = [](const I18n& texts, QWidget* parent) -> VideoPlayerWindow* {
    return new VideoWindow(texts, parent);
  };
}

void FilesWiring::setupDocOpener() {
  if (!account_.docPreview()) return;
  docOpener_ = std::make_unique<DocOpener>(account_.docPreview(), account_.i18n());
  DocOpener* opener = docOpener_.get();
  // A local copy opens at once; otherwise it downloads and opens when it arrives, through the binder's opener.
  opener->openExternallyHandler = [this](const DocRequest& request) {
    downloadAndOpenFile(request.fileId, request.fileName, request.localPath);
  };
  opener->downloadStarter = [this](const DocRequest& request) {
    return startUserDownload(account_.downloader(), request.fileId, request.fileName);
  };
  if (MediaDownloader* files = account_.downloader()) {
    // After the binder's own handler, which records the download as the file's local copy.
    connect(files, &MediaDownloader::finished, opener, &DocOpener::onDownloaded);
    connect(files, &MediaDownloader::failed, opener, &DocOpener::onDownloadFailed);
  }
  if (account_.chatBinder()) account_.chatBinder()->setDocOpener(opener);
}

void FilesWiring::setupPage() {
  const I18n& i18n = account_.i18n();
  if (MediaDownloader* downloader = account_.downloader()) {
    // After the binder's own handler, which records the download as the file's local copy.
    connect(downloader, &MediaDownloader::finished, this, &FilesWiring::onFileDownloaded);
    connect(downloader, &MediaDownloader::failed, this, [this](const QString& fileId, int) {
      if (!filesToOpen_.remove(fileId) || !account_.mainWindow()) return;
      account_.mainWindow()->chatPanel()->showToast(account_.i18n().tr(QStringLiteral("file.download_failed")));
    });
  }
  MainWindow* window = account_.mainWindow();
  if (!window) return;
  auto* side = new QListWidget(window);
  side->setObjectName(QStringLiteral("filesSide"));
  side->setFrameShape(QFrame::NoFrame);
  side->addItem(i18n.tr(QStringLiteral("files.all")));
  side->setCurrentRow(0);
  auto* page = new FilesPage(FilesPage::Provider(), i18n, window);
  filesPage_ = page;
  // Read off the GUI thread; a page that goes takes nothing and its read still queued is skipped.
  const MessageSearchWorker::Lane lane = MessageSearchWorker::newLane();
  page->setAsyncProvider(
      [this, lane](FilesPage::Delivery deliver) { collectChatFilesLater(lane, std::move(deliver)); });
  connect(page, &QObject::destroyed, this, [lane] { MessageSearchWorker::dropPending(lane); });
  connect(page, &FilesPage::openRequested, this, &FilesWiring::openFile);
  connect(page, &FilesPage::locateRequested, this, [this](const QString& convId, qulonglong seq) {
    if (showAt_) showAt_(convId, seq);
  });
  QPointer<FilesPage> weakPage(page);
  window->setFilesPages(side, page, [weakPage] {
    if (weakPage) weakPage->reload();
  });
  wireMomentPosters(window->momentsPage());
}

void FilesWiring::wireMomentPosters(MomentsPage* page) {
  if (!page) return;
  // The page's own instance: it goes with the page.
  auto* posters = new VideoThumbnailer(posterCacheDir(), page);
  QPointer<VideoThumbnailer> weak(posters);
  page->setPosterSource([weak](const QString& path) { return weak ? weak->thumbnail(path) : QImage(); });
  connect(posters, &VideoPosterService::ready, page, &MomentsPage::posterReady);
}

QList<ChatFileEntry> FilesWiring::collectChatFiles() const {
  EngineHost* host = account_.engineHost();
  if (!host || !account_.conversationSync()) return {};
  const MessageStore* store = host->store();
  if (!store) return {};
  const QStringList convIds = unlockedConvIds(*account_.conversationSync());
  QList<ChatFileEntry> files =
      readChatFiles(*store, convIds, host->filesDir().toStdString(), account_.selfId().toStdString());
  nameChatFiles(files, account_.titleCache(), account_.i18n().tr(QStringLiteral("conv.title.user")));
  return files;
}

void FilesWiring::collectChatFilesLater(const std::shared_ptr<std::atomic<std::uint64_t>>& lane,
                                        std::function<void(const QList<ChatFileEntry>& files)> deliver) {
  EngineHost* engineHost = account_.engineHost();
  if (!engineHost || !account_.conversationSync() || engineHost->dbPath().isEmpty()) {
    deliver({});
    return;
  }
  const QStringList convIds = unlockedConvIds(*account_.conversationSync());
  QPointer<FilesWiring> self(this);
  const QPointer<EngineHost> host(engineHost);
  search_.worker().read<QList<ChatFileEntry>>(
      lane, engineHost->dbPath(),
      [convIds, filesDir = engineHost->filesDir().toStdString(), selfId = account_.selfId().toStdString()](
          const MessageStore& store) { return readChatFiles(store, convIds, filesDir, selfId); },
      [self, host, deliver = std::move(deliver)](const QList<ChatFileEntry>& read) {
        // Read for an account that went meanwhile: nothing of it is shown.
        if (!self || !host || host != self->account_.engineHost()) return;
        QList<ChatFileEntry> files = read;
        nameChatFiles(files, self->account_.titleCache(), self->account_.i18n().tr(QStringLiteral("conv.title.user")));
        deliver(files);
      });
}

void FilesWiring::openFile(const ChatFileEntry& file) {
  if (ChatBinder* binder = account_.chatBinder()) {
    if (DocumentOpenerService* opener = binder->docOpener()) {
      // No conversation or row: the viewer offers no forwarding from here.
      if (opener->open(DocRequest{file.fileId, file.fileName, file.localPath, QString(), QString()})) return;
    }
  }
  downloadAndOpenFile(file.fileId, file.fileName, file.localPath);
}

void FilesWiring::downloadAndOpenFile(const QString& fileId, const QString& fileName, const QString& localPath) {
  if (!localPath.isEmpty() && QFileInfo::exists(localPath)) {
    openDownloadedFile(localPath);
    return;
  }
  MediaDownloader* downloader = account_.downloader();
  if (!downloader || fileId.isEmpty()) return;
  filesToOpen_.insert(fileId);
  // The user asked: an earlier failed download is tried again. A running one serves as it is.
  downloader->clearFailure(fileId);
  (void)downloader->download(fileId, fileName);
  if (MainWindow* window = account_.mainWindow())
    window->chatPanel()->showToast(account_.i18n().tr(QStringLiteral("files.downloading")));
}

void FilesWiring::onFileDownloaded(const QString& fileId, const QString& path) {
  if (filesToOpen_.remove(fileId)) openDownloadedFile(path);
  if (account_.mainWindow() && filesPage_ && filesPage_->isVisible()) filesPage_->reload();
}

void FilesWiring::openDownloadedFile(const QString& path) {
  // Through the binder's opener only: it refuses what the desktop would run.
  if (!account_.chatBinder() || !account_.chatBinder()->fileOpener()) return;
  FileOpener* opener = account_.chatBinder()->fileOpener();
  QPointer<FilesWiring> self(this);
  // The opener may have asked the user in a dialog of its own, or tell later.
  const auto tell = [self](FileOpener::Outcome outcome) {
    if (!self || !self->account_.chatBinder() || !self->account_.chatBinder()->fileOpener()) return;
    const QString text = self->account_.chatBinder()->fileOpener()->outcomeText(outcome);
    if (!text.isEmpty() && self->account_.mainWindow()) self->account_.mainWindow()->chatPanel()->showToast(text);
  };
  tell(opener->open(account_.mainWindow(), path, [tell] { tell(FileOpener::Outcome::Failed); }));
}

}  // namespace pellumo::desktop
