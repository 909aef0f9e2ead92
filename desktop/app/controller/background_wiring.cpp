// Chat backgrounds: the user's own picture behind a conversation, stored on the server per user
// and conversation, uploaded from a chosen file and shown in every chat panel of the conversation.
#include "desktop/app/controller/background_wiring.h"

#include <algorithm>

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QUuid>

#include "core/engine/upload_result.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller_options.h"
#include "desktop/app/controller/pick_image_file.h"
#include "desktop/auth/flows/token_keeper.h"
#include "desktop/auth/session.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/media_uploader.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/picture_loader.h"

namespace pellumo::desktop {

namespace {

// 10 MiB, that is 10 × 1024 × 1024 bytes. The check uses a strict greater-than, so a file of
// exactly this size is still accepted.
constexpr qint64 kBackgroundMaxBytes = 10'485'760;

QString newKey(const QString& prefix) { return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A background is decoded no larger than the screen: a huge picture costs no more memory than a
// screenful.
QSize backgroundBox(QWidget* panel) {
  // The screen the panel is on wins over the primary one. Its size is in logical pixels, so the
  // device pixel ratio turns it into physical ones: 1920x1080 at a ratio of 1.5 gives 2880x1620.
  const QScreen* screen = panel && panel->screen() ? panel->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->size() * screen->devicePixelRatio() : QSize(3840, 2160);
}

}  // namespace

BackgroundWiring::BackgroundWiring(Account& account, const ControllerSeams& seams)
    : account_(account), seams_(seams) {
  // Connected ahead of the window check, so a renewed token reaches the upload holder even when
  // the constructor stops early. An upload is started with the token of that moment; later ones
  // arrive through here.
  if (TokenKeeper* keeper = account_.tokenKeeper()) {
    connect(keeper, &TokenKeeper::refreshed, this,
            [this](const QString& token) { backgroundUpload_.setAccessToken(token.toStdString()); });
  }
  MainWindow* window = account_.mainWindow();
  if (!window) return;
  connect(window, &MainWindow::chatBackgroundRequested, this, [this](const QString& convId, bool set) {
    if (set) {
      pickChatBackground(convId);
    } else {
      clearChatBackground(convId);
    }
  });
  // After the lock's own step on the same signal, connected earlier.
  connect(window, &MainWindow::conversationShown, this, &BackgroundWiring::showChatBackground);
  if (ConversationSync* sync = account_.conversationSync()) {
    // An update may concern any conversation, so every listed panel is looked at again;
    // loadChatBackground returns early for those whose file id and path are unchanged.
    connect(sync, &ConversationSync::updated, this, &BackgroundWiring::reloadChatBackgrounds);
  }
  if (MediaDownloader* downloader = account_.downloader()) {
    // Fires for downloads of every kind and the file id is ignored. A panel waiting for its
    // picture has an empty path recorded, so it is redrawn once the store knows a local file.
    connect(downloader, &MediaDownloader::finished, this, &BackgroundWiring::reloadChatBackgrounds);
  }
}

BackgroundWiring::~BackgroundWiring() {
  // The upload handlers hold a bare pointer to this object, so the upload is dropped here, while
  // the members they use still exist.
  backgroundPanels_.clear();
  backgroundUpload_.reset();
}

void BackgroundWiring::pickChatBackground(const QString& convId) {
  const I18n& i18n = account_.i18n();
  const QString filter =
      i18n.tr(QStringLiteral("chat.background_filter")) + QStringLiteral(" (*.png *.jpg *.jpeg *.webp *.gif *.bmp)");
  // This object may be gone by the time the file choice returns, so no member is touched before
  // the pointer is checked.
  QPointer<BackgroundWiring> self(this);
  const QString path =
      pickImageFile(seams_, account_.mainWindow(), i18n.tr(QStringLiteral("chat.background_set")), filter);
  if (!self || path.isEmpty()) return;
  setChatBackground(convId, path);
}

// Checks the file, uploads it, records it as the local copy of the new file id, then sets that id
// on the conversation. A file refused by the checks returns before the upload starts, so one
// already running goes on.
void BackgroundWiring::setChatBackground(const QString& convId, const QString& path) {
  if (!account_.conversationSync()) return;
  const QFileInfo info(path);
  // A picture whose size the reader cannot tell is as unusable as one it cannot read.
  QImageReader reader(path);
  if (!info.isFile() || !reader.canRead() || !reader.size().isValid()) {
    // Uses the code that showBackgroundResult words as an invalid picture, so a local refusal
    // reads the same as one from the server.
    showBackgroundResult(1001, QString());
    return;
  }
  if (info.size() > kBackgroundMaxBytes) {
    // Code 0 here means "show this key's text as it is", not that the background was set.
    showBackgroundResult(0, QStringLiteral("chat.background_too_large"));
    return;
  }
  UploadJob job;
  job.convId = convId;
  job.clientMsgId = newKey(QStringLiteral("bg-"));
  job.path = path;
  job.name = info.fileName();
  job.mime = QMimeDatabase().mimeTypeForFile(path).name();
  job.purpose = QStringLiteral("background");
  KeyedUpload::Handlers handlers;
  // The conversation is captured with the upload, so the picture goes to the chat it was chosen
  // for even if another one is open when the upload ends.
  handlers.finished = [this, path, convId](const UploadResult& result) {
    ConversationSync* sync = account_.conversationSync();
    if (!sync) return;
    const QString fileId = QString::fromStdString(result.fileId);
    // Shown from the chosen file itself: no download of what is already here.
    EngineHost* host = account_.engineHost();
    if (host && host->store()) host->store()->setLocalFile(fileId.toStdString(), path.toStdString());
    QPointer<BackgroundWiring> self(this);
    // The local path is recorded before this call, so the reload in the callback finds the picture
    // on disk.
    sync->setBackground(convId, fileId, [self](int code) {
      if (!self) return;
      self->showBackgroundResult(code, QStringLiteral("chat.background_done"));
      self->reloadChatBackgrounds();
    });
  };
  handlers.failed = [this](int code) { showBackgroundResult(code, QString()); };
  // The newer choice wins: the one still running is dropped without a word from it.
  backgroundUpload_.start(QUrl(account_.options().apiUrl), account_.session().access_token.toStdString(), job,
                          std::move(handlers));
  if (MainWindow* window = account_.mainWindow()) {
    window->chatPanel()->showToast(account_.i18n().tr(QStringLiteral("chat.background_uploading")));
  }
}

void BackgroundWiring::clearChatBackground(const QString& convId) {
  if (!account_.conversationSync()) return;
  QPointer<BackgroundWiring> self(this);
  // An empty file id removes the background. The reload then finds no id for the conversation and
  // gives its panels an empty pixmap.
  account_.conversationSync()->setBackground(convId, QString(), [self](int code) {
    if (!self) return;
    self->showBackgroundResult(code, QStringLiteral("chat.background_cleared"));
    self->reloadChatBackgrounds();
  });
}

// Turns a result code into a toast. The key is used for code 0 alone, so failure paths may pass an
// empty one; code 0 with an empty key shows nothing.
void BackgroundWiring::showBackgroundResult(int code, const QString& successKey) {
  MainWindow* window = account_.mainWindow();
  if (!window || !window->chatPanel()) return;
  const I18n& i18n = account_.i18n();
  QString text;
  if (code == 0) {
    if (!successKey.isEmpty()) text = i18n.tr(successKey);
  } else if (code == -1) {
    text = i18n.tr(QStringLiteral("common.network_error"));
  } else if (code == 1001 || code == 1004 || code == 6003) {
    text = i18n.tr(QStringLiteral("chat.background_invalid"));
  } else {
    text = i18n.errorText(code);
  }
  if (!text.isEmpty()) window->chatPanel()->showToast(text);
}

void BackgroundWiring::showChatBackground(const QString& convId, ChatPanel* panel) {
  ConversationSync* sync = account_.conversationSync();
  if (!panel || !sync) return;
  // Opening a chat is the user asking again: a download that failed earlier gets another try.
  const QString fileId = sync->backgroundFileId(convId);
  MediaDownloader* downloader = account_.downloader();
  // Has to come before loadChatBackground, which is what asks for the download again.
  if (!fileId.isEmpty() && downloader) downloader->clearFailure(fileId);
  loadChatBackground(panel);
}

// Compares what the panel should show with what was last applied to it, and acts on a difference.
// For a background not yet on this computer the entry goes from (id, empty path), with a blank
// background and a download requested, to (id, local path), when the picture is loaded.
void BackgroundWiring::loadChatBackground(ChatPanel* panel) {
  ConversationSync* sync = account_.conversationSync();
  EngineHost* host = account_.engineHost();
  if (!panel || !sync || !host) return;
  auto entry = std::find_if(backgroundPanels_.begin(), backgroundPanels_.end(),
                            [panel](const BackgroundPanel& p) { return p.panel == panel; });
  if (entry == backgroundPanels_.end()) {
    // The starting file id differs from the empty id of a chat without a background, so the first
    // pass goes through the comparison below and clears whatever the panel showed.
    backgroundPanels_.append(BackgroundPanel{panel, QStringLiteral("\x01"), QString()});
    // Appending may move the list's storage, so the iterator is taken anew.
    entry = backgroundPanels_.end() - 1;
  }
  const QString fileId = sync->backgroundFileId(panel->conversationId());
  QString local;
  if (!fileId.isEmpty() && host->store()) {
    local = QString::fromStdString(host->store()->localFile(fileId.toStdString()));
    // A recorded file that has since been moved or deleted counts as absent, which leads to a
    // download instead of a lasting blank.
    if (!local.isEmpty() && !QFileInfo(local).isFile()) local.clear();
  }
  MediaDownloader* downloader = account_.downloader();
  if (!fileId.isEmpty() && local.isEmpty() && downloader) {
    // Placed before the unchanged check on purpose of order: while the file is missing the entry
    // stays the same, and a retry after clearFailure would otherwise not be requested.
    downloader->download(fileId, QStringLiteral("background-") + fileId);
  }
  // Decoding again costs a full picture: only a changed file or path is applied anew.
  if (entry->fileId == fileId && entry->path == local) return;
  // Recorded before the load starts, because its callback compares against this path to tell
  // whether its picture is still wanted.
  entry->fileId = fileId;
  entry->path = local;
  if (local.isEmpty()) {
    panel->messageList()->setBackground(QPixmap());
    return;
  }
  // A background is whatever the chat's members chose: read as a bounded picture, a large one on a
  // worker while the chat shows without it.
  const QPointer<ChatPanel> target(panel);
  (void)PictureLoader::shared().load(local, PictureRequest::within(backgroundBox(panel)), this,
                                     [this, target, local](const PictureLoader::Loaded& loaded) {
                                       // The panel may have moved on while the picture was being
                                       // read. If it went from a.png to b.png, its entry now holds
                                       // b.png, so a late a.png matches nothing and is dropped.
                                       const bool current = std::any_of(
                                           backgroundPanels_.cbegin(), backgroundPanels_.cend(),
                                           [&](const BackgroundPanel& p) { return p.panel == target && p.path == local; });
                                       if (!target || !current) return;
                                       // A file that could not be decoded arrives as a null image
                                       // and leaves the chat with an empty background.
                                       target->messageList()->setBackground(
                                           loaded.image.isNull() ? QPixmap() : QPixmap::fromImage(loaded.image));
                                     });
}

void BackgroundWiring::reloadChatBackgrounds() {
  backgroundPanels_.removeIf([](const BackgroundPanel& p) { return p.panel.isNull(); });
  // Walked as a copy, since loadChatBackground changes entries and can append to the list. The
  // copied pointers still turn null if a panel is destroyed meanwhile, hence the check inside the
  // loop.
  const QList<BackgroundPanel> panels = backgroundPanels_;
  for (const BackgroundPanel& p : panels) {
    if (p.panel) loadChatBackground(p.panel);
  }
}

}  // namespace pellumo::desktop
