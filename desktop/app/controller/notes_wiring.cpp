// The controller's notes: editor windows and their dialogs, note file uploads and media paths,
// sending notes into chats, shared notes and favourites turned into notes.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QUuid>

#include "core/engine/chat_engine.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/favorites_wiring.h"
#include "desktop/app/controller/own_media_viewer.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/dialogs/forward_dialog.h"
#include "desktop/chat/media/file_opener.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/media_uploader.h"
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

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

v1::ConvType convTypeOf(const QString& convId) {
  if (convId.startsWith(QLatin1String("g_"))) return v1::CONV_GROUP;
  if (convId.startsWith(QLatin1String("c_"))) return v1::CONV_CHANNEL;
  return v1::CONV_SINGLE;
}

QString failureText(const I18n& i18n, int code) {
  return code == -1 ? i18n.tr(QStringLiteral("common.network_error")) : i18n.errorText(code);
}

}  // namespace

// ---- set-up ----

void AppController::installNoteUploadHook() {
  uploadNoteFile = [this](const QString& path, const QString& scope, std::function<void(int, const QString&)> done) {
    startNoteUpload(
        path, [done = std::move(done)](const NoteUploadResult& result) { if (done) done(result.code, result.fileId); },
        scope);
  };
}

void AppController::setupNotes() {
  if (!mainWindow() || !noteStore_) return;
  connect(mainWindow(), &MainWindow::writeNoteRequested, this, [this] { openNoteEditor(0); });
  if (chatBinder()) connect(chatBinder(), &ChatBinder::noteShareOpenRequested, this, &AppController::openNoteShare);
  if (noteCloud_) {
    connect(noteCloud_.get(), &NoteCloud::changed, this, [this] {
      if (notesPage.rebuild) notesPage.rebuild();
      for (NoteEditorWindow* editor : noteEditors()) editor->reloadIfChanged();
    });
    // An editor still holding unsaved text of the original goes on as the editor of the copy, so
    // its next save does not make a second copy.
    connect(noteCloud_.get(), &NoteCloud::localCopyMade, this, [this](qint64 from, qint64 to, int version) {
      for (NoteEditorWindow* editor : noteEditors())
        if (editor->localId() == from && editor->isDirty()) editor->moveToNote(to, version);
    });
    connect(noteCloud_.get(), &NoteCloud::conflictCopied, this, [this](const QString&) {
      if (notesPage.setStatusText) notesPage.setStatusText(i18n_.tr(QStringLiteral("notes.conflict_copy")));
    });
  }
  if (downloader()) {
    connect(downloader(), &MediaDownloader::finished, this, &AppController::onNoteFileDownloaded);
  }
}

void AppController::releaseNotes() {
  // Answers of uploads still on their way belong to the account that leaves: dropped uncalled.
  pendingNoteUploads_.clear();
  noteUploader_.reset();
  noteOpensPending_.clear();
  favoriteNoteClientIds_.clear();
}

void AppController::onNoteFileDownloaded(const QString& fileId, const QString& path) {
  for (NoteEditorWindow* editor : noteEditors()) editor->refreshMedia(fileId);
  if (notesPage.rebuild && (!notesPage.isVisible || notesPage.isVisible())) notesPage.rebuild();
  const auto pending = noteOpensPending_.constFind(fileId);
  if (pending == noteOpensPending_.constEnd()) return;
  const QString kind = *pending;
  noteOpensPending_.erase(pending);
  if (!chatBinder()) return;
  if (showInOwnViewer(*chatBinder(), mainWindow(), kind, path, fileId)) return;
  openDownloadedFile(path);
}

// ---- editors ----

QList<NoteEditorWindow*> AppController::noteEditors() const {
  QList<NoteEditorWindow*> open;
  for (const QPointer<NoteEditorWindow>& editor : noteEditors_)
    if (editor) open.append(editor.data());
  return open;
}

NoteEditorWindow* AppController::findNoteEditor(qint64 localId) const {
  if (localId == 0) return nullptr;
  for (NoteEditorWindow* editor : noteEditors())
    if (editor->localId() == localId) return editor;
  return nullptr;
}

void AppController::openNoteEditor(qint64 localId) {
  if (!noteStore_ || !mainWindow()) return;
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
  auto dialogParent = [this]() -> QWidget* { return mainWindow(); };
  hooks.pickFiles = [this, dialogParent](NoteInsertKind kind) {
    if (noteDialogOverrides.pickFiles) return noteDialogOverrides.pickFiles(kind);
    QString filter;
    if (kind == NoteInsertKind::Photo)
      filter = i18n_.tr(QStringLiteral("moment.media_filter")) +
               QStringLiteral(" (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.heic)");
    else if (kind == NoteInsertKind::Video)
      filter = QStringLiteral("(*.mp4 *.mov *.m4v *.webm)");
    return QFileDialog::getOpenFileNames(dialogParent(), i18n_.tr(QStringLiteral("notes.tool_insert")), QString(),
                                         filter);
  };
  hooks.askImagePath = [this, dialogParent](const QString& suggested) {
    if (noteDialogOverrides.askImagePath) return noteDialogOverrides.askImagePath(suggested);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The pictures folder named by the desktop may not exist: the home folder serves then.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    return QFileDialog::getSaveFileName(dialogParent(), i18n_.tr(QStringLiteral("notes.make_image")),
                                        folder + QLatin1Char('/') + suggested, QStringLiteral("PNG (*.png)"));
  };
  hooks.confirm = [this, dialogParent](const QString& text) {
    if (noteDialogOverrides.confirm) return noteDialogOverrides.confirm(text);
    return QMessageBox::question(dialogParent(), i18n_.tr(QStringLiteral("notes.title")), text,
                                 QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Yes;
  };
  hooks.askTags = [this, dialogParent](const QString& label, const QString& current) -> std::optional<QString> {
    if (noteDialogOverrides.askTags) return noteDialogOverrides.askTags(label, current);
    bool ok = false;
    const QString text = QInputDialog::getText(dialogParent(), i18n_.tr(QStringLiteral("notes.edit_tags")), label,
                                               QLineEdit::Normal, current, &ok);
    if (!ok) return std::nullopt;
    return text;
  };

  auto* editor = new NoteEditorWindow(*noteStore_, i18n_, std::move(hooks), localId, mainWindow());
  noteEditors_.append(editor);
  QPointer<NoteEditorWindow> guard(editor);
  connect(editor, &NoteEditorWindow::written, this, [this] {
    if (noteCloud_) noteCloud_->sync();
    if (notesPage.rebuild) notesPage.rebuild();
  });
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
  connect(editor, &QObject::destroyed, this, [this] {
    noteEditors_.removeIf([](const QPointer<NoteEditorWindow>& entry) { return entry.isNull(); });
  });
  editor->show();
  editor->raise();
  editor->activateWindow();
  editor->textEdit()->setFocus(Qt::OtherFocusReason);
}

void AppController::closeNoteEditors() {
  const QList<QPointer<NoteEditorWindow>> editors = std::exchange(noteEditors_, {});
  for (const QPointer<NoteEditorWindow>& editor : editors) {
    if (!editor) continue;
    disconnect(editor.data(), nullptr, this, nullptr);
    editor->closeForTeardown();
    // A window whose close was refused still goes with the account.
    if (editor) delete editor.data();
  }
}

void AppController::openNoteObject(const QJsonObject& block, std::function<void(const QString& text)> status) {
  const QString fileId = block.value(QStringLiteral("file_id")).toString();
  const QString kind = block.value(QStringLiteral("type")).toString();
  ChatFileEntry file;
  file.fileId = fileId;
  file.fileName = block.value(QStringLiteral("name")).toString();
  if (file.fileName.isEmpty()) file.fileName = QStringLiteral("note-") + fileId;
  if (engineHost() && engineHost()->store() && !fileId.isEmpty())
    file.localPath = QString::fromStdString(engineHost()->store()->localFile(fileId.toStdString()));
  if (kind == QLatin1String("image") || kind == QLatin1String("video")) {
    if (chatBinder() && showInOwnViewer(*chatBinder(), mainWindow(), kind, file.localPath, fileId)) return;
    if (!QFileInfo::exists(file.localPath) && downloader() && !fileId.isEmpty()) {
      // The user asked for it: an earlier failed download is tried again.
      downloader()->clearFailure(fileId);
      noteOpensPending_.insert(fileId, kind);
      (void)downloader()->download(fileId, file.fileName);
      if (status) status(i18n_.tr(QStringLiteral("files.downloading")));
      return;
    }
  }
  // Documents in the program's viewer under their own name; other files through the safe opener.
  openFile(file);
  if (status && filesToOpen_.contains(fileId)) status(i18n_.tr(QStringLiteral("files.downloading")));
}

// ---- uploads and media ----

void AppController::startNoteUpload(const QString& path, std::function<void(const NoteUploadResult&)> done,
                                    const QString& scope) {
  if (!done) return;
  if (!session_ || !engineHost()) {
    NoteUploadResult failed;
    failed.code = -1;
    done(failed);
    return;
  }
  if (!noteUploader_) {
    noteUploader_ = std::make_unique<MediaUploader>(options_.apiUrl, session_->access_token.toStdString());
    connect(noteUploader_.get(), &MediaUploader::finished, this,
            [this](const QString&, const QString& key, const UploadResult& result) { onNoteUploadFinished(key, result); });
    connect(noteUploader_.get(), &MediaUploader::failed, this,
            [this](const QString&, const QString& key, int code) { onNoteUploadFailed(key, code); });
  }
  const QString key = QStringLiteral("note-") + newUuid();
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

void AppController::onNoteUploadFinished(const QString& clientMsgId, const UploadResult& result) {
  const auto it = pendingNoteUploads_.find(clientMsgId);
  if (it == pendingNoteUploads_.end()) return;
  const PendingNoteUpload pending = it.value();
  pendingNoteUploads_.erase(it);
  const QString fileId = QString::fromStdString(result.fileId);
  if (engineHost() && engineHost()->store())
    (void)engineHost()->store()->setLocalFile(result.fileId, pending.path.toStdString());
  NoteUploadResult answer;
  answer.fileId = fileId;
  answer.width = int(result.width);
  answer.height = int(result.height);
  answer.size = QFileInfo(pending.path).size();
  answer.durationMs = result.durationMs;
  pending.done(answer);
}

void AppController::onNoteUploadFailed(const QString& clientMsgId, int code) {
  const auto it = pendingNoteUploads_.find(clientMsgId);
  if (it == pendingNoteUploads_.end()) return;
  const auto done = it.value().done;
  pendingNoteUploads_.erase(it);
  NoteUploadResult answer;
  answer.code = code;
  done(answer);
}

QString AppController::noteMediaPath(const QString& fileId) const {
  if (fileId.isEmpty() || !engineHost() || !engineHost()->store()) return QString();
  const QString path = QString::fromStdString(engineHost()->store()->localFile(fileId.toStdString()));
  if (!path.isEmpty() && QFileInfo::exists(path)) return path;
  // A failed download is remembered by the downloader: only an explicit open tries again.
  if (downloader()) (void)downloader()->download(fileId, QStringLiteral("note-") + fileId);
  return QString();
}

// ---- sending into chats ----

void AppController::sendNoteToFriend(qint64 localId, QPointer<QWidget> requester,
                                     std::function<void(const QString&)> done, bool retried) {
  if (!requester || !noteCloud_ || !noteStore_ || !engineHost() || !engineHost()->engine() || !done) return;
  const bool ready = !noteCloud_->isSyncing() && !noteCloud_->needsSync(localId);
  if (!ready && retried) {
    done(i18n_.tr(QStringLiteral("note.send_not_synced")));
    return;
  }
  if (!ready) {
    done(i18n_.tr(QStringLiteral("note.send_syncing")));
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(noteCloud_.get(), &NoteCloud::finished, this,
                          [this, connection, localId, requester, done](bool, int) {
                            disconnect(*connection);
                            sendNoteToFriend(localId, requester, done, true);
                          });
    noteCloud_->sync();
    return;
  }
  const NoteLink link = noteCloud_->links().value(localId);
  createNoteShare(*api_, link.serverId, requester.data(), [this, requester, done](int code, const NoteRef& ref) {
    if (!requester) return;
    if (code != 0) {
      done(failureText(i18n_, code));
      return;
    }
    QPointer<ForwardDialog> dialog = new ForwardDialog(i18n_, forwardTargets(), 1, requester.data());
    const int result = dialog->exec();
    QString chosen;
    QString message;
    if (dialog && result == QDialog::Accepted) {
      chosen = dialog->chosenConvId();
      message = dialog->note().trimmed();
    }
    delete dialog.data();
    if (chosen.isEmpty() || !engineHost() || !engineHost()->engine()) return;
    ChatEngine* engine = engineHost()->engine();
    const v1::ConvType type = convTypeOf(chosen);
    const std::string sent = engine->sendNote(chosen.toStdString(), type, ref);
    if (sent.empty()) {
      if (requester) done(i18n_.tr(QStringLiteral("note.send_failed")));
      return;
    }
    if (!message.isEmpty()) (void)engine->sendText(chosen.toStdString(), type, message.toStdString());
    const QString name = titleCache() ? titleCache()->convTitle(chosen) : chosen;
    if (requester) done(i18n_.tr(QStringLiteral("note.sent_to"), {{QStringLiteral("name"), name}}));
  });
}

// ---- shared notes ----

void AppController::openNoteShare(ChatPanel* panel, const QString& shareId) {
  if (!panel || !noteShareDialogFactory) return;
  QPointer<ChatPanel> guard(panel);
  loadNoteShare(*api_, shareId, panel, [this, guard](int code, const NoteShare& share) {
    if (!guard) return;
    if (code != 0) {
      guard->showToast(failureText(i18n_, code));
      return;
    }
    if (!noteShareDialogFactory) return;
    NoteShareView* view = noteShareDialogFactory(share, guard.data());
    if (!view || !view->widget()) return;
    QPointer<QWidget> dialog(view->widget());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const bool hasBlocks = !share.blocks.isEmpty();
    if (hasBlocks) {
      view->setMediaResolver([this](const QString& fileId) { return noteMediaPath(fileId); });
      if (downloader())
        connect(downloader(), &MediaDownloader::finished, dialog.data(), [dialog, view] {
          if (dialog) view->refreshMedia();
        });
    }
    const QString clientId = newUuid();
    view->saveRequested = [this, dialog, view, share, clientId, hasBlocks](const NoteContent& content) {
      if (!dialog || !noteStore_) return;
      if (!hasBlocks) {
        if (saveNote(*noteStore_, content, std::nullopt) != kNoteSaved) {
          view->showError(i18n_.tr(QStringLiteral("note.saveFailed")));
          return;
        }
        view->showSaved();
        if (notesPage.rebuild) notesPage.rebuild();
        if (noteCloud_) noteCloud_->sync();
        return;
      }
      saveNoteShare(*api_, share.shareId, clientId, dialog.data(), [this, dialog, view](int answer) {
        if (!dialog) return;
        if (answer != 0) {
          view->showError(failureText(i18n_, answer));
          return;
        }
        view->showSaved();
        if (noteCloud_) noteCloud_->sync();
      });
    };
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
  });
}

// ---- favourites made into notes ----

void AppController::favoriteToNote(const QString& favoriteId, std::function<void(const QString& text)> status) {
  if (!favorites_ || !favorites_->calls().toNote || !noteCloud_) return;
  QString& kept = favoriteNoteClientIds_[favoriteId];
  if (kept.isEmpty()) kept = newUuid();
  const QString clientId = kept;
  QPointer<NoteCloud> cloud(noteCloud_.get());
  favorites_->calls().toNote(favoriteId, clientId, [this, favoriteId, status, cloud](int code, const QString& serverId) {
    // After a lost answer the same client id goes again, so the server makes one note.
    if (code != -1) favoriteNoteClientIds_.remove(favoriteId);
    if (code != 0) {
      if (!status) return;
      status(code == 1001 ? i18n_.tr(QStringLiteral("fav.to_note_unsupported")) : failureText(i18n_, code));
      return;
    }
    if (!cloud || cloud != noteCloud_.get()) return;
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto completions = std::make_shared<int>(0);
    *connection = connect(cloud.data(), &NoteCloud::finished, this, [this, connection, completions, serverId](bool, int) {
      if (!noteCloud_) return;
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
