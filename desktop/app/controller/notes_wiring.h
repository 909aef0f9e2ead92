// The account's notes: the store and its synchronisation on the account folder, the editor windows
// and their dialogs, note file uploads and media paths, sending notes into chats, shared notes and
// favourites turned into notes. Made once the main window exists; the editors close before the main
// window goes (close), the synchronisation and then the store go with the wiring.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace pellumo {
struct UploadResult;
}

namespace pellumo::desktop {

class Account;
class ChatPanel;
class I18n;
class MediaUploader;
class NoteCloud;
class NoteEditorWindow;
class NoteShareView;
struct ChatFileEntry;
struct ControllerSeams;
struct FavoritesCalls;
struct ForwardTarget;
struct NoteShare;
struct NoteStore;
struct NoteUploadResult;

class NotesWiring : public QObject {
  Q_OBJECT

 public:
  // What notes use of the account's chats and files.
  struct Neighbours {
    // The forward dialog's candidates.
    std::function<QList<ForwardTarget>()> forwardTargets;
    // Opens a file as the files page does.
    std::function<void(const ChatFileEntry& file)> openFile;
    // Whether the user waits for the file's download in order to open it.
    std::function<bool(const QString& fileId)> waitsToOpen;
    // Opens a downloaded file through the safe opener.
    std::function<void(const QString& path)> openDownloadedFile;
  };
  // The favourites page's side of notes; each stays empty until that page exists.
  struct PageCalls {
    std::function<void()> rebuild;
    std::function<void(const QString& text)> setStatusText;
    std::function<bool()> isVisible;
  };

  // Makes the store and its synchronisation (the first run starts at once), the push hooks and the
  // notes actions of the main window and the chat binder. `favorites` is read at each conversion.
  NotesWiring(Account& account, const ControllerSeams& seams, const FavoritesCalls& favorites, Neighbours neighbours);
  ~NotesWiring() override;
  NotesWiring(const NotesWiring&) = delete;
  NotesWiring& operator=(const NotesWiring&) = delete;

  // Closes every editor, storing what it holds, and drops the uploads still on their way; the
  // store and its synchronisation stay until the wiring goes.
  void close();
  void setAccessToken(const std::string& token);

  // The account's notes and their synchronisation; null without an account folder.
  [[nodiscard]] NoteStore* noteStore() const { return noteStore_.get(); }
  [[nodiscard]] NoteCloud* noteCloud() const { return noteCloud_.get(); }

  // The editor of a stored note (raised when open) or of a new one (localId 0).
  void openNoteEditor(qint64 localId);
  [[nodiscard]] NoteEditorWindow* findNoteEditor(qint64 localId) const;
  [[nodiscard]] QList<NoteEditorWindow*> noteEditors() const;
  // Closes every editor, storing what it holds; its signals no longer reach the wiring.
  void closeNoteEditors();
  // Opens a note's file with the desktop's application, downloading it first when needed.
  void openNoteObject(const QJsonObject& block, std::function<void(const QString& text)> status = {});
  // Uploads a file of a note (scope "note") or a chat (scope "chat"); `done` runs once, and never
  // after the account left.
  void startNoteUpload(const QString& path, std::function<void(const NoteUploadResult&)> done, const QString& scope);
  // The same, answering (code, file id).
  void uploadFile(const QString& path, const QString& scope, std::function<void(int code, const QString& fileId)> done);
  // The local path of a note's file, empty while it is not here (a download then starts).
  [[nodiscard]] QString noteMediaPath(const QString& fileId) const;
  void sendNoteToFriend(qint64 localId, QPointer<QWidget> requester, std::function<void(const QString&)> done,
                        bool retried);
  void openNoteShare(ChatPanel* panel, const QString& shareId);
  // Makes a note of a favourite and opens it once a sync brought it; `status` gets failure texts.
  void favoriteToNote(const QString& favoriteId, std::function<void(const QString& text)> status);

  PageCalls notesPage;
  // The window of a shared note, parented to the chat panel; null until it exists, and then a
  // shared note does not open.
  std::function<NoteShareView*(const NoteShare& share, QWidget* parent)> noteShareDialogFactory;

 private:
  [[nodiscard]] const I18n& i18n() const;
  void createNotes();
  void setupNotes();
  // Every return to online after the first starts a note run; the first one only after a run that
  // failed for the network (the run of createNotes covers it otherwise).
  void syncNotesOnline();
  void onNoteUploadFinished(const QString& clientMsgId, const UploadResult& result);
  void onNoteUploadFailed(const QString& clientMsgId, int code);
  void onNoteFileDownloaded(const QString& fileId, const QString& path);

  Account& account_;
  const ControllerSeams& seams_;
  const FavoritesCalls& favorites_;
  Neighbours neighbours_;
  std::unique_ptr<NoteStore> noteStore_;
  std::unique_ptr<NoteCloud> noteCloud_;
  bool notesOnlineSeen_ = false;
  bool notesNetworkFailed_ = false;
  QList<QPointer<NoteEditorWindow>> noteEditors_;
  std::unique_ptr<MediaUploader> noteUploader_;
  struct PendingNoteUpload {
    QString path;
    std::function<void(const NoteUploadResult&)> done;
  };
  QHash<QString, PendingNoteUpload> pendingNoteUploads_;
  // Note pictures and videos the user opened that are still downloading: file id to the block's type.
  QHash<QString, QString> noteOpensPending_;
  // The client id of a favourite's conversion, kept until an answer other than -1.
  QHash<QString, QString> favoriteNoteClientIds_;
};

}  // namespace pellumo::desktop
