/*
 * Fills a ChatNeighbours with lambdas over one AppController, so the chats can use its features
 * without including them. The lambdas that use the controller hold it by reference and ask it
 * again on each call, so it must outlive the struct and its copies. refreshConversationList is not
 * set here and comes back empty.
 */
#include "desktop/app/controller/chat_neighbours.h"

#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/favorites_wiring.h"
#include "desktop/app/controller/sticker_wiring.h"
#include "desktop/app/controller/lock_wiring.h"
#include "desktop/app/controller/oauth_wiring.h"

namespace pellumo::desktop {

ChatNeighbours chatNeighboursOf(AppController& app) {
  ChatNeighbours n;
  n.isChatGated = [&app](const QString& convId) { return app.locks() && app.locks()->isChatGated(convId); };
  // Needs no controller: the gate is looked for among the panel's own children.
  n.hasChatLockGate = [](QObject* panel) { return LockWiring::hasChildOfType(panel); };
  n.toggleChatLock = [&app](const QString& convId, bool on) {
    if (app.locks() && app.locks()->toggleChatLock) app.locks()->toggleChatLock(convId, on);
  };
  n.openAppLink = [&app](const QString& link) {
    if (app.oauth()) app.oauth()->openAppLink(link);
  };
  n.showMainWindow = [&app] { app.showMainWindow(); };
  n.people = [&app] { return app.people(); };
  n.calls = [&app] { return app.calls(); };
  n.coins = [&app] { return app.coins(); };
  // The sticker wiring is reached through the favorites wiring, so both must exist before a panel
  // opens.
  n.showStickerPanel = [&app](ChatPanel* panel, const QString& convId, QWidget* anchor) {
    if (app.favorites() && app.favorites()->stickerWiring())
      app.favorites()->stickerWiring()->showStickerPanel(panel, convId, anchor);
  };
  n.avatars = [&app] { return app.avatars(); };
  n.avatarVideos = [&app] { return app.avatarVideos(); };
  n.backgrounds = [&app] { return app.backgrounds(); };
  n.notifySound = [&app] { return app.notifySound(); };
  n.trayIcon = [&app] { return app.trayIcon(); };
  n.trayIconVisible = [&app] { return app.trayIconVisible && app.trayIconVisible(); };
  return n;
}

}  // namespace pellumo::desktop
