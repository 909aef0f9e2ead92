// The account's stickers in chats: the sticker panel of a chat panel, sending saved stickers
// (already on the server, so nothing is uploaded) and official ones, adding a message's file to the
// saved stickers, and a local copy of every saved sticker.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QWidget;

namespace pellumo::desktop {

class Account;
class ChatPanel;
class Stickers;
struct Sticker;

class StickerWiring : public QObject {
  Q_OBJECT

 public:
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
  void ensureStickerFiles();

  [[nodiscard]] Stickers* stickers() const { return stickers_.get(); }

 private:
  Account& account_;
  std::unique_ptr<Stickers> stickers_;
};

}  // namespace pellumo::desktop
