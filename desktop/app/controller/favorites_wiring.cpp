// The account's favourites: the service and the calls of the chats, its push, the favourites page
// with its look-ups and requests, and the emoji popup of every chat panel.
#include "desktop/app/controller/favorites_wiring.h"

#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/controller/sticker_wiring.h"
#include "desktop/app/shell/push_dispatcher.h"
#include "desktop/auth/session.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/list/file_icons.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/my_profile.h"
#include "desktop/directory/title_cache.h"
#include "desktop/favorites/chat_file_entry.h"
#include "desktop/favorites/emoji_panel.h"
#include "desktop/favorites/favorite_picker_dialog.h"
#include "desktop/favorites/favorites.h"
#include "desktop/favorites/favorites_page.h"
#include "desktop/favorites/note_share_dialog.h"
#include "desktop/host/api_client.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/window/main_window.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

// Gives the tab's two halves a plain container whose layout is filled later, on the first opening.
// Zero margins and spacing let the content reach the edges.
QWidget* pageHost(QWidget* parent) {
  auto* host = new QWidget(parent);
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return host;
}

}  // namespace

void installEmojiPopupFactory() {
  ChatPanel::setEmojiPopupFactory([](const I18n& i18n, QWidget* panel, QWidget* anchor, bool showStickers,
                                     std::function<void(const QString&)> picked,
                                     std::function<void()> stickersRequested) -> QWidget* {
    auto* popup = new EmojiPanel(i18n, panel, showStickers);
    // An empty std::function throws when called, so only set callbacks are connected. The popup is
    // both sender and context, which ends the connection with it.
    if (picked) QObject::connect(popup, &EmojiPanel::picked, popup, std::move(picked));
    if (stickersRequested) QObject::connect(popup, &EmojiPanel::stickersRequested, popup, std::move(stickersRequested));
    // The popup is already placed at its anchor when the chat panel receives the pointer.
    popup->popup(anchor);
    return popup;
  });
}

// The order matters: the service comes first, then the calls, since wireChats hands the picker and
// the body fetcher from calls_ to the binder. The cached list is loaded here, while the first sync
// waits for start().
FavoritesWiring::FavoritesWiring(Account& account, const ControllerSeams& seams, Neighbours neighbours)
    : account_(account), neighbours_(std::move(neighbours)) {
  favorites_ = std::make_unique<Favorites>(account_.api(), nullptr);
  const QString folder = account_.folder();
  // An account without a folder has no cache file, so nothing is loaded from disk.
  if (!folder.isEmpty()) favorites_->loadCache(folder + QStringLiteral("/favorites_cache.json"));
  makeCalls(seams.favorites);
  stickers_ = std::make_unique<StickerWiring>(account_);
  wireChats();
  // Tests favorites_ when a push arrives, not when the hook is set, so a push without a service is
  // dropped.
  account_.pushHooks().favoritesChanged = [this](const QByteArray& payload) {
    if (favorites_) favorites_->handleChanged(payload);
  };
}

// Tears down in the reverse order of making. reset() clears the pointer before it deletes the
// object, so a call that runs during the deletion finds no service and takes its empty branch.
FavoritesWiring::~FavoritesWiring() {
  stickers_.reset();
  favorites_.reset();
}

// Fills each empty call on its own, so replacing just `add` in the seams leaves the others with
// the account's service. The lambdas look at favorites_ each time they run.
void FavoritesWiring::makeCalls(const FavoritesCalls& replacements) {
  // A call the seams set stays as it is.
  calls_ = replacements;
  if (!calls_.add) {
    calls_.add = [this](const QString& convId, quint64 seq, FavoritesCalls::Done done) {
      if (favorites_) favorites_->add(convId, seq, std::move(done));
    };
  }
  if (!calls_.addMerged) {
    calls_.addMerged = [this](const QString& convId, const QList<quint64>& seqs, const QString& title,
                              const QJsonObject& senderNames, FavoritesCalls::Done done) {
      if (favorites_) favorites_->addMerged(convId, seqs, title, senderNames, std::move(done));
    };
  }
  if (!calls_.toNote) {
    calls_.toNote = [this](const QString& favoriteId, const QString& clientId,
                           std::function<void(int code, const QString& noteServerId)> done) {
      // Without a service the caller still gets an answer: -1, the no-connection code, and an
      // empty note id. Otherwise a caller waiting for `done` would wait forever.
      if (!favorites_) {
        done(-1, QString());
        return;
      }
      favorites_->toNote(favoriteId, clientId, std::move(done));
    };
  }
  // The picker's two halves are filled separately, so a replaced list can be used with the usual
  // dialog and the other way round.
  if (!calls_.picker.items) {
    calls_.picker.items = [this] { return favorites_ ? favorites_->items() : QList<FavoriteItem>(); };
  }
  if (!calls_.picker.choose) {
    const I18n& i18n = account_.i18n();
    // Captures only the translations, by reference, so they must outlast every use of the picker.
    calls_.picker.choose = [&i18n](const QList<FavoriteItem>& items, QWidget* parent) {
      // exec() runs a nested event loop in which the parent can be destroyed and take the dialog
      // along. The QPointer turns null then, where a plain pointer would dangle.
      QPointer<FavoritePickerDialog> dialog(new FavoritePickerDialog(items, i18n, parent));
      const int result = dialog->exec();
      // The parent (and the dialog with it) may be gone once the dialog's loop returns.
      if (!dialog) return FavoriteItem();
      // The choice is copied out before the dialog is deleted. Cancelling gives an empty
      // FavoriteItem, the same as a dialog that vanished.
      const FavoriteItem picked = result == QDialog::Accepted ? dialog->selectedItem() : FavoriteItem();
      delete dialog.data();
      return picked;
    };
  }
  if (!calls_.fetchMessagePb) {
    calls_.fetchMessagePb = [this](const FavoriteItem& item, std::function<void(const QByteArray&)> done) {
      // Empty bytes stand for "no message", so the caller is answered even without a service.
      if (!favorites_) {
        done(QByteArray());
        return;
      }
      favorites_->fetchMessagePb(item, std::move(done));
    };
  }
}

void FavoritesWiring::wireChats() {
  ChatBinder* binder = account_.chatBinder();
  // An account without a chat binder keeps its favourites service and page; only the chat side
  // stays unwired.
  if (!binder) return;
  // Without a favourites service the chats offer no favourite actions.
  binder->setFavoritesEnabled(static_cast<bool>(calls_.add));
  if (calls_.picker.isSet()) binder->setFavoritePicker(calls_.picker);
  // The binder gets its own copy of this function, so replacing fetchMessagePb through calls()
  // later does not reach it. addFavorite and addMergedFavorite read calls_ at each use and do
  // follow such a change.
  binder->favoriteBodyFetcher = calls_.fetchMessagePb;
  connect(binder, &ChatBinder::favoriteRequested, this,
          [this](ChatPanel* panel, const QString& convId, qulonglong seq) { addFavorite(panel, convId, seq); });
  connect(binder, &ChatBinder::mergedFavoriteRequested, this,
          [this](ChatPanel* panel, const QString& convId, const QList<quint64>& seqs, const QString& title,
                 const QJsonObject& senderNames) { addMergedFavorite(panel, convId, seqs, title, senderNames); });
}

// Until this runs the favourites are what the cache file held.
void FavoritesWiring::start() {
  if (favorites_) favorites_->sync();
  if (stickers_) stickers_->start();
}

// ---- saving from chats ----

void FavoritesWiring::addFavorite(ChatPanel* panel, const QString& convId, quint64 seq) {
  // Sequence number 0 names no message here, so it is refused along with an empty conversation id;
  // no request is sent and no toast appears.
  if (!calls_.add || convId.isEmpty() || seq == 0) return;
  QPointer<FavoritesWiring> self(this);
  // The answer may come after the chat panel was closed or the account left, so both are held
  // weakly and tested when it arrives.
  QPointer<ChatPanel> weak(panel);
  calls_.add(convId, seq, [self, weak](int code, bool added) {
    if (self) self->showFavoriteResult(weak, code, added);
  });
}

void FavoritesWiring::addMergedFavorite(ChatPanel* panel, const QString& convId, const QList<quint64>& seqs,
                                        const QString& title, const QJsonObject& senderNames) {
  // An empty selection would make a merged record of nothing, so it ends here without a request.
  if (!calls_.addMerged || convId.isEmpty() || seqs.isEmpty()) return;
  QPointer<FavoritesWiring> self(this);
  QPointer<ChatPanel> weak(panel);
  // Shares the answer path of a single save, so both kinds show the same toasts.
  calls_.addMerged(convId, seqs, title, senderNames, [self, weak](int code, bool added) {
    if (self) self->showFavoriteResult(weak, code, added);
  });
}

void FavoritesWiring::showFavoriteResult(const QPointer<ChatPanel>& panel, int code, bool added) {
  // The message is saved or not regardless of the panel; with the panel closed there is just
  // nowhere to say so.
  if (!panel) return;
  const I18n& i18n = account_.i18n();
  // Code 0 covers two outcomes: `added` true shows "fav.added", false shows "fav.already", since
  // saving twice is no error. Code -1 shows the network message, and other codes get their own
  // error text.
  if (code == 0) {
    panel->showToast(i18n.tr(added ? QStringLiteral("fav.added") : QStringLiteral("fav.already")));
    return;
  }
  panel->showToast(code == -1 ? i18n.tr(QStringLiteral("common.network_error")) : i18n.errorText(code));
}

// ---- the favourites page ----

void FavoritesWiring::setupPage() {
  MainWindow* window = account_.mainWindow();
  // Leaves page_ null, so favoritesPage() answers null and openFavoriteMedia shows no status.
  if (!window || !favorites_) return;
  const I18n& i18n = account_.i18n();
  if (neighbours_.offerNoteShareDialog) {
    // Holds the translations by reference and not this object, so the factory can be kept by the
    // notes; it needs the translations to last as long.
    neighbours_.offerNoteShareDialog([&i18n](const NoteShare& share, QWidget* parent) -> NoteShareView* {
      return new NoteShareDialog(share, i18n, parent);
    });
  }
  auto* page = new FavoritesPage(favorites_.get(), i18n, window->mainStack());
  // Qt shows children along with their parent unless they were hidden explicitly. The page has no
  // place in a layout yet, so it stays hidden until the tab handler shows it.
  page->hide();
  // The widget tree owns the page; this pointer only watches it and turns null when the window
  // deletes it.
  page_ = page;
  const QString selfId = account_.selfId();
  page->convTitleResolver = [this](const QString& convId) {
    return account_.titleCache() ? account_.titleCache()->convTitle(convId) : QString();
  };
  // Evaluated at each call, so a changed nickname shows on the next rebuild. An empty or absent
  // profile name falls back to the session's.
  page->myNameResolver = [this]() -> QString {
    MyProfile* profile = account_.myProfile();
    if (profile && !profile->profile().nickname.isEmpty()) return profile->profile().nickname;
    return account_.session().nickname;
  };
  // An unknown user gives an empty name at once and a fetch in the background; the
  // TitleCache::changed connection below rebuilds the page when names come in. The knowsUser test
  // matters: a known user without a name would otherwise be fetched on every rebuild.
  page->senderNameResolver = [this, selfId](const QString& convId, const QString& userId) -> QString {
    MyProfile* profile = account_.myProfile();
    if (userId == selfId && profile && !profile->profile().nickname.isEmpty()) return profile->profile().nickname;
    TitleCache* titles = account_.titleCache();
    if (!titles) return QString();
    const QString name = titles->memberName(convId, userId);
    if (name.isEmpty() && !titles->knowsUser(userId)) titles->fetchUser(userId);
    return name;
  };
  page->mediaResolver = [this](const QString& fileId) {
    return neighbours_.noteMediaPath ? neighbours_.noteMediaPath(fileId) : QString();
  };
  page->fileIconProvider = [](const QString& name, qreal dpr, QSize size) { return fileIconPixmap(name, dpr, size); };
  // With no notes plugged in the page gets a null store.
  page->setNoteStore(neighbours_.noteStore ? neighbours_.noteStore() : nullptr);

  QPointer<FavoritesPage> guard(page);
  // Passed on to senders and converters that may report after the page is gone; the text is then
  // dropped.
  auto status = [guard](const QString& text) { if (guard) guard->setStatusText(text); };
  connect(page, &FavoritesPage::mediaOpenRequested, this, &FavoritesWiring::openFavoriteMedia);
  // Id 0 opens an editor for a new note. As with the other requests below, an empty neighbour call
  // makes the button do nothing.
  connect(page, &FavoritesPage::newNoteRequested, this, [this] {
    if (neighbours_.openNoteEditor) neighbours_.openNoteEditor(0);
  });
  connect(page, &FavoritesPage::noteOpenRequested, this, [this](qint64 localId) {
    if (neighbours_.openNoteEditor) neighbours_.openNoteEditor(localId);
  });
  connect(page, &FavoritesPage::notesWritten, this, [this] {
    if (neighbours_.syncNotes) neighbours_.syncNotes();
  });
  // The page goes along as the requesting widget, so the guard is tested before its pointer is
  // handed over.
  connect(page, &FavoritesPage::noteSendRequested, this, [this, guard, status](qlonglong localId) {
    if (guard && neighbours_.sendNote) neighbours_.sendNote(localId, guard.data(), status);
  });
  connect(page, &FavoritesPage::forwardRequested, this, [this, guard, status](const FavoriteItem& item) {
    if (account_.chatBinder() && guard) account_.chatBinder()->forwardFavorite(item, guard.data(), status);
  });
  connect(page, &FavoritesPage::toNoteRequested, this, [this, status](const QString& favoriteId) {
    if (neighbours_.favoriteToNote) neighbours_.favoriteToNote(favoriteId, status);
  });
  // Names arrive in bursts; the page rebuilds once per turn and only while it shows.
  connect(account_.titleCache(), &TitleCache::changed, page, [guard] {
    if (guard && guard->isVisible()) guard->scheduleRebuild();
  });
  // The three functions follow the declared order of NotesSide: rebuild, status text, visibility.
  // A page that is gone counts as not visible.
  if (neighbours_.offerNotesSide) {
    neighbours_.offerNotesSide(NotesSide{
        [guard] { if (guard) guard->rebuild(); },
        [guard](const QString& text) { if (guard) guard->setStatusText(text); },
        [guard] { return guard && guard->isVisible(); },
    });
  }

  // The Me pane may be made much later, so the callback tests the page again before placing it
  // there. The inner guard serves the refresh, which can also be asked for after the page is gone.
  if (neighbours_.withMeDetail) {
    neighbours_.withMeDetail(page, [guard](MeDetail& detail) {
      if (guard) detail.setFavorites(guard, [guard] { if (guard) guard->refresh(); });
    });
  }

  // The hosts go into the window now, while the page and its side panel move in when the tab is
  // first shown. They are watched, not owned, since the stacks are their parents.
  QPointer<QWidget> side(pageHost(window->sideStack()));
  QPointer<QWidget> main(pageHost(window->mainStack()));
  window->setFavoritesPages(side, main);
  // Copied before the hook is replaced; without this, a handler another part had set would no
  // longer run.
  std::function<void(int)> previous = window->tabShown;
  // On the first opening the page has another parent, so it moves into the main host and is shown,
  // then the side panel is built. On a second opening in a row neither step runs. If the Me pane
  // took the page in between, only the move is repeated.
  window->tabShown = [guard, side, main, previous](int navId) {
    if (previous) previous(navId);
    if (navId != MainWindow::NavFavorites || !guard || !side || !main) return;
    if (guard->parentWidget() != main.data()) {
      main->layout()->addWidget(guard.data());
      // Reparenting hides a widget, and the page was hidden when made, so it has to be shown
      // explicitly.
      guard->show();
    }
    if (guard->hasSidePanel()) return;
    side->layout()->addWidget(guard->sidePanel(side.data()));
    // Keeps the side column from being squeezed narrower than the panel asks for.
    side->setMinimumWidth(guard->sidePanelWidth());
  };
}

// Null before setupPage and again after the page's deletion, so callers must test it each time.
FavoritesPage* FavoritesWiring::favoritesPage() const { return page_.data(); }

void FavoritesWiring::openFavoriteMedia(const QString& fileId, const QString& name) {
  if (fileId.isEmpty()) return;
  ChatFileEntry file;
  file.fileId = fileId;
  // The opener needs some file name; without one the id supplies it, so "a7" becomes
  // "favorite-a7".
  file.fileName = name.isEmpty() ? QStringLiteral("favorite-") + fileId : name;
  EngineHost* host = account_.engineHost();
  // An empty local path, whether from a missing store or a file not yet here, leaves it to the
  // opener to download.
  if (host && host->store()) file.localPath = QString::fromStdString(host->store()->localFile(fileId.toStdString()));
  // As a file of the files page: documents in the viewer, anything else through the safe opener.
  if (neighbours_.openFile) neighbours_.openFile(file);
  // The user is on this page: a download it waits for is told here.
  if (page_ && neighbours_.waitsToOpen && neighbours_.waitsToOpen(fileId))
    page_->setStatusText(account_.i18n().tr(QStringLiteral("files.downloading")));
}

}  // namespace pellumo::desktop
