// The account's favourites and custom stickers: created when the main window is entered, answering
// the chats' favourite calls (save, merged save, the picker, the source message of a favourite),
// and the emoji popup of every chat panel.
#include "desktop/app/controller/favorites_wiring.h"

#include <QPointer>

#include "desktop/app/controller/app_controller.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/favorites/emoji_panel.h"
#include "desktop/favorites/favorite_picker_dialog.h"
#include "desktop/favorites/favorites.h"
#include "desktop/favorites/stickers.h"
#include "desktop/host/api_client.h"
#include "desktop/host/engine_host.h"

namespace pellumo::desktop {

void installEmojiPopupFactory() {
  ChatPanel::setEmojiPopupFactory([](const I18n& i18n, QWidget* panel, QWidget* anchor, bool showStickers,
                                     std::function<void(const QString&)> picked,
                                     std::function<void()> stickersRequested) -> QWidget* {
    auto* popup = new EmojiPanel(i18n, panel, showStickers);
    if (picked) QObject::connect(popup, &EmojiPanel::picked, popup, std::move(picked));
    if (stickersRequested) QObject::connect(popup, &EmojiPanel::stickersRequested, popup, std::move(stickersRequested));
    popup->popup(anchor);
    return popup;
  });
}

void AppController::createFavoritesServices() {
  favorites_ = std::make_unique<Favorites>(*api_, nullptr);
  const QString folder = account_ ? account_->folder() : QString();
  if (!folder.isEmpty()) favorites_->loadCache(folder + QStringLiteral("/favorites_cache.json"));

  // Calls a test or another service filled before stay as they are.
  if (!favorites.add) {
    favorites.add = [this](const QString& convId, quint64 seq, FavoritesCalls::Done done) {
      if (favorites_) favorites_->add(convId, seq, std::move(done));
    };
  }
  if (!favorites.addMerged) {
    favorites.addMerged = [this](const QString& convId, const QList<quint64>& seqs, const QString& title,
                                 const QJsonObject& senderNames, FavoritesCalls::Done done) {
      if (favorites_) favorites_->addMerged(convId, seqs, title, senderNames, std::move(done));
    };
  }
  if (!favorites.toNote) {
    favorites.toNote = [this](const QString& favoriteId, const QString& clientId,
                              std::function<void(int code, const QString& noteServerId)> done) {
      if (!favorites_) {
        done(-1, QString());
        return;
      }
      favorites_->toNote(favoriteId, clientId, std::move(done));
    };
  }
  if (!favorites.picker.items) {
    favorites.picker.items = [this] { return favorites_ ? favorites_->items() : QList<FavoriteItem>(); };
  }
  if (!favorites.picker.choose) {
    favorites.picker.choose = [this](const QList<FavoriteItem>& items, QWidget* parent) {
      QPointer<FavoritePickerDialog> dialog(new FavoritePickerDialog(items, i18n_, parent));
      const int result = dialog->exec();
      // The parent (and the dialog with it) may be gone once the dialog's loop returns.
      if (!dialog) return FavoriteItem();
      const FavoriteItem picked = result == QDialog::Accepted ? dialog->selectedItem() : FavoriteItem();
      delete dialog.data();
      return picked;
    };
  }
  if (!favorites.fetchMessagePb) {
    favorites.fetchMessagePb = [this](const FavoriteItem& item, std::function<void(const QByteArray&)> done) {
      if (!favorites_) {
        done(QByteArray());
        return;
      }
      favorites_->fetchMessagePb(item, std::move(done));
    };
  }

  stickers_ = std::make_unique<Stickers>(*api_, nullptr);
}

void AppController::startFavoritesServices() {
  if (favorites_) favorites_->sync();
  if (!stickers_) return;
  const QString folder = account_ ? account_->folder() : QString();
  if (!folder.isEmpty()) stickers_->setCachePath(folder + QStringLiteral("/stickers_cache.json"));
  stickers_->load();
}

}  // namespace pellumo::desktop
