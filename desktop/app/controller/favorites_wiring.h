// The account's favourites: the favourites service and the calls the chats make of it (saving a
// message or a merged record, the picker, a favourite's source message, a favourite made a note),
// its push, the favourites page of the main window and the Me pane, and the account's stickers.
// Made once the main window and the chat binder exist; the services start with the chats, and the
// page comes once the Me pane and the notes exist.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "desktop/app/controller/favorites_calls.h"

class QWidget;

namespace pellumo::desktop {

class Account;
class ChatPanel;
class Favorites;
class FavoritesPage;
class MeDetail;
class NoteShareView;
class StickerWiring;
struct ChatFileEntry;
struct ControllerSeams;
struct NoteShare;
struct NoteStore;

// Makes every chat panel's emoji button open an EmojiPanel; process-wide, before any account.
void installEmojiPopupFactory();

class FavoritesWiring : public QObject {
  Q_OBJECT

 public:
  // The page's side of the notes it lists; each call does nothing once the page is gone.
  struct NotesSide {
    std::function<void()> rebuild;
    std::function<void(const QString& text)> setStatusText;
    std::function<bool()> isVisible;
  };
  using NoteShareFactory = std::function<NoteShareView*(const NoteShare& share, QWidget* parent)>;
  using Status = std::function<void(const QString& text)>;

  // What the page reaches of the Me pane, the notes and the files; each may stay empty.
  struct Neighbours {
    // The Me pane's detail, which holds the page inline.
    // Runs `use` with the Me pane once it exists (it is made when first shown), while `context` lasts.
    std::function<void(QObject* context, std::function<void(MeDetail&)> use)> withMeDetail;
    // The notes: their store, a note file's local path (empty while it downloads), the editor of a
    // note (0: a new one), a sync after the page wrote notes, sending a note into a chat and making a
    // note of a favourite.
    std::function<NoteStore*()> noteStore;
    std::function<QString(const QString& fileId)> noteMediaPath;
    std::function<void(qint64 localId)> openNoteEditor;
    std::function<void()> syncNotes;
    std::function<void(qint64 localId, QWidget* requester, Status status)> sendNote;
    std::function<void(const QString& favoriteId, Status status)> favoriteToNote;
    // Receive the page's side of notes and the shared-note window once the page exists.
    std::function<void(NotesSide side)> offerNotesSide;
    std::function<void(NoteShareFactory factory)> offerNoteShareDialog;
    // The files: opens one as the files page does; whether the user waits for its download to open it.
    std::function<void(const ChatFileEntry& file)> openFile;
    std::function<bool(const QString& fileId)> waitsToOpen;
  };

  // Calls set in `seams.favorites` replace the account's service.
  FavoritesWiring(Account& account, const ControllerSeams& seams, Neighbours neighbours);
  ~FavoritesWiring() override;
  FavoritesWiring(const FavoritesWiring&) = delete;
  FavoritesWiring& operator=(const FavoritesWiring&) = delete;

  // The first sync of the favourites and the first load of the stickers.
  void start();
  // The favourites page in the Me pane and the main window's favourites tab (its side panel is
  // built on the tab's first opening), with its look-ups and requests.
  void setupPage();

  // Saves a message (or a merged record) from a chat; the panel that asked shows the answer.
  void addFavorite(ChatPanel* panel, const QString& convId, quint64 seq);
  void addMergedFavorite(ChatPanel* panel, const QString& convId, const QList<quint64>& seqs, const QString& title,
                         const QJsonObject& senderNames);
  // Opens a favourite's file, downloading it first when it is not here.
  void openFavoriteMedia(const QString& fileId, const QString& name);

  // The calls the chats and the notes make; a test may replace one while the account lasts.
  [[nodiscard]] FavoritesCalls& calls() { return calls_; }
  [[nodiscard]] Favorites* favoritesService() const { return favorites_.get(); }
  [[nodiscard]] StickerWiring* stickerWiring() const { return stickers_.get(); }
  // Null until setupPage made it, and once the main window is gone.
  [[nodiscard]] FavoritesPage* favoritesPage() const;

 private:
  void makeCalls(const FavoritesCalls& replacements);
  void wireChats();
  void showFavoriteResult(const QPointer<ChatPanel>& panel, int code, bool added);

  Account& account_;
  Neighbours neighbours_;
  std::unique_ptr<Favorites> favorites_;
  FavoritesCalls calls_;
  std::unique_ptr<StickerWiring> stickers_;
  QPointer<FavoritesPage> page_;
};

}  // namespace pellumo::desktop
