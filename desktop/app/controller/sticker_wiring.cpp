// The account's stickers in chats: the sticker panel of a chat panel, sending saved stickers
// (already on the server, so nothing is uploaded) and official ones, adding a message's file to the
// saved stickers, and a local copy of every saved sticker.
#include "desktop/app/controller/sticker_wiring.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "core/engine/chat_engine.h"
#include "core/engine/upload_result.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/shell/push_dispatcher.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/favorites/sticker.h"
#include "desktop/favorites/sticker_panel.h"
#include "desktop/favorites/stickers.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

StickerWiring::StickerWiring(Account& account) : account_(account) {
  stickers_ = std::make_unique<Stickers>(account_.api(), nullptr);
  connect(stickers_.get(), &Stickers::changed, this, &StickerWiring::ensureStickerFiles);
  if (ChatBinder* binder = account_.chatBinder()) {
    binder->setStickersEnabled(true);
    connect(binder, &ChatBinder::addStickerRequested, this, &StickerWiring::addSticker);
  }
  account_.pushHooks().loadStickers = [this] {
    if (stickers_) stickers_->load();
  };
}

StickerWiring::~StickerWiring() = default;

void StickerWiring::start() {
  const QString folder = account_.folder();
  if (!folder.isEmpty()) stickers_->setCachePath(folder + QStringLiteral("/stickers_cache.json"));
  stickers_->load();
}

QString StickerWiring::stickerLocalPath(const QString& fileId) const {
  EngineHost* host = account_.engineHost();
  if (!host || !host->store() || fileId.isEmpty()) return {};
  const QString path = QString::fromStdString(host->store()->localFile(fileId.toStdString()));
  return !path.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

void StickerWiring::ensureStickerFiles() {
  fileCursor_ = 0;
  queueStickerFiles();
}

void StickerWiring::queueStickerFiles() {
  if (fileStepQueued_) return;
  fileStepQueued_ = true;
  QTimer::singleShot(0, this, &StickerWiring::stepStickerFiles);
}

void StickerWiring::stepStickerFiles() {
  fileStepQueued_ = false;
  MediaDownloader* downloader = account_.downloader();
  if (!stickers_ || !downloader) return;
  if (watched_ != downloader) {
    watched_ = downloader;
    // A download that ends makes room for the next sticker's.
    const auto goOn = [this] {
      if (fileCursor_ < stickers_->items().size()) queueStickerFiles();
    };
    connect(downloader, &MediaDownloader::finished, this, goOn);
    connect(downloader, &MediaDownloader::failed, this, goOn);
  }
  const QList<Sticker>& items = stickers_->items();
  const qsizetype end = std::min(items.size(), fileCursor_ + kFileSlice);
  while (fileCursor_ < end && downloader->inFlightCount() < kFilesAtOnce) {
    const Sticker& sticker = items.at(fileCursor_++);
    // The downloader refuses a file already on its way, so this may run often.
    if (stickerLocalPath(sticker.fileId).isEmpty()) downloader->download(sticker.fileId, stickerFileName(sticker));
  }
  // A full slice goes on next turn; a walk held by running downloads goes on when one ends.
  if (fileCursor_ < items.size() && downloader->inFlightCount() < kFilesAtOnce) queueStickerFiles();
}

void StickerWiring::showStickerPanel(ChatPanel* panel, const QString& convId, QWidget* anchor) {
  if (!stickers_ || !panel || !anchor) return;
  ensureStickerFiles();
  auto* popup = new StickerPanel(
      stickers_.get(), [this](const QString& fileId) { return stickerLocalPath(fileId); }, account_.i18n(), panel);
  QPointer<ChatPanel> weak(panel);
  connect(popup, &StickerPanel::picked, this,
          [this, weak, convId](const Sticker& sticker) { sendCustomSticker(weak.data(), convId, sticker); });
  connect(popup, &StickerPanel::officialPicked, this,
          [this, weak, convId](const QString& path, const QString& mime, int width, int height) {
            // An official sticker goes only into a panel that is still there.
            ChatBinder* binder = account_.chatBinder();
            if (binder && weak) binder->sendSticker(weak, convId, path, mime, width, height);
          });
  connect(popup, &StickerPanel::failed, this, [this, weak](int code) {
    if (!weak) return;
    const I18n& i18n = account_.i18n();
    weak->showToast(code == -1 ? i18n.tr(QStringLiteral("common.network_error")) : i18n.errorText(code));
  });
  popup->popupAbove(anchor);
}

void StickerWiring::sendCustomSticker(ChatPanel* panel, const QString& convId, const Sticker& sticker) {
  if (!account_.engineHost() || !account_.engineHost()->engine() || !panel) return;
  const QString local = stickerLocalPath(sticker.fileId);
  if (local.isEmpty()) {
    // A download that failed before is tried again now that the user asks for the sticker, ahead
    // of the others.
    if (MediaDownloader* downloader = account_.downloader()) {
      downloader->clearFailure(sticker.fileId);
      downloader->download(sticker.fileId, stickerFileName(sticker));
    }
    ensureStickerFiles();
    panel->showToast(account_.i18n().tr(QStringLiteral("sticker.downloading")));
    return;
  }
  MediaDraft draft;
  draft.localPath = local.toStdString();
  draft.name = QFileInfo(local).fileName().toStdString();
  draft.mime = sticker.mime.toStdString();
  draft.size = uint64_t(std::max<qint64>(sticker.size, 0));
  draft.width = uint32_t(std::max(sticker.width, 0));
  draft.height = uint32_t(std::max(sticker.height, 0));
  draft.durationMs = 0;
  draft.purpose = "chat";
  const int32_t convType = convId.startsWith(QLatin1String("g_")) ? v1::CONV_GROUP : v1::CONV_SINGLE;
  ChatEngine* engine = account_.engineHost()->engine();
  const std::string clientMsgId = engine->composeMedia(convId.toStdString(), convType, v1::MSG_GIF, draft);
  if (clientMsgId.empty()) {
    panel->showToast(account_.i18n().tr(QStringLiteral("note.send_failed")));
    return;
  }
  // The file is on the server already: the message carries its id and nothing is uploaded.
  UploadResult result;
  result.fileId = sticker.fileId.toStdString();
  result.width = sticker.width;
  result.height = sticker.height;
  engine->attachUpload(convId.toStdString(), clientMsgId, result);
}

void StickerWiring::addSticker(ChatPanel* panel, const QString& fileId) {
  if (!stickers_) return;
  QPointer<ChatPanel> weak(panel);
  QPointer<StickerWiring> self(this);
  stickers_->addWithReason(fileId, [self, weak](int code, const QString& reason) {
    if (!self || !weak) return;
    const I18n& i18n = self->account_.i18n();
    if (code == 0) {
      weak->showToast(i18n.tr(QStringLiteral("sticker.added")));
    } else if (code == 1001) {
      const QString key = stickerErrorText(reason);
      weak->showToast(i18n.tr(key.isEmpty() ? QStringLiteral("sticker.add_rejected") : key));
    } else if (code == -1) {
      weak->showToast(i18n.tr(QStringLiteral("common.network_error")));
    } else {
      weak->showToast(i18n.errorText(code));
    }
  });
}

}  // namespace pellumo::desktop
