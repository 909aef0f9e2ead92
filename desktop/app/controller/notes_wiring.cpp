// The account's notes: the store and its synchronisation, editor windows and their dialogs, note
// file uploads and media paths, sending notes into chats, shared notes and favourites turned into
// notes.
#include "desktop/app/controller/notes_wiring.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QUuid>

#include <utility>

#include "core/engine/chat_engine.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller_options.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/controller/favorites_calls.h"
#include "desktop/app/controller/own_media_viewer.h"
#include "desktop/app/shell/push_dispatcher.h"
#include "desktop/auth/session.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/dialogs/forward_dialog.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/favorites/chat_file_entry.h"
#include "desktop/host/api_client.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/media_uploader.h"
#include "desktop/main/window/main_window.h"
#include "desktop/notes/note_cloud.h"
#include "desktop/notes/note_editor_window.h"
#include "desktop/notes/note_operations.h"
#include "desktop/notes/note_share.h"
#include "desktop/notes/note_share_view.h"
#include "desktop/notes/note_store.h"
#include "desktop/notes/note_text_edit.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

// Gives the 36-character form without braces, used in upload keys and as the client id of a save
// or conversion.
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The kind of chat is read from the id's prefix alone: "g_42" is a group and "c_42" a channel. An
// id with neither prefix, even an empty one, counts as a single chat.
v1::ConvType convTypeOf(const QString& convId) {
  if (convId.startsWith(QLatin1String("g_"))) return v1::CONV_GROUP;
  if (convId.startsWith(QLatin1String("c_"))) return v1::CONV_CHANNEL;
  return v1::CONV_SINGLE;
}

// Code -1 stands for a failure without a server answer and gets the network wording; other codes
// go to the error table.
QString failureText(const I18n& i18n, int code) {
  return code == -1 ? i18n.tr(QStringLiteral("common.network_error")) : i18n.errorText(code);
}

}  // namespace

// ---- set-up ----

NotesWiring::NotesWiring(Account& account, const ControllerSeams& seams, const FavoritesCalls& favorites,
                         Neighbours neighbours)
    : account_(account), seams_(seams), favorites_(favorites), neighbours_(std::move(neighbours)) {
  // The order matters: setupNotes() returns early without a store and connects to signals of the
  // cloud made here.
  createNotes();
  setupNotes();
  PushHooks& hooks = account_.pushHooks();
  hooks.notesChanged = [this](const QByteArray& payload) {
    if (noteCloud_) noteCloud_->handleChanged(payload);
  };
  hooks.syncNotes = [this] { syncNotesOnline(); };
}

// Editors hold a reference to the store, so close() has to remove them before the store is freed.
NotesWiring::~NotesWiring() {
  close();
  // The synchronisation uses the store: it goes first.
  noteCloud_.reset();
  noteStore_.reset();
}

// Ends the open work but keeps store and cloud. It can run more than once, as the destructor calls
// it again: the second pass finds empty containers and a null uploader.
void NotesWiring::close() {
  // The editors are windows of the main window: they store what they hold before it goes.
  closeNoteEditors();
  // Answers of uploads still on their way belong to the account that leaves: dropped uncalled.
  pendingNoteUploads_.clear();
  noteUploader_.reset();
  noteOpensPending_.clear();
  favoriteNoteClientIds_.clear();
}

const I18n& NotesWiring::i18n() const { return account_.i18n(); }

// The uploader is made on first use with the session's token of that moment, so only one that
// already exists has to be told of a new token.
void NotesWiring::setAccessToken(const std::string& token) {
  if (noteUploader_) noteUploader_->setAccessToken(token);
}

// An account without a folder gets neither store nor cloud, which is why the other methods test
// both pointers before using them.
void NotesWiring::createNotes() {
  const QString folder = account_.folder();
  if (folder.isEmpty()) return;
  noteStore_ = std::make_unique<NoteStore>(folder + QStringLiteral("/notes.json"), NoteWrites::inBackground);
  noteCloud_ = std::make_unique<NoteCloud>(account_.api(), *noteStore_, folder + QStringLiteral("/notes_cloud.json"));
  noteCloud_->setConflictSuffix(i18n().tr(QStringLiteral("note.conflict_copy_suffix")));
  // Connected before the first sync() so that its outcome is recorded too. Any later finish with a
  // code other than -1 clears the mark again.
  connect(noteCloud_.get(), &NoteCloud::finished, this, [this](bool, int code) { notesNetworkFailed_ = code == -1; });
  noteCloud_->sync();
}

// createNotes() has already started a synchronisation, so the first call here adds another only if
// the last finished one failed on the network. From the second call on it synchronises each time.
void NotesWiring::syncNotesOnline() {
  if (!noteCloud_) return;
  // exchange() returns the old value: false on the first call, so firstOnline is true once. The
  // mark is set even when the next line returns.
  const bool firstOnline = !std::exchange(notesOnlineSeen_, true);
  if (firstOnline && !notesNetworkFailed_) return;
  noteCloud_->sync();
}

void NotesWiring::setupNotes() {
  MainWindow* window = account_.mainWindow();
  if (!window || !noteStore_) return;
  // Id 0 means a new note. findNoteEditor() never matches it, so each request opens a further
  // window.
  connect(window, &MainWindow::writeNoteRequested, this, [this] { openNoteEditor(0); });
  if (ChatBinder* binder = account_.chatBinder())
    connect(binder, &ChatBinder::noteShareOpenRequested, this, &NotesWiring::openNoteShare);
  if (noteCloud_) {
    connect(noteCloud_.get(), &NoteCloud::changed, this, [this] {
      if (notesPage.rebuild) notesPage.rebuild();
      for (NoteEditorWindow* editor : noteEditors()) editor->reloadIfChanged();
    });
    // An editor still holding unsaved text of the original goes on as the editor of the copy, so
    // its next save does not make a second copy.
    connect(noteCloud_.get(), &NoteCloud::localCopyMade, this, [this](qint64 from, qint64 to, int version) {
      // Only an editor with unsaved text moves to the copy; one without stays on the original
      // note.
      for (NoteEditorWindow* editor : noteEditors())
        if (editor->localId() == from && editor->isDirty()) editor->moveToNote(to, version);
    });
    connect(noteCloud_.get(), &NoteCloud::conflictCopied, this, [this](const QString&) {
      if (notesPage.setStatusText) notesPage.setStatusText(i18n().tr(QStringLiteral("notes.conflict_copy")));
    });
  }
  if (account_.downloader()) {
    connect(account_.downloader(), &MediaDownloader::finished, this, &NotesWiring::onNoteFileDownloaded);
  }
}

// Runs for each finished download of the account, not just those of notes. noteOpensPending_ tells
// which files openNoteObject() fetched for opening; the others only refresh what is on show.
void NotesWiring::onNoteFileDownloaded(const QString& fileId, const QString& path) {
  for (NoteEditorWindow* editor : noteEditors()) editor->refreshMedia(fileId);
  // A page that gives no isVisible hook counts as visible and is rebuilt.
  if (notesPage.rebuild && (!notesPage.isVisible || notesPage.isVisible())) notesPage.rebuild();
  const auto pending = noteOpensPending_.constFind(fileId);
  if (pending == noteOpensPending_.constEnd()) return;
  // Copied because the erase below invalidates the iterator.
  const QString kind = *pending;
  noteOpensPending_.erase(pending);
  if (!account_.chatBinder()) return;
  if (showInOwnViewer(*account_.chatBinder(), account_.mainWindow(), kind, path, fileId)) return;
  if (neighbours_.openDownloadedFile) neighbours_.openDownloadedFile(path);
}

// ---- editors ----

QList<NoteEditorWindow*> NotesWiring::noteEditors() const {
  // Builds a separate list of the editors still alive. Callers can loop over it while noteEditors_
  // itself changes, though an editor deleted during such a loop would leave a dangling entry in
  // the copy.
  QList<NoteEditorWindow*> open;
  for (const QPointer<NoteEditorWindow>& editor : noteEditors_)
    if (editor) open.append(editor.data());
  return open;
}

NoteEditorWindow* NotesWiring::findNoteEditor(qint64 localId) const {
  if (localId == 0) return nullptr;
  for (NoteEditorWindow* editor : noteEditors())
    if (editor->localId() == localId) return editor;
  return nullptr;
}

// Opens at most one window per stored note: a second request for the same id brings the existing
// editor to the front, so two windows don't edit one note.
void NotesWiring::openNoteEditor(qint64 localId) {
  if (!noteStore_ || !account_.mainWindow()) return;
  if (NoteEditorWindow* open = findNoteEditor(localId)) {
    open->show();
    open->raise();
    open->activateWindow();
    return;
  }
  NoteEditorHooks hooks;
  hooks.mediaPath = [this](const QString& fileId) { return noteMediaPath(fileId); };
  hooks.upload = [this](const QString& path, std::function<void(const NoteUploadResult&)> done) {
    startNoteUpload(path, std::move(done), QStringLiteral("note"));
  };
  auto dialogParent = [this]() -> QWidget* { return account_.mainWindow(); };
  hooks.pickFiles = [this, dialogParent](NoteInsertKind kind) {
    if (seams_.noteDialogOverrides.pickFiles) return seams_.noteDialogOverrides.pickFiles(kind);
    // Stays empty for kinds other than photo and video, and the dialog then doesn't narrow the
    // files by type.
    QString filter;
    if (kind == NoteInsertKind::Photo)
      filter = i18n().tr(QStringLiteral("moment.media_filter")) +
               QStringLiteral(" (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.heic)");
    else if (kind == NoteInsertKind::Video)
      filter = QStringLiteral("(*.mp4 *.mov *.m4v *.webm)");
    return QFileDialog::getOpenFileNames(dialogParent(), i18n().tr(QStringLiteral("notes.tool_insert")), QString(),
                                         filter);
  };
  hooks.askImagePath = [this, dialogParent](const QString& suggested) {
    if (seams_.noteDialogOverrides.askImagePath) return seams_.noteDialogOverrides.askImagePath(suggested);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The pictures folder named by the desktop may not exist: the home folder serves then.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    return QFileDialog::getSaveFileName(dialogParent(), i18n().tr(QStringLiteral("notes.make_image")),
                                        folder + QLatin1Char('/') + suggested, QStringLiteral("PNG (*.png)"));
  };
  hooks.confirm = [this, dialogParent](const QString& text) {
    if (seams_.noteDialogOverrides.confirm) return seams_.noteDialogOverrides.confirm(text);
    // Cancel is the default button, so a stray Enter or closing the box counts as no.
    return QMessageBox::question(dialogParent(), i18n().tr(QStringLiteral("notes.title")), text,
                                 QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Yes;
  };
  // A cancelled dialog gives nullopt while an emptied field gives an empty string, so the caller
  // can tell "leave the tags" from "remove them".
  hooks.askTags = [this, dialogParent](const QString& label, const QString& current) -> std::optional<QString> {
    if (seams_.noteDialogOverrides.askTags) return seams_.noteDialogOverrides.askTags(label, current);
    bool ok = false;
    const QString text = QInputDialog::getText(dialogParent(), i18n().tr(QStringLiteral("notes.edit_tags")), label,
                                               QLineEdit::Normal, current, &ok);
    if (!ok) return std::nullopt;
    return text;
  };

  auto* editor = new NoteEditorWindow(*noteStore_, i18n(), std::move(hooks), localId, account_.mainWindow());
  noteEditors_.append(editor);
  // The callbacks below may run after the window is closed, for example when a share answer
  // arrives late. They test this guard instead of keeping a raw pointer.
  QPointer<NoteEditorWindow> guard(editor);
  connect(editor, &NoteEditorWindow::written, this, [this] {
    if (noteCloud_) noteCloud_->sync();
    if (notesPage.rebuild) notesPage.rebuild();
  });
  // The final false marks the first attempt; sendNoteToFriend() passes true itself when it comes
  // back after a synchronisation.
  connect(editor, &NoteEditorWindow::sendRequested, this, [this, guard](qlonglong id) {
    sendNoteToFriend(id, QPointer<QWidget>(guard.data()), [guard](const QString& text) {
      if (guard) guard->showStatus(text);
    }, false);
  });
  connect(editor, &NoteEditorWindow::objectOpenRequested, this, [this, guard](const QJsonObject& block) {
    openNoteObject(block, [guard](const QString& text) {
      if (guard) guard->showStatus(text);
    });
  });
  // Qt clears QPointers before it emits destroyed, so the entry of the dying editor is already
  // null here and is found by that.
  connect(editor, &QObject::destroyed, this, [this] {
    noteEditors_.removeIf([](const QPointer<NoteEditorWindow>& entry) { return entry.isNull(); });
  });
  editor->show();
  editor->raise();
  editor->activateWindow();
  editor->textEdit()->setFocus(Qt::OtherFocusReason);
}

void NotesWiring::closeNoteEditors() {
  // The member list is emptied first, so code that runs while the windows close finds no editors
  // through noteEditors().
  const QList<QPointer<NoteEditorWindow>> editors = std::exchange(noteEditors_, {});
  for (const QPointer<NoteEditorWindow>& editor : editors) {
    if (!editor) continue;
    // Cuts the editor's signals to this object before it closes: a last write must not start a
    // synchronisation or rebuild the page during teardown.
    disconnect(editor.data(), nullptr, this, nullptr);
    editor->closeForTeardown();
    // A window whose close was refused still goes with the account.
    if (editor) delete editor.data();
  }
}

// Opens a file block of a note. Images and videos go to the own viewer if it takes them, else they
// are downloaded and opened by onNoteFileDownloaded(); the rest goes to the neighbour's opener. A
// block without a name and with file_id "f1" is called "note-f1".
void NotesWiring::openNoteObject(const QJsonObject& block, std::function<void(const QString& text)> status) {
  const QString fileId = block.value(QStringLiteral("file_id")).toString();
  const QString kind = block.value(QStringLiteral("type")).toString();
  ChatFileEntry file;
  file.fileId = fileId;
  file.fileName = block.value(QStringLiteral("name")).toString();
  if (file.fileName.isEmpty()) file.fileName = QStringLiteral("note-") + fileId;
  // Without a store or a file id the local path stays empty. The existence test further down then
  // fails, which leads to the download branch for media with an id.
  if (account_.engineHost() && account_.engineHost()->store() && !fileId.isEmpty())
    file.localPath = QString::fromStdString(account_.engineHost()->store()->localFile(fileId.toStdString()));
  if (kind == QLatin1String("image") || kind == QLatin1String("video")) {
    ChatBinder* binder = account_.chatBinder();
    if (binder && showInOwnViewer(*binder, account_.mainWindow(), kind, file.localPath, fileId)) return;
    if (!QFileInfo::exists(file.localPath) && account_.downloader() && !fileId.isEmpty()) {
      // The user asked for it: an earlier failed download is tried again.
      account_.downloader()->clearFailure(fileId);
      // Noted before the download starts, so that its finish finds the entry. The kind is kept
      // because the finished signal brings only id and path. A repeated click overwrites the same
      // entry, so the file opens once.
      noteOpensPending_.insert(fileId, kind);
      (void)account_.downloader()->download(fileId, file.fileName);
      if (status) status(i18n().tr(QStringLiteral("files.downloading")));
      return;
    }
  }
  // Documents in the program's viewer under their own name; other files through the safe opener.
  if (neighbours_.openFile) neighbours_.openFile(file);
  if (status && neighbours_.waitsToOpen && neighbours_.waitsToOpen(fileId))
    status(i18n().tr(QStringLiteral("files.downloading")));
}

// ---- uploads and media ----

void NotesWiring::startNoteUpload(const QString& path, std::function<void(const NoteUploadResult&)> done,
                                  const QString& scope) {
  // Without a callback nothing is uploaded. Without an engine host the callback runs at once,
  // before this method returns, with the network code -1.
  if (!done) return;
  if (!account_.engineHost()) {
    NoteUploadResult failed;
    failed.code = -1;
    done(failed);
    return;
  }
  // One uploader serves all note uploads. The two connections are made with it, once; making them
  // per upload would deliver each answer several times.
  if (!noteUploader_) {
    noteUploader_ = std::make_unique<MediaUploader>(account_.options().apiUrl,
                                                    account_.session().access_token.toStdString());
    connect(noteUploader_.get(), &MediaUploader::finished, this,
            [this](const QString&, const QString& key, const UploadResult& result) {
              onNoteUploadFinished(key, result);
            });
    connect(noteUploader_.get(), &MediaUploader::failed, this,
            [this](const QString&, const QString& key, int code) { onNoteUploadFailed(key, code); });
  }
  // Each upload gets its own key, even for the same path, and the uploader's signals bring it back
  // to find the right callback.
  const QString key = QStringLiteral("note-") + newUuid();
  // Stored before upload() is called, since an answer whose key is not in the map is dropped.
  pendingNoteUploads_.insert(key, PendingNoteUpload{path, std::move(done)});
  UploadJob job;
  job.convId = QStringLiteral("note");
  job.clientMsgId = key;
  job.path = path;
  job.name = QFileInfo(path).fileName();
  job.mime = QMimeDatabase().mimeTypeForFile(path).name();
  job.purpose = scope;
  noteUploader_->upload(job);
}

void NotesWiring::uploadFile(const QString& path, const QString& scope,
                             std::function<void(int code, const QString& fileId)> done) {
  // The wrapper is never empty, so unlike startNoteUpload() this uploads even when the caller
  // gives no callback.
  startNoteUpload(
      path, [done = std::move(done)](const NoteUploadResult& result) { if (done) done(result.code, result.fileId); },
      scope);
}

void NotesWiring::onNoteUploadFinished(const QString& clientMsgId, const UploadResult& result) {
  const auto it = pendingNoteUploads_.find(clientMsgId);
  // The key is gone once close() has cleared the map; such an answer ends here.
  if (it == pendingNoteUploads_.end()) return;
  // Taken out of the map before the callback runs: the callback may start another upload, and that
  // insert could invalidate the iterator.
  const PendingNoteUpload pending = it.value();
  pendingNoteUploads_.erase(it);
  const QString fileId = QString::fromStdString(result.fileId);
  // Links the new file id to the file the user picked, so noteMediaPath() can show it without
  // downloading it again.
  if (account_.engineHost() && account_.engineHost()->store())
    (void)account_.engineHost()->store()->setLocalFile(result.fileId, pending.path.toStdString());
  NoteUploadResult answer;
  answer.fileId = fileId;
  answer.width = int(result.width);
  answer.height = int(result.height);
  // Read from the file on disk, not from the server's answer; it is 0 if the file has gone
  // meanwhile.
  answer.size = QFileInfo(pending.path).size();
  answer.durationMs = result.durationMs;
  pending.done(answer);
}

void NotesWiring::onNoteUploadFailed(const QString& clientMsgId, int code) {
  const auto it = pendingNoteUploads_.find(clientMsgId);
  if (it == pendingNoteUploads_.end()) return;
  // Copied before the erase for the same reason as in onNoteUploadFinished().
  const auto done = it.value().done;
  pendingNoteUploads_.erase(it);
  NoteUploadResult answer;
  answer.code = code;
  done(answer);
}

// Answers at once: the local path if the file is there, else an empty string after asking for a
// download. When that finishes, onNoteFileDownloaded() refreshes the editors.
QString NotesWiring::noteMediaPath(const QString& fileId) const {
  if (fileId.isEmpty() || !account_.engineHost() || !account_.engineHost()->store()) return QString();
  const QString path = QString::fromStdString(account_.engineHost()->store()->localFile(fileId.toStdString()));
  // The store may still name a file that was deleted from disk; the check sends that case on to
  // the download.
  if (!path.isEmpty() && QFileInfo::exists(path)) return path;
  // A failed download is remembered by the downloader: only an explicit open tries again.
  if (account_.downloader()) (void)account_.downloader()->download(fileId, QStringLiteral("note-") + fileId);
  return QString();
}

// ---- sending into chats ----

void NotesWiring::sendNoteToFriend(qint64 localId, QPointer<QWidget> requester,
                                   std::function<void(const QString&)> done, bool retried) {
  // Sends in stages: bring the note up to date on the server, create a share of it, let the user
  // choose a chat, send. `retried` is true on the second pass, after the wait for a
  // synchronisation.
  if (!requester || !noteCloud_ || !noteStore_ || !done) return;
  if (!account_.engineHost() || !account_.engineHost()->engine()) return;
  const bool ready = !noteCloud_->isSyncing() && !noteCloud_->needsSync(localId);
  // Limits the waiting to one round: a note still not synchronised after it is reported instead of
  // waiting again.
  if (!ready && retried) {
    done(i18n().tr(QStringLiteral("note.send_not_synced")));
    return;
  }
  if (!ready) {
    done(i18n().tr(QStringLiteral("note.send_syncing")));
    // The handler needs its own connection to end it, and that exists only after connect()
    // returns; the shared pointer lets it read the value later.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(noteCloud_.get(), &NoteCloud::finished, this,
                          [this, connection, localId, requester, done](bool, int) {
                            // Makes the handler run once. Left connected, later synchronisations
                            // would send the note again.
                            disconnect(*connection);
                            sendNoteToFriend(localId, requester, done, true);
                          });
    noteCloud_->sync();
    return;
  }
  const NoteLink link = noteCloud_->links().value(localId);
  QPointer<NotesWiring> self(this);
  auto shared = [this, self, requester, done](int code, const NoteRef& ref) {
    // Window or account may be gone by the time the server answers; nothing is reported then.
    if (!requester || !self) return;
    if (code != 0) {
      done(failureText(i18n(), code));
      return;
    }
    const QList<ForwardTarget> targets =
        neighbours_.forwardTargets ? neighbours_.forwardTargets() : QList<ForwardTarget>();
    // exec() runs an event loop of its own, in which the requester, and the dialog with it, or
    // this object can be destroyed. Hence the QPointer and the new tests afterwards.
    QPointer<ForwardDialog> dialog = new ForwardDialog(i18n(), targets, 1, requester.data());
    const int result = dialog->exec();
    // Must come before any use of a member, as this object may have gone while the dialog was
    // open.
    if (!self) {
      delete dialog.data();
      return;
    }
    QString chosen;
    QString message;
    if (dialog && result == QDialog::Accepted) {
      chosen = dialog->chosenConvId();
      message = dialog->note().trimmed();
    }
    delete dialog.data();
    // A cancelled dialog leaves `chosen` empty and ends quietly. The engine is looked up again
    // because it may have gone during the dialog.
    if (chosen.isEmpty() || !account_.engineHost() || !account_.engineHost()->engine()) return;
    ChatEngine* engine = account_.engineHost()->engine();
    const v1::ConvType type = convTypeOf(chosen);
    const std::string sent = engine->sendNote(chosen.toStdString(), type, ref);
    // An empty id means the note was not accepted; the accompanying words are then not sent
    // either.
    if (sent.empty()) {
      if (requester) done(i18n().tr(QStringLiteral("note.send_failed")));
      return;
    }
    // The words that go with the note are a message of their own: a store that refuses them is
    // told as a failed send, not as sent.
    if (!message.isEmpty() && engine->sendText(chosen.toStdString(), type, message.toStdString()).empty()) {
      if (requester) done(i18n().tr(QStringLiteral("note.send_failed")));
      return;
    }
    const QString name = account_.titleCache() ? account_.titleCache()->convTitle(chosen) : chosen;
    if (requester) done(i18n().tr(QStringLiteral("note.sent_to"), {{QStringLiteral("name"), name}}));
  };
  createNoteShare(account_.api(), link.serverId, requester.data(), std::move(shared));
}

// ---- shared notes ----

void NotesWiring::openNoteShare(ChatPanel* panel, const QString& shareId) {
  // The factory is tested here to spare a pointless request, and again after the load because it
  // may have been unset meanwhile.
  if (!panel || !noteShareDialogFactory) return;
  QPointer<ChatPanel> guard(panel);
  QPointer<NotesWiring> self(this);
  loadNoteShare(account_.api(), shareId, panel, [this, self, guard](int code, const NoteShare& share) {
    if (!guard || !self) return;
    if (code != 0) {
      guard->showToast(failureText(i18n(), code));
      return;
    }
    if (!noteShareDialogFactory) return;
    NoteShareView* view = noteShareDialogFactory(share, guard.data());
    if (!view || !view->widget()) return;
    QPointer<QWidget> dialog(view->widget());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Decides how the note is saved. Without blocks the content is written to the local store and
    // then synchronised; with blocks the server makes the copy from the share id, and the
    // synchronisation brings it here.
    const bool hasBlocks = !share.blocks.isEmpty();
    if (hasBlocks) {
      view->setMediaResolver([self](const QString& fileId) { return self ? self->noteMediaPath(fileId) : QString(); });
      if (account_.downloader())
        connect(account_.downloader(), &MediaDownloader::finished, dialog.data(), [dialog, view] {
          if (dialog) view->refreshMedia();
        });
    }
    // Made once per opened dialog, not per press of save, so a repeated save of a share with
    // blocks carries the same id.
    const QString clientId = newUuid();
    view->saveRequested = [this, self, dialog, view, share, clientId, hasBlocks](const NoteContent& content) {
      if (!dialog || !self || !noteStore_) return;
      if (!hasBlocks) {
        if (saveNote(*noteStore_, content, std::nullopt) != kNoteSaved) {
          view->showError(i18n().tr(QStringLiteral("note.saveFailed")));
          return;
        }
        view->showSaved();
        if (notesPage.rebuild) notesPage.rebuild();
        if (noteCloud_) noteCloud_->sync();
        return;
      }
      saveNoteShare(account_.api(), share.shareId, clientId, dialog.data(), [this, self, dialog, view](int answer) {
        if (!dialog || !self) return;
        if (answer != 0) {
          view->showError(failureText(i18n(), answer));
          return;
        }
        // The page isn't rebuilt here because the note is not in the local store yet; the cloud's
        // changed signal does that once it arrives.
        view->showSaved();
        if (noteCloud_) noteCloud_->sync();
      });
    };
    // Blocks only the window it belongs to, and show() returns at once, so the callbacks above run
    // long after this method has ended.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
  });
}

// ---- favourites made into notes ----

void NotesWiring::favoriteToNote(const QString& favoriteId, std::function<void(const QString& text)> status) {
  if (!favorites_.toNote || !noteCloud_) return;
  // Inserts an empty entry for a favourite not seen before; the id made for it stays until an
  // answer other than -1 arrives.
  QString& kept = favoriteNoteClientIds_[favoriteId];
  if (kept.isEmpty()) kept = newUuid();
  // A copy, because the answer may remove the entry that `kept` refers to.
  const QString clientId = kept;
  QPointer<NoteCloud> cloud(noteCloud_.get());
  QPointer<NotesWiring> self(this);
  favorites_.toNote(favoriteId, clientId, [this, self, favoriteId, status, cloud](int code, const QString& serverId) {
    // The account left meanwhile: its conversions went with it.
    if (!self) return;
    // After a lost answer the same client id goes again, so the server makes one note.
    if (code != -1) favoriteNoteClientIds_.remove(favoriteId);
    if (code != 0) {
      if (!status) return;
      status(code == 1001 ? i18n().tr(QStringLiteral("fav.to_note_unsupported")) : failureText(i18n(), code));
      return;
    }
    // The cloud may have been destroyed or replaced since the request.
    if (!cloud || cloud != noteCloud_.get()) return;
    auto connection = std::make_shared<QMetaObject::Connection>();
    // Counts finished synchronisations without the new note. The first may have begun before the
    // server made it, so the count goes to 1 and one more is started; at 2 the wait ends without
    // opening an editor.
    auto completions = std::make_shared<int>(0);
    *connection = connect(cloud.data(), &NoteCloud::finished, this, [this, connection, completions, serverId](bool, int) {
      if (!noteCloud_) return;
      // Local id 0 means the note has not arrived yet.
      if (const qint64 localId = noteCloud_->localIdForServerId(serverId); localId != 0) {
        disconnect(*connection);
        openNoteEditor(localId);
        return;
      }
      if (++*completions > 1) {
        disconnect(*connection);
        return;
      }
      noteCloud_->sync();
    });
    cloud->sync();
  });
}

}  // namespace pellumo::desktop
