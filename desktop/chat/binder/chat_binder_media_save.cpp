// Saving files and selected media, voice playback and text recognition.
#include <QFileInfo>

#include "core/engine/media_view.h"
#include "core/store/message_store.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/binder/media_viewers.h"
#include "desktop/chat/binder/ocr_window.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/composer/voice_player.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/chat/items/message_keys.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/media/pending_save.h"
#include "desktop/chat/media/save_targets.h"
#include "desktop/chat/media/text_recognition.h"
#include "desktop/chat/media/voice_playback.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/derived_files.h"
#include "desktop/host/engine_host.h"
#include "desktop/ui/picture_loader.h"
#include "desktop/ui/picture_reader.h"
#include "desktop/host/file_copy.h"
#include "desktop/host/thread_pool_job.h"
#include "desktop/host/media_downloader.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---- Saving one file ----

void ChatBinder::saveMessageAs(ChatPanel* panel, const QString& key) {
  if (panel == nullptr) return;
  const std::optional<StoredMessage> stored = storedByKey(panel->conversationId(), key);
  if (!stored) return;
  const std::optional<MediaView> media = builder_->mediaView(*stored);
  if (!media) return;
  const QString name = qs(media->name);
  const QString fileId = qs(media->fileId);
  // Taken as recorded, without looking at the disk. The file is tested only after the dialog,
  // since it may vanish while the dialog is open.
  const QString localPath = qs(media->localPath);

  // The dialog runs its own event loop: the binder or the panel may be gone when it returns.
  QPointer<ChatBinder> self(this);
  QPointer<ChatPanel> weak(panel);
  SaveDialogs dialogs;
  if (savePathChooser) {
    // The chooser takes the place of the platform's dialog when one is set. It is copied into the
    // lambda, so it stays valid even if the binder goes away while the dialog is open.
    dialogs.savePath = [chooser = savePathChooser, panel](QWidget*, const QString& caption, const QString& suggested) {
      return chooser(panel, caption, suggested);
    };
  } else {
    dialogs = platformSaveDialogs();
  }
  const QString target = chooseSaveTarget(dialogs, panel, i18n_.tr(QStringLiteral("files.save_as")), name, fileId);
  // An empty target means that no place was chosen, so nothing is saved and nothing told.
  if (!self || !weak || target.isEmpty()) return;

  // Both texts are translated before the work starts, so the callbacks need only the panel and not
  // the binder.
  const QString saved = i18n_.tr(QStringLiteral("files.saved"));
  const QString failed = i18n_.tr(QStringLiteral("files.save_failed"));
  if (!localPath.isEmpty() && QFileInfo(localPath).isFile()) {
    // Copied on a worker, however large; told on the panel while it is open.
    copyFileReplacingLater(panel, localPath, target,
                           [weak, saved, failed](bool copied) { weak->showToast(copied ? saved : failed); });
    return;
  }
  // There is neither a local file nor a way to fetch one, which is told as a failed save.
  if (fileId.isEmpty() || !downloader_) {
    panel->showToast(failed);
    return;
  }
  // The chosen target goes along with the request, so the user is not asked again when the file
  // has arrived. The file id stands in for a missing name.
  saveAfterDownload(downloader_, this, panel, fileId, name.isEmpty() ? fileId : name, target,
                    [weak, saved, failed](bool ok) {
                      if (weak) weak->showToast(ok ? saved : failed);
                    });
  // A download that could not start has already been told as a failure.
  if (weak && downloader_ && downloader_->downloadPercent(fileId) >= 0) {
    weak->showToast(i18n_.tr(QStringLiteral("common.loading")));
  }
}

// ---- Saving the selected messages' files ----

void ChatBinder::saveSelectedMedia(ChatPanel* panel, const QStringList& keys) {
  if (panel == nullptr) return;
  const QString convId = panel->conversationId();
  SelectedMedia selection;
  for (const QString& key : keys) {
    const std::optional<StoredMessage> stored = storedByKey(convId, key);
    // A message that is gone or recalled is passed over in silence, and the rest of the selection
    // is still saved.
    if (!stored || stored->recalled) continue;
    const std::optional<MediaView> media = builder_->mediaView(*stored);
    if (media) addSelectedMedia(selection, *media);
  }
  if (selection.isEmpty()) {
    panel->showToast(i18n_.tr(QStringLiteral("chat.save_selected_none")));
    return;
  }

  // Only downloads that really run are announced as running.
  int started = 0;
  // Runs before the folder is asked for, because the downloads do not depend on it. With five
  // files selected, three here and two missing, started becomes 2 if both downloads start, and the
  // copy then works on the other three.
  for (const auto& [fileId, name] : selection.toDownload) {
    if (startUserDownload(downloader_, fileId, name)) ++started;
  }
  // With nothing to copy the user is not asked for a folder, and only the started downloads are
  // reported.
  if (selection.toCopy.isEmpty()) {
    panel->showToast(selectedSaveText(i18n_, false, 0, started));
    return;
  }

  QPointer<ChatBinder> self(this);
  QPointer<ChatPanel> weak(panel);
  const QString caption = i18n_.tr(QStringLiteral("me.save"));
  const QString folder = folderChooser ? folderChooser(panel, caption) : platformSaveDialogs().folder(panel, caption);
  if (!self || !weak || folder.isEmpty()) return;

  // Selection mode ends only after a folder has been chosen. If the dialog is cancelled, the
  // selection stays and the user can try again.
  panel->messageList()->setSelecting(false, QString());
  // The files may be large: copied on a worker, the count told on the panel once all are done.
  runForReceiver(
      panel, [folder, files = selection.toCopy] { return copyIntoFolder(folder, files); },
      [self, weak, started](std::optional<int> copied) {
        // A job that gives back no count is reported as 0 copied. The binder is tested because the
        // text needs its i18n_.
        if (self) weak->showToast(selectedSaveText(self->i18n_, true, copied.value_or(0), started));
      },
      fileCopyRunner());
}

// ---- The document viewer ----

void ChatBinder::setDocOpener(DocumentOpenerService* opener) {
  docOpener_ = opener;
  if (opener == nullptr) return;
  // The opener keeps the handler and may call it after the binder is gone; the weak pointer turns
  // that call into an empty result.
  QPointer<ChatBinder> self(this);
  opener->forwardHandler = [self](const DocRequest& request, QWidget* parent) {
    return self ? self->forwardMessage(request.convId, request.key, parent) : QString();
  };
}

DocumentOpenerService* ChatBinder::docOpener() const { return docOpener_; }

// ---- Voice playback ----

VoicePlayback& ChatBinder::voicePlayback() {
  // Made on first use with the player and audio source known by then. Later changes reach it
  // through setVoicePlayer and watchDerivedFiles, so it does not have to be rebuilt.
  if (!voicePlayback_) {
    voicePlayback_ = new VoicePlayback(this);
    voicePlayback_->setPlayer(voicePlayer_);
    voicePlayback_->setAudioSource(playableAudioOf(derivedFiles_));
  }
  return *voicePlayback_;
}

void ChatBinder::setVoicePlayer(VoicePlayer* player) {
  // Without this the old player's signals would go on refreshing rows next to those of the new
  // one.
  if (voicePlayer_) disconnect(voicePlayer_, nullptr, this, nullptr);
  voicePlayer_ = player;
  voicePlayback().setPlayer(player);
  QPointer<VoicePlayer> weak(player);
  // Item building asks for the playing key through a weak pointer and gets an empty key once the
  // player is destroyed, so no row then counts as playing.
  builder_->services().playingVoiceKey = [weak] { return weak ? weak->playingKey() : QString(); };
  // A null player is allowed. The playback and the builder's service have been switched over
  // above, so nothing refers to the old player any more.
  if (player == nullptr) return;
  connect(player, &VoicePlayer::stateChanged, this, &ChatBinder::refreshVoiceRows);
  connect(player, &VoicePlayer::failed, this, &ChatBinder::onVoiceFailed);
}

VoicePlayer* ChatBinder::voicePlayer() const { return voicePlayer_; }

void ChatBinder::playVoice(const QString& key, const MediaView& media, bool mine) {
  voicePlayback().play(key, media, mine);
}

void ChatBinder::toggleVoice(const QString& key, const QString& path) { voicePlayback().toggle(key, path); }

bool ChatBinder::needsPlayableAudio(const MediaView& media, bool mine) const {
  return builder_->needsPlayableAudio(media, mine);
}

void ChatBinder::fillVoice(MessageItem& item, const MediaView& media) const { builder_->fillVoice(item, media); }

bool ChatBinder::isVoicePlayed(const StoredMessage& message) const {
  const MessageStore* store = host_->store();
  // Without a store the state cannot be looked up, and the message counts as played.
  if (store == nullptr) return true;
  return pellumo::desktop::isVoicePlayed(*store, message, selfId_);
}

void ChatBinder::markVoicePlayed(const StoredMessage& message) {
  MessageStore* store = host_->store();
  if (store == nullptr) return;
  // The write comes first, because refreshVoiceRows reads the played state back through
  // isVoicePlayed. If the call returns false, no row is touched.
  if (pellumo::desktop::markVoicePlayed(*store, message, selfId_)) refreshVoiceRows(rowKey(message));
}

std::string ChatBinder::voicePlayedKey(const StoredMessage& message) {
  return pellumo::desktop::voicePlayedKey(message);
}

// Asks only an existing playback: voicePlayback() would create one, which a const getter must not
// do.
QString ChatBinder::pendingVoiceKey() const { return voicePlayback_ ? voicePlayback_->pendingKey() : QString(); }

// Moves the signal connections to the present derivedFiles_. watchedDerived_ remembers which
// service is connected, so repeated calls do not connect it twice and handle each outcome twice.
void ChatBinder::watchDerivedFiles() {
  if (watchedDerived_ == derivedFiles_) {
    // The service has not changed, so its connections stay and only a voice still pending is
    // dropped.
    if (voicePlayback_) voicePlayback_->clearPending();
    return;
  }
  if (watchedDerived_) disconnect(watchedDerived_, nullptr, this, nullptr);
  watchedDerived_ = derivedFiles_;
  // Done before the null test, so that losing the service also takes its audio source away from
  // the playback.
  voicePlayback().setAudioSource(playableAudioOf(derivedFiles_));
  if (!derivedFiles_) return;
  connect(derivedFiles_, &DerivedFiles::ready, this,
          [this](const QString& fileId, DerivedKind kind, const QString& path) {
            onRenditionOutcome(fileId, int(kind), path, true);
          });
  connect(derivedFiles_, &DerivedFiles::unavailable, this,
          [this](const QString& fileId, DerivedKind kind) { onRenditionOutcome(fileId, int(kind), QString(), false); });
  // Treated like an unavailable rendition: the failure code is dropped, and the playback just
  // learns that there is nothing to play.
  connect(derivedFiles_, &DerivedFiles::failed, this, [this](const QString& fileId, DerivedKind kind, int) {
    onRenditionOutcome(fileId, int(kind), QString(), false);
  });
}

void ChatBinder::onRenditionOutcome(const QString& fileId, int kind, const QString& path, bool ready) {
  // Only Play renditions concern the playback. A thumbnail's outcome skips this block and goes
  // straight to the reload.
  if (kind == int(DerivedKind::Play) && voicePlayback_) {
    if (ready) {
      voicePlayback_->renditionReady(fileId, path);
    } else {
      voicePlayback_->renditionMissing(fileId);
    }
  }
  // Rows waiting for a thumbnail show it now.
  reloadAll();
}

void ChatBinder::onVoiceFailed(const QString& key) {
  // The player reports only a key, so the failure is told on each live panel whose list holds that
  // row.
  for (ChatPanel* panel : livePanels()) {
    if (panel->messageList()->hasKey(key)) panel->showToast(i18n_.tr(QStringLiteral("chat.voice_play_failed")));
  }
}

// Brings one voice row up to date after a change of the player or of the played state, without
// rebuilding the list. The state is kept in two places, the cached pages and the shown items, and
// both are corrected.
void ChatBinder::refreshVoiceRows(const QString& key) {
  if (key.isEmpty()) return;
  const QString playing = voicePlayer_ ? voicePlayer_->playingKey() : QString();
  // Kept pages are reused by later reloads: they must not bring back an old state.
  for (PageCache& cache : pageCache_) {
    const auto row = cache.rows.find(key);
    if (row == cache.rows.end() || row->item.kind != MessageItem::KindVoice) continue;
    row->item.voicePlaying = playing == key;
    row->item.voicePlayed = isVoicePlayed(row->stored);
  }
  for (ChatPanel* panel : livePanels()) {
    MessageListView* list = panel->messageList();
    if (!list->hasKey(key)) continue;
    PanelState& state = stateOf(panel);
    const auto shown = state.shown.find(key);
    if (shown == state.shown.end() || shown->kind != MessageItem::KindVoice) continue;
    // The change is made on a copy and compared with the shown item, so an unchanged row causes no
    // repaint. When it differs, the record of shown items is updated together with the list, or
    // later comparisons would start from an old state.
    MessageItem item = *shown;
    item.voicePlaying = playing == key;
    // If the message cannot be looked up, the row keeps the played state it had.
    if (const std::optional<StoredMessage> stored = storedByKey(panel->conversationId(), key)) {
      item.voicePlayed = isVoicePlayed(*stored);
    }
    if (item == *shown) continue;
    *shown = item;
    list->updateItem(item);
    ++rowUpdates_;
  }
}

// ---- Text recognition ----

Recognizer ChatBinder::serverRecognizer(const QString& fileId) const {
  // The cast only provides the non-const pointer that QPointer<QObject> needs in a const method.
  // Being weak, it shows when the binder is gone.
  return pellumo::desktop::serverRecognizer(QPointer<QObject>(const_cast<ChatBinder*>(this)), api_, &i18n_, fileId);
}

void ChatBinder::extractViewerText(const ViewerImage& image) {
  // Read like every picture from outside: within a budget, and on a worker unless it is small.
  PictureRequest request;
  request.budgetBytes = kTextPictureBudgetBytes;
  (void)PictureLoader::shared().load(image.path, request, this, [this, image](const PictureLoader::Loaded& loaded) {
    // A picture that could not be loaded or exceeds the limits opens no window.
    if (!loaded.image.isNull()) openTextExtraction(image, loaded.image);
  });
}

void ChatBinder::openTextExtraction(const ViewerImage& image, const QImage& picture) {
  // Loading can end after the viewer has been closed, so the viewer is tested here and not only
  // when the request was made.
  ImageViewerWindow* viewer = imageViewer_;
  if (viewer == nullptr || !ocrWindowFactory) return;
  OcrWindow* window = ocrWindowFactory(picture, i18n_, viewer);
  if (window == nullptr) return;
  // Each extraction holds a whole picture: the window goes when it is closed.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(i18n_.tr(QStringLiteral("viewer.extract_text")));
  // The server's recognizer is set only where there is no local one. It works from the file id,
  // not from the decoded picture.
  if (!localOcrAvailable) window->setRecognizer(serverRecognizer(image.fileId));
  if (ChatPanel* panel = imageViewerPanel_) {
    // Only into the conversation the viewer was opened from, and only while the panel shows it.
    QPointer<ChatPanel> weak(panel);
    // Copied now, because showImages overwrites the member when the viewer is next used for
    // another conversation.
    const QString convId = imageViewerConvId_;
    window->setCanInsert(true);
    window->insertHandler = [weak, convId](const QString& text) {
      if (weak && weak->conversationId() == convId) weak->input()->insertText(text);
    };
  } else {
    // The viewer was opened from something other than a chat panel, such as a merged record, so
    // there is no input field to insert into.
    window->setCanInsert(false);
  }
  window->show();
  // Comes last, after the recognizer and the insert handler have been set.
  window->start();
}

}  // namespace pellumo::desktop
