// The account's chat files and documents: the list of every chat's files, opening one (in the
// document viewer, else with the desktop's application after a download), the document opener
// with its buttons, the video window and the poster frames of local videos. Made once the chat
// binder exists; the files page follows once the main window does.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "desktop/favorites/chat_file_entry.h"

namespace pellumo::desktop {

class Account;
class DocOpener;
class FilesPage;
class MessageSearchWiring;
class MomentsPage;
class VideoThumbnailer;

class FilesWiring : public QObject {
  Q_OBJECT

 public:
  // Brings a conversation to the front at a message (0: none).
  using ConversationOpener = std::function<void(const QString& convId, quint64 seq)>;

  // `search` owns the worker the files page reads through; it outlives the wiring.
  FilesWiring(Account& account, MessageSearchWiring& search, ConversationOpener showAt);
  ~FilesWiring() override;
  FilesWiring(const FilesWiring&) = delete;
  FilesWiring& operator=(const FilesWiring&) = delete;

  // The files page and the download handlers, once the main window exists.
  void setupPage();

  // Every file message among the newest rows of each chat that is not locked, chats in list order.
  [[nodiscard]] QList<ChatFileEntry> collectChatFiles() const;
  // The same, read on the message search worker in `lane`: `deliver` gets the files on the GUI
  // thread, unless a newer read of the lane came first or the account went meanwhile.
  void collectChatFilesLater(const std::shared_ptr<std::atomic<std::uint64_t>>& lane,
                             std::function<void(const QList<ChatFileEntry>& files)> deliver);
  // In the document viewer when it takes the file, else with the desktop's application.
  void openFile(const ChatFileEntry& file);
  // Opens the local copy with the desktop's application, or downloads the file and opens it then.
  void downloadAndOpenFile(const QString& fileId, const QString& fileName, const QString& localPath);
  // Through the binder's safe opener only; its answer shows as a toast.
  void openDownloadedFile(const QString& path);
  // A moments page's poster frames come from an instance of its own, which goes with the page.
  static void wireMomentPosters(MomentsPage* page);

  [[nodiscard]] VideoThumbnailer* videoThumbnailer() const { return thumbnailer_.get(); }
  // Shows PDFs and office documents inside the program; null without document previews.
  [[nodiscard]] DocOpener* docOpener() const { return docOpener_.get(); }
  [[nodiscard]] FilesPage* filesPage() const;
  // Files whose download the user asked for in order to open them.
  [[nodiscard]] const QSet<QString>& filesToOpen() const { return filesToOpen_; }

 private:
  // The poster frames and the video window of the binder.
  void createFileServices();
  // The document opener, its handlers and its viewer's open-with button.
  void setupDocOpener();
  void onFileDownloaded(const QString& fileId, const QString& path);

  Account& account_;
  MessageSearchWiring& search_;
  ConversationOpener showAt_;
  std::unique_ptr<VideoThumbnailer> thumbnailer_;
  std::unique_ptr<DocOpener> docOpener_;
  QSet<QString> filesToOpen_;
  QPointer<FilesPage> filesPage_;
};

}  // namespace pellumo::desktop
