// Sending stickers, voice and files, and what becomes of their transfers: finished and failed
// uploads, downloads, transfers held for a token refresh, and uploads resumed after a restart.
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QSignalBlocker>

#include <algorithm>
#include <limits>

#include "core/engine/chat_engine.h"
#include "core/engine/media_paths.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/binder/forward_hooks.h"
#include "desktop/chat/binder/media_viewers.h"
#include "desktop/chat/dialogs/send_files_dialog.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/media/transfer_rules.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/media_uploader.h"
#include "desktop/host/upload_job.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

constexpr qint64 kDefaultLimitMb = 2048;
constexpr qint64 kLargestLimitMb = 4096;
constexpr qint64 kMiB = 1048576;

const QString kChatPurpose = QStringLiteral("chat");
const QString kStickerPurpose = QStringLiteral("sticker");

// "2 GB" for whole gigabytes, else "100 MB".
QString sizeText(qint64 megabytes) {
  if (megabytes >= 1024 && megabytes % 1024 == 0) return QStringLiteral("%1 GB").arg(megabytes / 1024);
  return QStringLiteral("%1 MB").arg(megabytes);
}

// Bigger than the limit; an empty or unreadable file (size 0) never is.
bool exceedsLimit(qint64 size, qint64 limitMb) { return size > 0 && (size - 1) / kMiB >= limitMb; }

// Recordings are 64-bit on the recorder's side and 32-bit in the message.
uint32_t clampedDuration(qint64 durationMs) {
  return uint32_t(std::clamp<qint64>(durationMs, 0, qint64(std::numeric_limits<uint32_t>::max())));
}

struct FileKind {
  int type = v1::MSG_FILE;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The message type of a file from its content type and whether its picture header reads.
FileKind kindOf(const QString& mime, const QSize& picture) {
  const bool valid = picture.width() >= 0 && picture.height() >= 0;
  FileKind kind;
  if (valid) {
    kind.width = uint32_t(picture.width());
    kind.height = uint32_t(picture.height());
  }
  if (mime == QLatin1String("image/gif") && valid) {
    kind.type = v1::MSG_GIF;
  } else if (mime.startsWith(QLatin1String("image/")) && valid) {
    kind.type = v1::MSG_IMAGE;
  } else if (mime.startsWith(QLatin1String("video/"))) {
    kind.type = v1::MSG_VIDEO;
  }
  return kind;
}

// Only the files written to be sent (pasted pictures, voice recordings) are removed, and only
// straight from the account's files folder.
bool isSendOnlyFile(const QFileInfo& file, const QString& filesDir) {
  if (filesDir.isEmpty() || !file.exists()) return false;
  const QString folder = QDir(filesDir).canonicalPath();
  if (folder.isEmpty() || QFileInfo(file.absolutePath()).canonicalFilePath() != folder) return false;
  const QString name = file.fileName();
  return name.startsWith(QLatin1String("capture_")) || name.startsWith(QLatin1String("voice-"));
}

}  // namespace

// ---- Services ----

void ChatBinder::connectUploader(MediaUploader* uploader) {
  if (uploader == nullptr) return;
  connect(uploader, &MediaUploader::finished, this, &ChatBinder::onUploadFinished);
  connect(uploader, &MediaUploader::failed, this, &ChatBinder::onUploadFailed);
}

void ChatBinder::connectDownloader(MediaDownloader* downloader) {
  if (downloader == nullptr) return;
  connect(downloader, &MediaDownloader::progress, this, &ChatBinder::onDownloadProgress);
  connect(downloader, &MediaDownloader::finished, this, &ChatBinder::onDownloadFinished);
  connect(downloader, &MediaDownloader::failed, this, &ChatBinder::onDownloadFailed);
}

VideoPosterService* ChatBinder::thumbnailer() const { return thumbnailer_; }

void ChatBinder::setThumbnailer(VideoPosterService* thumbnailer) {
  if (thumbnailer_) disconnect(thumbnailer_, nullptr, this, nullptr);
  thumbnailer_ = thumbnailer;
  if (thumbnailer == nullptr) return;
  connect(thumbnailer, &VideoPosterService::ready, this, &ChatBinder::reloadAll);
}

void ChatBinder::installMediaSend(ChatPanel* panel) {
  connect(panel, &ChatPanel::filesChosen, this,
          [this, panel](const QString& convId, const QStringList& paths) { (void)sendFiles(panel, convId, paths); });
  connect(panel, &ChatPanel::voiceRecorded, this,
          [this, panel](const QString& convId, const QString& path, const QString& mime, qlonglong durationMs) {
            sendVoice(panel, convId, path, mime, durationMs);
          });
  // The hook stays with the panel, which may outlive the binder; the translations outlive both.
  const I18n* i18n = &i18n_;
  QPointer<ChatPanel> weak(panel);
  panel->sendConfirmHook = [i18n, weak](const QStringList& paths, const QImage& image) {
    if (!weak) return false;
    auto* dialog = new SendFilesDialog(weak->title(), paths, image, *i18n, weak);
    QPointer<SendFilesDialog> guard(dialog);
    const int answer = dialog->exec();
    // Closing the panel during the dialog deletes the dialog with it.
    if (!guard) return false;
    dialog->deleteLater();
    return answer == QDialog::Accepted;
  };
}

// ---- Sending ----

void ChatBinder::startUpload(const QString& convId, const std::string& clientMsgId, const QString& localPath,
                             const QString& mime, const QString& purpose) {
  if (!uploader_) return;
  UploadJob job;
  job.convId = convId;
  job.clientMsgId = QString::fromStdString(clientMsgId);
  job.path = localPath;
  job.name = QFileInfo(localPath).fileName();
  job.mime = mime;
  job.purpose = purpose;
  uploader_->upload(job);
}

void ChatBinder::sendVoice(ChatPanel* panel, const QString& convId, const QString& path, const QString& mime,
                           qint64 durationMs) {
  ChatEngine* engine = host_->engine();
  if (engine == nullptr || !uploader_) return;
  const QFileInfo info(path);
  MediaDraft draft;
  draft.localPath = info.absoluteFilePath().toStdString();
  draft.name = info.fileName().toStdString();
  draft.mime = mime.toStdString();
  draft.size = uint64_t(std::max<qint64>(info.size(), 0));
  draft.durationMs = clampedDuration(durationMs);
  draft.purpose = kChatPurpose.toStdString();
  const quint64 before = reloads_;
  const std::string clientMsgId = engine->composeMedia(convId.toStdString(), convKindOf(convId), v1::MSG_VOICE, draft);
  if (clientMsgId.empty()) {
    if (panel != nullptr) panel->showToast(notStoredText());
    return;
  }
  startUpload(convId, clientMsgId, info.absoluteFilePath(), mime, kChatPurpose);
  showOwnWrite(panel, convId, before);
}

void ChatBinder::sendSticker(ChatPanel* panel, const QString& convId, const QString& localPath, const QString& mime,
                             int width, int height) {
  ChatEngine* engine = host_->engine();
  if (engine == nullptr || !uploader_) return;
  const QFileInfo info(localPath);
  if (!info.exists() || !info.isFile()) return;
  MediaDraft draft;
  draft.localPath = info.absoluteFilePath().toStdString();
  draft.name = info.fileName().toStdString();
  draft.mime = mime.toStdString();
  draft.size = uint64_t(std::max<qint64>(info.size(), 0));
  draft.width = uint32_t(std::max(width, 0));
  draft.height = uint32_t(std::max(height, 0));
  draft.purpose = kStickerPurpose.toStdString();
  const quint64 before = reloads_;
  // Stickers travel as animated pictures; the purpose tells the server what the file is.
  const std::string clientMsgId = engine->composeMedia(convId.toStdString(), convKindOf(convId), v1::MSG_GIF, draft);
  if (clientMsgId.empty()) {
    if (panel != nullptr) panel->showToast(notStoredText());
    return;
  }
  startUpload(convId, clientMsgId, info.absoluteFilePath(), mime, kStickerPurpose);
  showOwnWrite(panel, convId, before);
}

qint64 ChatBinder::fileLimitMiB() const {
  if (!fileLimitMb) return kDefaultLimitMb;
  const qint64 limit = fileLimitMb();
  return limit < 1 ? kDefaultLimitMb : std::min(limit, kLargestLimitMb);
}

bool ChatBinder::sendFiles(ChatPanel* panel, const QString& convId, const QStringList& paths) {
  ChatEngine* engine = host_->engine();
  if (engine == nullptr || !uploader_) return false;
  const qint64 limitMb = fileLimitMiB();
  const int convKind = convKindOf(convId);
  const std::string conv = convId.toStdString();
  const QMimeDatabase mimes;
  const quint64 before = reloads_;
  bool refused = false;
  bool unstored = false;
  // Uploads start once their messages are surely stored.
  struct Composed {
    std::string clientMsgId;
    QString path;
    QString mime;
  };
  std::vector<Composed> composed;
  // The engine's change notice of each stored message would rebuild the rows once per file: the
  // notices of the whole batch go out as one, to every listener, once the files are stored.
  const bool batched = paths.size() > 1;
  MessageStore* store = batched ? host_->store() : nullptr;
  {
    const QSignalBlocker notices(batched ? host_ : nullptr);
    if (store != nullptr) (void)store->beginBatch();
    for (const QString& path : paths) {
      const QFileInfo info(path);
      const qint64 size = std::max<qint64>(info.size(), 0);
      if (exceedsLimit(size, limitMb)) {
        refused = true;
        continue;
      }
      const QString mime = mimes.mimeTypeForFile(path).name();
      QImageReader reader(path);
      const FileKind kind = kindOf(mime, reader.size());
      const QString absolute = info.absoluteFilePath();
      MediaDraft draft;
      draft.localPath = absolute.toStdString();
      draft.name = info.fileName().toStdString();
      draft.mime = mime.toStdString();
      draft.size = uint64_t(size);
      draft.width = kind.width;
      draft.height = kind.height;
      draft.purpose = kChatPurpose.toStdString();
      const std::string clientMsgId = engine->composeMedia(conv, convKind, kind.type, draft);
      if (clientMsgId.empty()) {
        unstored = true;
        continue;
      }
      composed.push_back(Composed{clientMsgId, absolute, mime});
    }
    // A batch that did not commit may have lost any of its messages: only those still stored go up.
    if (store != nullptr && !store->endBatch()) {
      const auto lost = [&](const Composed& message) {
        return !store->messageByClientId(conv, message.clientMsgId).has_value();
      };
      const auto kept = std::remove_if(composed.begin(), composed.end(), lost);
      unstored = unstored || kept != composed.end();
      composed.erase(kept, composed.end());
    }
  }
  for (const Composed& message : composed) {
    startUpload(convId, message.clientMsgId, message.path, message.mime, kChatPurpose);
  }
  const bool stored = !composed.empty();
  if (batched && (stored || unstored)) emit host_->conversationChanged(convId);
  if (panel == nullptr) return stored;
  if (unstored) {
    panel->showToast(notStoredText());
  } else if (refused) {
    panel->showToast(i18n_.tr(QStringLiteral("file.too_large_size"), {{QStringLiteral("size"), sizeText(limitMb)}}));
  }
  showOwnWrite(panel, convId, before);
  return stored;
}

void ChatBinder::sendEditedImage(const QString& path) {
  QPointer<ChatBinder> self(this);
  QWidget* viewer = imageViewer();
  const ForwardChoice choice = chooseForwardTargets(viewer, 1);
  if (!self || choice.target.isEmpty()) return;
  ChatPanel* panel = imageViewerPanel();
  // The note goes only with a picture that was stored for sending.
  if (!sendFiles(panel, choice.target, {path})) return;
  if (!sendPlainText(choice.target, choice.note)) {
    if (panel != nullptr) panel->showToast(notStoredText());
    return;
  }
  // A panel showing the chosen conversation shows the new row instead.
  if (panel != nullptr && panel->conversationId() != choice.target) {
    panel->showToast(i18n_.tr(QStringLiteral("notes.share_sent")));
  }
}

// ---- Upload results ----

// Progress changes only the percent of the uploading rows: they are refreshed alone, at most once
// per interval, instead of reloading the conversation.
void ChatBinder::onUploadProgress(const QString& convId, const QString& clientMsgId, int) {
  uploadDirty_[convId].insert(clientMsgId);
  if (!uploadTimer_.isActive()) uploadTimer_.start();
}

void ChatBinder::refreshUploadPercents(const QString& convId, const QSet<QString>& keys) {
  const auto percentOf = [this](const QString& key) { return uploader_ ? uploader_->uploadPercent(key) : -1; };
  // The kept page is reused by later reloads: it must not bring back an older percent.
  if (const auto cache = pageCache_.find(convId); cache != pageCache_.end()) {
    for (const QString& key : keys) {
      const auto row = cache->rows.find(key);
      if (row != cache->rows.end() && row->item.state == MessageItem::StateSending) row->item.uploadPercent = percentOf(key);
    }
  }
  bool unknown = false;
  for (ChatPanel* panel : panelsShowing(convId)) {
    PanelState& state = stateOf(panel);
    MessageListView* list = panel->messageList();
    for (const QString& key : keys) {
      const auto known = state.shown.find(key);
      if (known == state.shown.end() || !list->hasRow(key)) {
        unknown = true;
        continue;
      }
      const int percent = percentOf(key);
      if (known->state != MessageItem::StateSending) {
        // A late tick of a finished upload needs nothing; a running one on a row shown otherwise
        // needs the stored state.
        if (percent >= 0) unknown = true;
        continue;
      }
      if (known->uploadPercent == percent) continue;
      MessageItem item = *known;
      item.uploadPercent = percent;
      list->updateItem(item);
      ++rowUpdates_;
      state.shown.insert(key, item);
    }
  }
  if (unknown) onConversationChanged(convId);
}

void ChatBinder::onUploadFinished(const QString& convId, const QString& clientMsgId,
                                  const pellumo::UploadResult& result) {
  MessageStore* store = host_->store();
  const QString filesDir = host_->filesDir();
  const auto localFileOf = [&]() -> QString {
    if (result.fileId.empty() || store == nullptr) return {};
    const std::string recorded = store->localFile(result.fileId);
    if (recorded.empty()) return {};
    return QString::fromStdString(resolveMediaPath(filesDir.toStdString(), recorded));
  };
  const QString earlier = localFileOf();
  const quint64 before = reloads_;
  if (ChatEngine* engine = host_->engine()) engine->attachUpload(convId.toStdString(), clientMsgId.toStdString(), result);
  const QString now = localFileOf();
  if (!earlier.isEmpty()) {
    const QFileInfo old(earlier);
    if ((now.isEmpty() || old != QFileInfo(now)) && isSendOnlyFile(old, filesDir)) QFile::remove(old.absoluteFilePath());
  }
  if (reloads_ == before) onConversationChanged(convId);
}

void ChatBinder::onUploadFailed(const QString& convId, const QString& clientMsgId, int code) {
  if (isTokenRejected(code)) {
    // The row keeps its sending state until the refresh decides.
    heldUploads_.append({convId, clientMsgId});
    emit tokenRejected();
    return;
  }
  const quint64 before = reloads_;
  if (ChatEngine* engine = host_->engine()) engine->failMessage(convId.toStdString(), clientMsgId.toStdString(), code);
  if (reloads_ == before) onConversationChanged(convId);
}

void ChatBinder::resumeUploads() {
  ChatEngine* engine = host_->engine();
  if (engine == nullptr || !uploader_) return;
  // A running upload submitted again would start over: only those not running go.
  const QPointer<MediaUploader> uploader = uploader_;
  const auto percentOf = [uploader](const QString& key) { return uploader ? uploader->uploadPercent(key) : -1; };
  for (const UploadJob& job : uploadsToResubmit(engine->pendingUploads(), percentOf)) {
    if (!uploader_) return;
    uploader_->upload(job);
  }
}

void ChatBinder::flushQueuedUploads() {
  const qsizetype heldDownloads = heldDownloads_.size();
  const QStringList downloads = std::exchange(heldDownloads_, {});
  if (downloader_) {
    for (const QString& fileId : downloads) downloader_->clearFailure(fileId);
  }
  if (!heldUploads_.isEmpty()) {
    heldUploads_.clear();
    resumeUploads();
  }
  if (heldDownloads > 0) reloadAll();
}

void ChatBinder::failHeldUploads(bool networkError) {
  const QList<QPair<QString, QString>> held = std::exchange(heldUploads_, {});
  // Held downloads stay failed; a click tries them again.
  heldDownloads_.clear();
  const int code = heldUploadFailureCode(networkError);
  for (const auto& [convId, clientMsgId] : held) {
    const quint64 before = reloads_;
    if (ChatEngine* engine = host_->engine()) engine->failMessage(convId.toStdString(), clientMsgId.toStdString(), code);
    if (reloads_ == before) onConversationChanged(convId);
  }
}

// ---- Download results ----

void ChatBinder::onDownloadFinished(const QString& fileId, const QString& path) {
  if (MessageStore* store = host_->store()) store->setLocalFile(fileId.toStdString(), path.toStdString());
  reloadAll();
  finishMergedDownload(fileId, path, 0);
}

void ChatBinder::onDownloadFailed(const QString& fileId, int code) {
  if (isTokenRejected(code)) {
    if (!heldDownloads_.contains(fileId)) heldDownloads_.append(fileId);
    emit tokenRejected();
  }
  reloadAll();
  finishMergedDownload(fileId, {}, code);
}

void ChatBinder::onDownloadProgress(const QString& fileId, int percent) {
  // Rows read the percent from the downloader; one reload per interval is enough.
  if (!reloadTimer_.isActive()) reloadTimer_.start();
  showMergedDownloadProgress(fileId, percent);
}

}  // namespace pellumo::desktop
