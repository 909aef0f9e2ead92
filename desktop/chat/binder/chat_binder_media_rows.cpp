// Media rows: their downloads and thumbnails, and opening a message.
#include "desktop/chat/binder/chat_binder.h"

#include <QFileInfo>

#include "core/engine/media_paths.h"
#include "core/engine/media_view.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "core/util/format.h"
#include "desktop/chat/binder/media_viewers.h"
#include "desktop/chat/composer/voice_player.h"
#include "desktop/chat/dialogs/merged_dialog.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/chat/items/item_row.h"
#include "desktop/chat/items/merged_record.h"
#include "desktop/chat/items/message_keys.h"
#include "desktop/chat/items/message_links.h"
#include "desktop/chat/list/file_icons.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/media/auto_download.h"
#include "desktop/chat/media/file_opener.h"
#include "desktop/chat/media/file_size_lookup.h"
#include "desktop/chat/media/pending_save.h"
#include "desktop/chat/media/thumbnail_cache.h"
#include "desktop/chat/media/transfer_rules.h"
#include "desktop/chat/media/voice_playback.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/derived_files.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/settings/storage_preferences.h"
#include "desktop/ui/picture_reader.h"
#include "desktop/host/media_uploader.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

// Both limits go to fitThumbnail through fitted(), so picture rows and video posters are sized by
// the same pair of bounds.
constexpr int kThumbMax = 240;
constexpr int kThumbMin = 60;
// Counts messages, not pictures: text rows use up the page too, so a clicked picture can lie
// outside the newest page. openImageGallery handles that with a second query.
constexpr int kGalleryPage = 1000;
// Marks a key built from a file id instead of from a conversation row. openMergedRow puts it in
// front and openLocalMedia takes it off again, so "merged:f1" gives back "f1".
constexpr char kMergedKeyPrefix[] = "merged:";

QString qstr(const std::string& text) { return QString::fromStdString(text); }

QSize fitted(quint32 width, quint32 height) {
  const auto [w, h] = fitThumbnail(width, height, kThumbMax, kThumbMin);
  return {w, h};
}

// Gate of fillMedia: a row of another type leaves there untouched, before a MediaView is built for
// it.
bool isMediaType(int type) {
  return type == v1::MSG_IMAGE || type == v1::MSG_GIF || type == v1::MSG_VIDEO || type == v1::MSG_VOICE ||
         type == v1::MSG_FILE;
}

// Still pictures and GIFs take the same way here: both become KindImage rows and both join the
// gallery.
bool isPicture(int type) { return type == v1::MSG_IMAGE || type == v1::MSG_GIF; }

// The size a message claims, as the signed size the rules take.
qint64 sizeOf(const MediaView& media) { return qint64(qMin<quint64>(media.size, quint64(INT64_MAX))); }

// The local path of a media when its file is there.
QString existingPath(const std::string& path) {
  // A path can be recorded for a file that has been deleted since. Such a path, or one that names
  // a folder, comes back empty, and callers read empty as "not downloaded".
  const QString local = qstr(path);
  return !local.isEmpty() && QFileInfo(local).isFile() ? local : QString();
}

// Tells from the content, not the name, whether the picture reader can decode the file.
bool readableImage(const QString& path) { return PictureReader::probe(path).ok(); }

}  // namespace

// Creates the helpers that media rows need and hooks the binder into the item builder, whose
// services call back here while rows are built. builder_ must exist before this runs. The
// callbacks hold a plain this, so they must not be called once the binder is gone.
void ChatBinder::installMediaRows() {
  sizeLookup_ = new FileSizeLookup(api_, this);
  thumbnailCache_ = std::make_shared<ThumbnailCache>();
  // A large server thumbnail is decoded on a worker; the rows waiting for it show it after.
  thumbnailCache_->decodeLaterFor(this, [this] { reloadAll(); });
  links_ = new MessageLinks(std::make_unique<DesktopLinkOpener>(), this);
  connect(links_, &MessageLinks::appLinkRequested, this, &ChatBinder::appLinkRequested);
  ItemServices& services = builder_->services();
  services.fillMedia = [this](MessageItem& item, const ItemRow& row) { fillMedia(item, row); };
  // A link's picture comes without a claimed size. The 0 skips the first check in
  // autoDownloadPicture and leaves the decision to the server's size alone.
  services.autoDownloadLinkImage = [this](const QString& fileId, const QString& name) {
    autoDownloadPicture(fileId, name, 0);
  };
  mergedRowOpener = [this](const MergedRow& row) { openMergedRow(row); };
  // The panel travels with the lambda because a key means something only within a conversation:
  // openMessage looks it up in the one that panel shows.
  addPanelBinding([this](ChatPanel* panel) {
    connect(panel->messageList(), &MessageListView::openRequested, this,
            [this, panel](const QString& key) { openMessage(panel, key); });
  });
}

void ChatBinder::setFileOpener(FileOpener* opener) { fileOpener_ = opener; }

FileOpener* ChatBinder::fileOpener() const { return fileOpener_; }

MessageLinks& ChatBinder::messageLinks() { return *links_; }

// A link is tried even without a panel, only nothing is told then. An invalid link is told here
// from the outcome, while a browser that fails to open is told through the callback.
void ChatBinder::openLink(ChatPanel* panel, const QString& link) {
  const MessageLinks::Outcome outcome = links_->openLink(link, panel, browserFailedToast(panel));
  if (panel == nullptr) return;
  if (outcome == MessageLinks::Outcome::Invalid) panel->showToast(i18n_.tr(QStringLiteral("channel.invite_invalid")));
}

// The text is translated now and kept in the closure, so the callback needs neither the binder nor
// i18n_ when it runs. Without a panel there is nowhere to tell, and the function returned is
// empty.
std::function<void()> ChatBinder::browserFailedToast(ChatPanel* panel) const {
  if (panel == nullptr) return {};
  // The panel is the context: the toast is dropped with it.
  return [panel, text = i18n_.tr(QStringLiteral("common.browser_failed"))] { panel->showToast(text); };
}

ImageViewerWindow* ChatBinder::imageViewer() const { return imageViewer_; }

VideoPlayerWindow* ChatBinder::videoWindow() const { return videoWindow_; }

ChatPanel* ChatBinder::imageViewerPanel() const { return imageViewerPanel_; }

// ---- The row fill ----

void ChatBinder::fillMedia(MessageItem& item, const ItemRow& row) {
  const StoredMessage& stored = row.stored();
  // A recalled message stops here, so its file is neither shown nor downloaded by this fill.
  if (stored.recalled || !isMediaType(stored.type)) return;
  const std::optional<MediaView> media = builder_->mediaView(stored);
  if (!media) return;
  const QString fileId = qstr(media->fileId);
  const QString name = qstr(media->name);
  // A first choice for all media types. The video case below replaces it with KindVideo, and plain
  // files keep KindFile.
  item.kind = isPicture(media->type) ? MessageItem::KindImage : MessageItem::KindFile;
  // Stays empty unless the file is on the disk now. The cases below start downloads and look for
  // thumbnails only while it is empty, and so does the status text at the end.
  item.localPath = existingPath(media->localPath);

  switch (media->type) {
    case v1::MSG_VOICE:
      fillVoice(item, *media);
      item.voicePlayed = builder_->isVoicePlayed(row);
      builder_->fillTranscript(item, row);
      break;
    case v1::MSG_VIDEO: {
      item.kind = MessageItem::KindVideo;
      item.text = name;
      const QString sizeText = qstr(formatBytes(media->size));
      const QString durationText = media->durationMs != 0 ? qstr(formatDuration(media->durationMs)) : QString();
      // A video whose message gives no duration shows its size alone, without the separating dot.
      item.detail = durationText.isEmpty() ? sizeText : durationText + QStringLiteral(" · ") + sizeText;
      QImage poster;
      // The poster has two sources that never mix: a frame from the local file, or the server's
      // thumbnail when there is no local file. A downloaded video that yields no frame stays
      // without a poster and asks the server for nothing.
      if (thumbnailer_ && !item.localPath.isEmpty()) poster = thumbnailer_->thumbnail(item.localPath);
      if (poster.isNull() && item.localPath.isEmpty()) poster = derivedThumbnail(fileId);
      if (item.localPath.isEmpty()) autoDownloadVideo(fileId, name);
      if (!poster.isNull()) {
        // The message's own dimensions win, and one that is 0 is taken from the poster: a message
        // with 0 x 0 and a poster of 320 x 180 calls fitted(320, 180). Without a poster no display
        // size is set here, and the row keeps its name and detail text.
        item.displaySize = fitted(media->width != 0 ? media->width : quint32(poster.width()),
                                  media->height != 0 ? media->height : quint32(poster.height()));
        item.thumbnail = poster;
        item.durationText = durationText;
      }
      break;
    }
    case v1::MSG_IMAGE:
    case v1::MSG_GIF:
      // Computed from the dimensions in the message, not from a decoded picture, so the row has
      // the same size before and after the download.
      item.displaySize = fitted(media->width, media->height);
      item.text.clear();
      if (item.localPath.isEmpty()) {
        autoDownloadPicture(fileId, name, sizeOf(*media));
        // The server's thumbnail stands in for the picture until the file is there.
        // derivedThumbnail is called first because it starts the fetch when nothing is cached, and
        // a null image means there is nothing to show yet. Once localPath is set, the download
        // text at the end is not filled.
        if (!derivedThumbnail(fileId).isNull()) item.localPath = derivedFiles_->cachedPath(fileId, DerivedKind::Thumb);
      }
      break;
    default:
      item.text = name;
      item.detail = qstr(formatBytes(media->size));
      if (item.localPath.isEmpty()) {
        // A file without a size in its message waits for a click.
        if (sizeOf(*media) > 0 && autoDownloadAllowed()) autoDownloadPicture(fileId, name, sizeOf(*media));
        // Only a file named like a picture asks for a thumbnail. The name is tested first because
        // derivedThumbnail would start a fetch for any other file as well.
        if (isImageFileName(item.text) && !derivedThumbnail(fileId).isNull()) {
          item.localPath = derivedFiles_->cachedPath(fileId, DerivedKind::Thumb);
        }
      }
      break;
  }

  // An upload is looked up by the row's key, a download by its file id.
  if (uploader_ && item.state == MessageItem::StateSending) item.uploadPercent = uploader_->uploadPercent(item.key);
  if (item.localPath.isEmpty()) item.downloadText = downloadStatusText(fileId);
}

// When autoDownloadSetting is set, its answer replaces autoDownloadEnabled() altogether. It is
// asked on each call, so a change counts from the next row fill on.
bool ChatBinder::autoDownloadAllowed() const {
  if (autoDownloadSetting) return autoDownloadSetting();
  return autoDownloadEnabled();
}

// Downloads a file without a click when its size permits. A claimed size of 0 means unknown and
// goes straight on to the server's size. Despite the name, fillMedia also uses this for plain
// files.
void ChatBinder::autoDownloadPicture(const QString& fileId, const QString& name, qint64 claimedSize) {
  if (fileId.isEmpty() || !downloader_) return;
  // A size in the message is the sender's word: it can hold a download back, never let one
  // through. The server's size decides.
  if (claimedSize > 0 && !shouldAutoDownload(claimedSize)) return;
  // A size already known settles the matter at once, also when it is too large: the function
  // returns either way and no second lookup is made.
  if (const std::optional<qint64> known = sizeLookup_->knownSize(fileId)) {
    if (shouldAutoDownload(*known)) downloader_->download(fileId, name);
    return;
  }
  // The answer can come after the binder or the downloader is gone, so the callback holds a weak
  // pointer and tests both before it downloads.
  QPointer<ChatBinder> self(this);
  sizeLookup_->lookUp(fileId, [self, fileId, name](qint64 size) {
    if (!self || !self->downloader_ || !shouldAutoDownload(size)) return;
    self->downloader_->download(fileId, name);
  });
}

// Stricter than for pictures: a video also needs automatic downloads to be allowed and autoplay to
// be on. There is no claimed size to test, so only the server's size counts.
void ChatBinder::autoDownloadVideo(const QString& fileId, const QString& name) {
  if (fileId.isEmpty() || !downloader_ || !autoDownloadAllowed() || !MessageListView::emojiAutoplay()) return;
  if (const std::optional<qint64> known = sizeLookup_->knownSize(fileId)) {
    if (shouldAutoDownload(*known)) downloader_->download(fileId, name);
    return;
  }
  QPointer<ChatBinder> self(this);
  sizeLookup_->lookUp(fileId, [self, fileId, name](qint64 size) {
    // Both settings are asked again, since the user may have turned one off while the lookup was
    // running.
    if (!self || !shouldAutoDownload(size) || !self->autoDownloadAllowed() || !MessageListView::emojiAutoplay() ||
        !self->downloader_) {
      return;
    }
    self->downloader_->download(fileId, name);
  });
}

// Gives the server's thumbnail, or a null image while there is none to show. Null is not a final
// answer: the row is filled again when rows are reloaded, and this is asked once more.
QImage ChatBinder::derivedThumbnail(const QString& fileId) {
  if (!derivedFiles_ || fileId.isEmpty()) return {};
  // Thumbnails of another service's folder are not this one's.
  if (thumbnailSource_ != derivedFiles_) {
    thumbnailCache_->clear();
    thumbnailSource_ = derivedFiles_.data();
  }
  const QString path = derivedFiles_->cachedPath(fileId, DerivedKind::Thumb);
  if (path.isEmpty()) {
    // Nothing is waited for here. When the service reports the thumbnail as ready,
    // onRenditionOutcome reloads the rows, and the next call finds a cached path.
    derivedFiles_->fetch(fileId, DerivedKind::Thumb);
    return {};
  }
  return thumbnailCache_->image(path);
}

QString ChatBinder::downloadStatusText(const QString& fileId) const {
  if (!downloader_ || fileId.isEmpty()) return {};
  const bool failed = downloader_->hasFailed(fileId);
  // The leading scope is needed: this method hides the free function of the same name, and without
  // it the call would look up the member. The failure code is asked for only after a failure and
  // is 0 otherwise.
  return ::pellumo::desktop::downloadStatusText(i18n_, downloader_->downloadPercent(fileId), failed,
                                                failed ? downloader_->failureCode(fileId) : 0);
}

// ---- Opening a message ----

void ChatBinder::openMessage(ChatPanel* panel, const QString& key) {
  if (panel == nullptr) return;
  const QString convId = panel->conversationId();
  // A click brings only a key, so the message is looked up anew. A key that no longer resolves
  // does nothing.
  const std::optional<StoredMessage> stored = storedByKey(convId, key);
  if (!stored) return;
  const ItemRow row(*stored);
  // The card helpers below serve as parsers here. They write into an item, but only their return
  // value is used, and scratch is thrown away.
  MessageItem scratch;
  // A note ends here even when it yields no share id, so it never falls through to the media code.
  if (stored->type == v1::MSG_NOTE && !stored->recalled) {
    const QString shareId = builder_->fillNoteCard(scratch, row);
    if (!shareId.isEmpty()) emit noteShareOpenRequested(panel, shareId);
    return;
  }
  if (const std::optional<QUrl> map = builder_->fillLocationCard(scratch, row)) {
    if (!links_->openUrl(*map, panel, browserFailedToast(panel)))
      panel->showToast(i18n_.tr(QStringLiteral("common.browser_failed")));
    return;
  }
  if (const std::optional<QString> link = builder_->fillLinkCard(scratch, row)) {
    openLink(panel, *link);
    return;
  }
  if (const std::optional<CoinCardRef> card = builder_->coinCardRef(row)) {
    emit coinOpenRequested(panel, *card);
    return;
  }
  if (stored->type == v1::MSG_MERGED && !stored->recalled) {
    openMerged(panel, *stored);
    return;
  }
  if (stored->recalled) return;
  openMedia(panel, key, *stored);
}

// Tries four ways in turn: the document opener, the server's playable audio, the local file, and
// last a download. The first that applies ends the call. A click on a file that is not here yet
// therefore only starts its download and refreshes the conversation.
void ChatBinder::openMedia(ChatPanel* panel, const QString& key, const StoredMessage& stored) {
  const std::optional<MediaView> view = builder_->mediaView(stored);
  if (!view) return;
  const MediaView& media = *view;
  const QString convId = panel->conversationId();
  const QString fileId = qstr(media.fileId);
  const QString name = qstr(media.name);
  const QString local = existingPath(media.localPath);

  // The opener is asked first and gets the request even when local is empty. If it returns false,
  // the click goes on to the steps below.
  if (media.type == v1::MSG_FILE && openDocument(DocRequest{fileId, name, local, convId, key})) return;
  // The rendition made for playing goes before the local file, even when both are there.
  // clearPending forgets a voice still pending from an earlier click before this one is toggled.
  if (media.type == v1::MSG_VOICE && derivedFiles_ && !fileId.isEmpty()) {
    const QString playable = derivedFiles_->cachedPath(fileId, DerivedKind::Play);
    if (!playable.isEmpty()) {
      markVoicePlayed(stored);
      voicePlayback().clearPending();
      toggleVoice(key, playable);
      return;
    }
  }

  if (!local.isEmpty()) {
    switch (media.type) {
      case v1::MSG_IMAGE:
      case v1::MSG_GIF:
        // Only the key is passed on: the gallery rebuilds the list from the store and finds the
        // clicked picture in it.
        openImageGallery(panel, key);
        return;
      case v1::MSG_VOICE:
        markVoicePlayed(stored);
        playVoice(key, media, qstr(stored.senderId) == selfId_);
        return;
      case v1::MSG_VIDEO:
        showVideo(panel, local, name);
        return;
      default:
        // The name must look like a picture and the content must decode; a file that fails either
        // test goes to openLocalFile. It is shown alone, because the gallery collects only image
        // and GIF messages.
        if (isImageFileName(name) && readableImage(local)) {
          showImages(panel, {ViewerImage{key, local, fileId}}, 0);
        } else {
          openLocalFile(local, panel);
        }
        return;
    }
  }

  if (fileId.isEmpty() || !downloader_) return;
  // The row already shows a refusal that trying again would not change.
  if (downloader_->hasFailed(fileId) && isFinalDownloadFailure(downloader_->failureCode(fileId))) return;
  // The refresh follows only a download that really started; the row's status text is built again
  // from the downloader then.
  if (startUserDownload(downloader_, fileId, name)) onConversationChanged(convId);
}

// Builds the viewer's list from stored messages, leaving out pictures whose file is not on the
// disk. The index therefore counts kept pictures: if the clicked picture is the third and the
// first is not downloaded, the index is 1.
void ChatBinder::openImageGallery(ChatPanel* panel, const QString& key) {
  MessageStore* store = host_->store();
  if (panel == nullptr || store == nullptr) return;
  const std::string convId = panel->conversationId().toStdString();
  QList<ViewerImage> images;
  // Shared by all passes of collect; -1 means that the clicked picture has not been met yet.
  int index = -1;
  const auto collect = [&](const std::vector<StoredMessage>& page) {
    for (const StoredMessage& message : page) {
      if (!isPicture(message.type) || message.recalled) continue;
      const std::optional<MediaView> media = builder_->mediaView(message);
      if (!media) continue;
      const QString local = existingPath(media->localPath);
      if (local.isEmpty()) continue;
      const QString rowKeyText = rowKey(message);
      if (rowKeyText == key) index = int(images.size());
      images.append(ViewerImage{rowKeyText, local, qstr(media->fileId)});
    }
  };
  collect(store->history(convId, 0, kGalleryPage));
  if (index < 0) {
    const std::optional<StoredMessage> opened = storedByKey(panel->conversationId(), key);
    if (!opened) return;
    // index counts positions in this list, so a new pass has to start from an empty one. The query
    // takes seq + 1 so that the clicked picture itself falls inside the page: for seq 500 it asks
    // for what comes before 501.
    images.clear();
    // A picture further back than the newest page: the pictures up to it, so it is among them.
    // One not acknowledged yet is shown alone.
    if (opened->seq != 0) collect(store->history(convId, opened->seq + 1, kGalleryPage));
    // The last attempt sends the clicked message alone through the same filter, so its file must
    // still be on the disk for it to be shown.
    if (index < 0) {
      images.clear();
      collect(std::vector<StoredMessage>{*opened});
    }
  }
  // Never open the viewer on another picture than the one clicked.
  if (index < 0) return;
  showImages(panel, images, index);
}

// Keeps one viewer and reuses it while it belongs to the anchor's window. A click in another
// window drops it and makes a new one with the right parent.
void ChatBinder::showImages(QWidget* anchor, const QList<ViewerImage>& images, int index) {
  if (images.isEmpty()) return;
  // Pulls an index outside the list to its nearest end: 5 with three images becomes 2.
  index = qBound(0, index, int(images.size()) - 1);
  QWidget* target = anchor != nullptr ? anchor->window() : nullptr;
  if (imageViewer_ && imageViewer_->parentWidget() != target) {
    imageViewer_->deleteLater();
    // deleteLater leaves the window alive until the event loop runs, so the pointer is cleared by
    // hand. Otherwise the test below would still find the old viewer and show the pictures in it.
    imageViewer_.clear();
  }
  if (!imageViewer_ && imageViewerFactory) {
    ImageViewerWindow* viewer = imageViewerFactory(i18n_, target);
    if (viewer != nullptr) {
      imageViewer_ = viewer;
      // Connected once, when the viewer is made. Connecting on each show would run the handlers
      // several times for one action, because the window is reused.
      connect(viewer, &ImageViewerWindow::openExternally, this,
              [this, viewer](const QString& path) { openLocalFile(path, viewer); });
      connect(viewer, &ImageViewerWindow::extractTextRequested, this, &ChatBinder::extractViewerText);
      connect(viewer, &ImageViewerWindow::editFinished, this, &ChatBinder::sendEditedImage);
    }
  }
  if (!imageViewer_) {
    // No viewer in this program yet: the desktop shows the picture, under the opener's rules.
    openLocalFile(images.at(index).path, anchor);
    return;
  }
  // Set again on every show, because the viewer is reused and api_ can come or go in between.
  imageViewer_->setExtractTextEnabled(localOcrAvailable || !api_.isNull());
  auto* panel = qobject_cast<ChatPanel*>(anchor);
  // The anchor is a chat panel for a conversation's picture and the dialog for a merged record's.
  // In the second case the panel is null and the conversation id empty, and openTextExtraction
  // then offers no insertion.
  imageViewerPanel_ = panel;
  imageViewerConvId_ = panel != nullptr ? panel->conversationId() : QString();
  imageViewer_->setImages(images, index);
  imageViewer_->show();
  imageViewer_->raise();
  imageViewer_->activateWindow();
}

void ChatBinder::showVideo(QWidget* anchor, const QString& path, const QString& title) {
  // Stops a voice message first, so that it does not sound over the video.
  if (VoicePlayer* player = voicePlayer()) player->stop();
  QWidget* target = anchor != nullptr ? anchor->window() : nullptr;
  if (videoWindow_ && videoWindow_->parentWidget() != target) {
    videoWindow_->close();
    videoWindow_.clear();
  }
  if (!videoWindow_ && videoWindowFactory) {
    VideoPlayerWindow* window = videoWindowFactory(i18n_, target);
    if (window != nullptr) {
      // The player is destroyed when it is closed, unlike the image viewer. The pointer is null
      // after that, and the next video makes a new window.
      window->setAttribute(Qt::WA_DeleteOnClose);
      videoWindow_ = window;
      connect(window, &VideoPlayerWindow::openExternally, this,
              [this, window](const QString& file) { openLocalFile(file, window); });
    }
  }
  // Reached when there is no factory or it returned no window; the file then goes to the file
  // opener.
  if (!videoWindow_) {
    openLocalFile(path, anchor);
    return;
  }
  videoWindow_->play(path, title);
  videoWindow_->show();
  videoWindow_->raise();
  videoWindow_->activateWindow();
}

// Hands a file to the opener and tells the outcome on the nearest panel. It can tell twice: once
// when open() returns, and again if a failure is reported later through the callback.
void ChatBinder::openLocalFile(const QString& path, QWidget* anchor) {
  if (!fileOpener_ || path.isEmpty()) return;
  QPointer<ChatBinder> self(this);
  QPointer<QWidget> weakAnchor(anchor);
  const auto tell = [self, weakAnchor](FileOpener::Outcome outcome) {
    if (!self || !self->fileOpener_) return;
    const QString text = self->fileOpener_->outcomeText(outcome);
    // An empty text means that this outcome needs no message.
    if (text.isEmpty()) return;
    if (ChatPanel* panel = self->panelNear(weakAnchor.data())) panel->showToast(text);
  };
  const FileOpener::Outcome outcome =
      fileOpener_->open(anchor, path, [tell] { tell(FileOpener::Outcome::Failed); });
  // The opener may have asked the user; the binder or the window may be gone by now.
  tell(outcome);
}

// Finds the panel on which a message about this widget can be shown. The widget may be the panel
// itself, something in its window, or a viewer standing over that window.
ChatPanel* ChatBinder::panelNear(QWidget* widget) const {
  if (widget == nullptr) return nullptr;
  if (auto* panel = qobject_cast<ChatPanel*>(widget)) return panel;
  // A viewer's own window: the window it stands over.
  QWidget* window = widget->window();
  if (window->parentWidget() != nullptr) window = window->parentWidget()->window();
  // Two passes, because panels can share a window: a visible one is preferred, so the toast can be
  // seen, and a hidden one serves only when there is no other.
  for (ChatPanel* panel : livePanels()) {
    if (panel->window() == window && panel->isVisible()) return panel;
  }
  for (ChatPanel* panel : livePanels()) {
    if (panel->window() == window) return panel;
  }
  return nullptr;
}

// ---- Rows of the merged-record viewer ----

void ChatBinder::openMergedRow(const MergedRow& row) {
  // An entry of a merged record has no conversation row behind it, just a file id, a name and a
  // type. Progress and failures are therefore written to the dialog's status, not to a row.
  MergedDialog* viewer = mergedDialog();
  MessageStore* store = host_->store();
  if (viewer == nullptr || store == nullptr) return;
  const QString fileId = qstr(row.fileId);
  if (fileId.isEmpty()) return;
  QString local;
  const std::string stored = store->localFile(row.fileId);
  // Only files this program downloaded count: a record's entries come from other people.
  if (!stored.empty()) local = existingPath(resolveMediaPath(host_->filesDir().toStdString(), stored));

  // The conversation id and key stay empty, since the entry is not a message of a conversation
  // here.
  if (row.type == v1::MSG_FILE && openDocument(DocRequest{fileId, row.fileName, local, QString(), QString()})) {
    viewer->setStatus(QString());
    return;
  }
  if (!local.isEmpty()) {
    // Gives up the wait for an entry clicked earlier, so its download does not open over this one
    // when it ends.
    pendingMergedFileId_.clear();
    viewer->setStatus(QString());
    openLocalMedia(viewer, row.type, QLatin1String(kMergedKeyPrefix) + fileId, local);
    return;
  }
  if (!downloader_) return;
  // A final refusal is not tried again; its reason is shown in the status instead.
  if (downloader_->hasFailed(fileId) && isFinalDownloadFailure(downloader_->failureCode(fileId))) {
    viewer->setStatus(i18n_.errorText(downloader_->failureCode(fileId)));
    return;
  }
  if (!startUserDownload(downloader_, fileId, row.fileName)) {
    viewer->setStatus(i18n_.tr(QStringLiteral("file.download_failed")));
    return;
  }
  // Set only once the download has started. A later click overwrites it, so just the last clicked
  // entry opens by itself, though nothing here stops the earlier download.
  pendingMergedFileId_ = fileId;
  pendingMergedType_ = row.type;
  pendingMergedViewer_ = viewer;
  // The downloader's percent can be negative when there is no progress to give; the status shows 0
  // then.
  const int percent = qMax(0, downloader_->downloadPercent(fileId));
  viewer->setStatus(
      i18n_.tr(QStringLiteral("file.downloading"), {{QStringLiteral("percent"), QString::number(percent)}}));
}

// Opens the awaited entry when its download ends. Other files are ignored, and so is a dialog that
// is no longer the current one: a record opened later must not show media asked for in an earlier
// one.
void ChatBinder::finishMergedDownload(const QString& fileId, const QString& path, int code) {
  if (fileId.isEmpty() || fileId != pendingMergedFileId_) return;
  MergedDialog* viewer = pendingMergedViewer_.data();
  if (viewer == nullptr || viewer != mergedDialog()) return;
  // Cleared before anything is opened, so a second notice for the same file finds nothing to open.
  pendingMergedFileId_.clear();
  if (!path.isEmpty()) {
    viewer->setStatus(QString());
    openLocalMedia(viewer, pendingMergedType_, QLatin1String(kMergedKeyPrefix) + fileId, path);
    return;
  }
  // A final failure shows the reason for its code, any other the general text. The next click on
  // the entry goes through openMergedRow again and may retry it.
  viewer->setStatus(isFinalDownloadFailure(code) ? i18n_.errorText(code)
                                                 : i18n_.tr(QStringLiteral("file.download_failed")));
}

void ChatBinder::showMergedDownloadProgress(const QString& fileId, int percent) {
  if (fileId.isEmpty() || fileId != pendingMergedFileId_) return;
  MergedDialog* viewer = pendingMergedViewer_.data();
  if (viewer == nullptr || viewer != mergedDialog()) return;
  viewer->setStatus(
      i18n_.tr(QStringLiteral("file.downloading"), {{QStringLiteral("percent"), QString::number(qMax(0, percent))}}));
}

// A running download is not stopped, it only opens nothing any more. pendingMergedType_ can stay,
// because it is read only after the file id has matched.
void ChatBinder::forgetMergedDownload() {
  pendingMergedFileId_.clear();
  pendingMergedViewer_.clear();
}

// Opens a file that is already here and has no stored message. The key names it to the voice
// player and the image viewer, which know conversation rows by such keys too.
void ChatBinder::openLocalMedia(QWidget* anchor, int type, const QString& key, const QString& path) {
  switch (type) {
    case v1::MSG_VOICE:
      toggleVoice(key, path);
      return;
    case v1::MSG_VIDEO:
      showVideo(anchor, path, QFileInfo(path).fileName());
      return;
    case v1::MSG_IMAGE:
    case v1::MSG_GIF: {
      const QString prefix = QLatin1String(kMergedKeyPrefix);
      // The viewer gets the bare file id, which text recognition on the server needs later. A key
      // without the prefix gives an empty id.
      const QString fileId = key.startsWith(prefix) ? key.mid(prefix.size()) : QString();
      showImages(anchor, {ViewerImage{key, path, fileId}}, 0);
      return;
    }
    default:
      openLocalFile(path, anchor);
      return;
  }
}

// ---- The document opener ----

bool ChatBinder::openDocument(const DocRequest& request) {
  // False means that there is no opener or that it did not take the file; callers then go on with
  // their own way of opening.
  DocumentOpenerService* opener = docOpener();
  return opener != nullptr && opener->open(request);
}

}  // namespace pellumo::desktop
