/*
 * Builds the structs of callbacks and pointers through which the wirings reach one another, the
 * shell and the controller's own hooks. Most entries are lambdas that ask the controller for their
 * target at each call, so a feature that is absent at that moment yields nothing, false or an
 * empty value. A few entries are plain pointers read while the struct is filled, and those decide
 * which features must be made first. The lambdas hold the controller by reference, so it must
 * still exist whenever one of them runs.
 */
#include "desktop/app/controller/wiring_neighbours.h"

#include <QUrl>

#include <utility>

#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/files_wiring.h"
#include "desktop/app/controller/history_wiring.h"
#include "desktop/app/controller/lock_wiring.h"
#include "desktop/app/controller/moments_wiring.h"
#include "desktop/app/controller/oauth_wiring.h"
#include "desktop/app/controller/sticker_wiring.h"
#include "desktop/app/controller/window_wiring.h"
#include "desktop/chat/dialogs/forward_dialog.h"
#include "desktop/notes/note_cloud.h"
#include "desktop/remote/remote_config.h"
#include "desktop/security/chat_lock_gate.h"

namespace pellumo::desktop {

namespace {

// Opening a file as the files page does, and whether the user waits for its download to open it.
template <typename Neighbours>
void addFileOpening(Neighbours& n, AppController& app) {
  // A template because the favourites' and the notes' structs are separate types that share these
  // two member names. Without the files feature, a request to open is dropped and no file counts
  // as waited for.
  n.openFile = [&app](const ChatFileEntry& file) {
    if (app.files()) app.files()->openFile(file);
  };
  n.waitsToOpen = [&app](const QString& fileId) { return app.files() && app.files()->filesToOpen().contains(fileId); };
}

}  // namespace

WindowWiring::Neighbours windowNeighboursOf(AppController& app) {
  WindowWiring::Neighbours n;
  n.chats = [&app] { return app.chats(); };
  n.locks = [&app] { return app.locks(); };
  n.conversationsUpdated = [&app](const RowList& rows) { app.shell().onConversationsUpdated(rows); };
  return n;
}

ChatNeighbours chatNeighboursOf(AppController& app) {
  ChatNeighbours n;
  n.isChatGated = [&app](const QString& convId) { return app.locks() && app.locks()->isChatGated(convId); };
  // Captures nothing, as the answer comes from the panel itself and not from the controller.
  n.hasChatLockGate = [](QObject* panel) { return findChatLockGate(panel) != nullptr; };
  n.toggleChatLock = [&app](const QString& convId, bool on) {
    // Two checks, since the lock feature may be absent and its toggleChatLock hook may be unset;
    // in either case the switch does nothing.
    if (app.locks() && app.locks()->toggleChatLock) app.locks()->toggleChatLock(convId, on);
  };
  n.openAppLink = [&app](const QString& link) {
    if (app.oauth()) app.oauth()->openAppLink(link);
  };
  n.showMainWindow = [&app] { app.showMainWindow(); };
  n.refreshConversationList = [&app] {
    if (app.windowWiring()) app.windowWiring()->refreshRows();
  };
  n.people = [&app] { return app.people(); };
  n.calls = [&app] { return app.calls(); };
  n.coins = [&app] { return app.coins(); };
  n.showStickerPanel = [&app](ChatPanel* panel, const QString& convId, QWidget* anchor) {
    // The sticker wiring belongs to the favourites, and either of the two may be absent; the
    // request is then dropped.
    if (app.favorites() && app.favorites()->stickerWiring())
      app.favorites()->stickerWiring()->showStickerPanel(panel, convId, anchor);
  };
  n.avatars = [&app] { return app.avatars(); };
  n.avatarVideos = [&app] { return app.avatarVideos(); };
  n.backgrounds = [&app] { return app.backgrounds(); };
  n.notifySound = [&app] { return app.shell().notifySound(); };
  n.trayIcon = [&app] { return app.shell().trayIcon(); };
  // An unset hook counts as no visible tray icon.
  n.trayIconVisible = [&app] { return app.trayIconVisible && app.trayIconVisible(); };
  return n;
}

FavoritesWiring::Neighbours favoritesNeighboursOf(AppController& app) {
  FavoritesWiring::Neighbours n;
  n.withMeDetail = [&app](QObject* context, std::function<void(MeDetail&)> use) {
    MeWiring* me = app.me();
    if (!me) return;
    // `use` may run after this call has returned, so it is moved into the inner lambda, and the
    // detail is looked up and checked there. Without the Me feature `use` does not run at all.
    me->whenBuilt(context, [me, use = std::move(use)] {
      if (MeDetail* detail = me->builtDetail()) use(*detail);
    });
  };
  n.noteStore = [&app] { return app.notes() ? app.notes()->noteStore() : nullptr; };
  n.noteMediaPath = [&app](const QString& fileId) { return app.notes() ? app.notes()->noteMediaPath(fileId) : QString(); };
  n.openNoteEditor = [&app](qint64 localId) {
    if (app.notes()) app.notes()->openNoteEditor(localId);
  };
  n.syncNotes = [&app] {
    if (app.notes() && app.notes()->noteCloud()) app.notes()->noteCloud()->sync();
  };
  n.sendNote = [&app](qint64 localId, QWidget* requester, FavoritesWiring::Status status) {
    if (app.notes()) app.notes()->sendNoteToFriend(localId, requester, std::move(status), false);
  };
  n.favoriteToNote = [&app](const QString& favoriteId, FavoritesWiring::Status status) {
    if (app.notes()) app.notes()->favoriteToNote(favoriteId, std::move(status));
  };
  n.offerNotesSide = [&app](FavoritesWiring::NotesSide side) {
    // An offer is not kept for later: made before the notes exist, it is lost. A second offer
    // replaces the three callbacks of the first.
    if (!app.notes()) return;
    app.notes()->notesPage.rebuild = std::move(side.rebuild);
    app.notes()->notesPage.setStatusText = std::move(side.setStatusText);
    app.notes()->notesPage.isVisible = std::move(side.isVisible);
  };
  n.offerNoteShareDialog = [&app](FavoritesWiring::NoteShareFactory factory) {
    // The first factory offered stays and later ones are ignored, unlike the page callbacks above.
    if (app.notes() && !app.notes()->noteShareDialogFactory) app.notes()->noteShareDialogFactory = std::move(factory);
  };
  addFileOpening(n, app);
  return n;
}

NotesWiring::Neighbours notesNeighboursOf(AppController& app) {
  NotesWiring::Neighbours n;
  // Without the chats there are simply no targets to forward to: an empty list.
  n.forwardTargets = [&app] { return app.chats() ? app.chats()->history()->forwardTargets() : QList<ForwardTarget>(); };
  addFileOpening(n, app);
  n.openDownloadedFile = [&app](const QString& path) {
    if (app.files()) app.files()->openDownloadedFile(path);
  };
  return n;
}

MeWiring::Neighbours meNeighboursOf(AppController& app) {
  MeWiring::Neighbours n;
  // These four pointers are read now, not at each call, so a feature made afterwards would stay
  // null in this struct. The moments below are looked up late and may come afterwards.
  n.chats = app.chats();
  n.locks = app.locks();
  n.notes = app.notes();
  n.coins = app.coins();
  n.moments = [&app] { return app.moments(); };
  n.updatePrompt = app.shell().updatePrompt();
  n.applyHotkeys = [&app](bool enabled) { app.shell().applyHotkeys(enabled); };
  return n;
}

PeopleWiring::Neighbours peopleNeighboursOf(AppController& app) {
  PeopleWiring::Neighbours n;
  n.chats = app.chats();
  n.moments = [&app] { return app.moments(); };
  n.avatarVideos = [&app] { return app.avatarVideos(); };
  // With no handler set the answer is false, the same as from a handler that returns false.
  n.openOAuthLink = [&app](const QUrl& url) { return app.oauthLinkHandler && app.oauthLinkHandler(url); };
  n.friendRequestsLoaded = [&app](const QList<FriendRequestEntry>& requests, qint64 seenMs) {
    app.shell().onFriendRequestsLoaded(requests, seenMs);
  };
  return n;
}

ShellWiring::Neighbours shellNeighboursOf(AppController& app) {
  ShellWiring::Neighbours n;
  n.signedIn = [&app] { return app.session().has_value(); };
  n.mainWindow = [&app] { return app.mainWindow(); };
  n.showWindow = [&app](const QString& convId) { app.showWindow(convId); };
  n.chats = [&app] { return app.chats(); };
  n.locks = [&app] { return app.locks(); };
  n.capture = [&app] { return app.capture(); };
  n.me = [&app] { return app.me(); };
  // Notifications count as on until a hook says otherwise. The two entries below fall back to mode
  // 0 and an empty conversation id.
  n.notificationsOn = [&app] { return !app.notificationsEnabled || app.notificationsEnabled(); };
  n.notificationDetailMode = [&app] { return app.notificationDetailMode ? app.notificationDetailMode() : 0; };
  n.currentConversationId = [&app] { return app.currentConversationId ? app.currentConversationId() : QString(); };
  return n;
}

TokenWiring::Neighbours tokenNeighboursOf(AppController& app) {
  TokenWiring::Neighbours n;
  n.expired = [&app](const QString& reasonKey) { app.onSessionExpired(reasonKey); };
  n.renewed = [&app](const QString& accessToken) {
    // The remote config takes the token together with the user's id, so it is passed over while
    // there is no session. The notes and the moments take the token alone, session or not.
    if (app.remoteConfig() && app.session()) app.remoteConfig()->setAccount(accessToken, app.session()->user_id);
    const std::string token = accessToken.toStdString();
    if (app.notes()) app.notes()->setAccessToken(token);
    if (app.moments()) app.moments()->setAccessToken(token);
  };
  return n;
}

}  // namespace pellumo::desktop
