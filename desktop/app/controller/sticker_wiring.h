// The account's stickers in chats: the sticker panel of a chat panel, sending saved stickers
// (already on the server, so nothing is uploaded) and official ones, adding a message's file to the
// saved stickers, and a local copy of every saved sticker (asked for a slice per turn, a few at a
// time: a list of any length).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QWidget;

namespace pellumo::desktop {

class Account;
class ChatPanel;
class MediaDownloader;
class Stickers;
struct Sticker;

class StickerWiring : public QObject {
  Q_OBJECT

 public:
  // Saved stickers looked at in one turn, and downloads running at once before the walk waits.
  static constexpr int kFileSlice = 200;
  static constexpr int kFilesAtOnce = 8;

  // Wires the chat binder when there is one and the "stickers_changed" push.
  explicit StickerWiring(Account& account);
  ~StickerWiring() override;
  StickerWiring(const StickerWiring&) = delete;
  StickerWiring& operator=(const StickerWiring&) = delete;

  // The cache in the account folder, then the first load.
  void start();

  void showStickerPanel(ChatPanel* panel, const QString& convId, QWidget* anchor);
  void addSticker(ChatPanel* panel, const QString& fileId);
  void sendCustomSticker(ChatPanel* panel, const QString& convId, const Sticker& sticker);
  // The recorded local copy of a file while it exists on disk, else empty.
  [[nodiscard]] QString stickerLocalPath(const QString& fileId) const;
  // Starts the walk over the saved stickers again from the first; it asks for the missing files
  // in later turns.
  void ensureStickerFiles();

  [[nodiscard]] Stickers* stickers() const { return stickers_.get(); }

 private:
  // One slice of the walk: the next stickers while few downloads run; then the next turn, or the
  // end of a download, goes on.
  void stepStickerFiles();
  void queueStickerFiles();

  Account& account_;
  std::unique_ptr<Stickers> stickers_;
  // The next sticker the walk looks at; the list's length when it is done.
  qsizetype fileCursor_ = 0;
  bool fileStepQueued_ = false;
  // The downloader whose ends wake the walk.
  QPointer<MediaDownloader> watched_;
};

}  // namespace pellumo::desktop
