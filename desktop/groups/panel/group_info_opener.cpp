/*
 * Puts a group's information panel together and hands it to the caller's window code. Names come
 * from the title cache: the panel asks it for the names it draws, a change in the cache redraws
 * the panel, and the ids then on show are requested again. Pushed engine events go to the manager,
 * whose own changes redraw the panel. The signals are connected before the panel is shown and the
 * first load starts, so no early result is missed.
 */
#include "desktop/groups/panel/group_info_opener.h"

#include <QPointer>

#include "desktop/directory/title_cache.h"
#include "desktop/groups/group_manager.h"
#include "desktop/host/engine_host.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

GroupInfoPanel* openGroupInfoPanel(ApiClient& api, const QString& convId, const QString& myUserId, const I18n& i18n,
                                   const GroupInfoHooks& hooks) {
  if (groupIdOf(convId).isEmpty()) return nullptr;
  // The manager starts without a parent; the panel's constructor adopts it, so deleting the panel
  // deletes both.
  auto* manager = new GroupManager(api, convId, myUserId, nullptr);
  auto* panel = new GroupInfoPanel(manager, i18n, nullptr);

  if (hooks.changeAvatar) {
    // The hook is copied into the lambda because `hooks` is only a reference and the signal can
    // come long after this call returns.
    QObject::connect(panel, &GroupInfoPanel::avatarChangeRequested, panel,
                     [panel, hook = hooks.changeAvatar] { hook(panel); });
  }
  if (hooks.reloadChats) {
    QObject::connect(panel, &GroupInfoPanel::memberNamesShownChanged, panel,
                     [hook = hooks.reloadChats](const QString& id, bool) { hook(id); });
  }
  if (hooks.setupAvatarVideo) hooks.setupAvatarVideo(panel);
  TitleCache* titles = hooks.titles;
  if (titles) {
    // The resolver is kept by the panel, which may outlast the cache. Once the cache is gone the
    // QPointer reads null, and the empty name makes the panel fall back to the member's own
    // nicknames.
    QPointer<TitleCache> cache(titles);
    panel->setNameResolver([cache, convId](const QString& userId) {
      return cache ? cache->memberName(convId, userId) : QString();
    });
    panel->setKnownName([cache, convId] { return cache ? cache->convTitle(convId) : QString(); });
  }
  panel->setFriendsProvider(hooks.friends);
  panel->setConversationState(hooks.muted, hooks.pinned);

  if (titles) {
    titles->ensureGroupMembers(convId);
    // Names are fetched for what the panel shows, never for a whole member list.
    auto fetch = [titles, convId](const QStringList& ids) {
      titles->ensureMemberNames(convId, ids);
      titles->ensurePeerNames(ids);
    };
    auto fetchNames = [panel, fetch] { fetch(panel->shownNameIds()); };
    QObject::connect(titles, &TitleCache::changed, panel, &GroupInfoPanel::refresh);
    QObject::connect(titles, &TitleCache::changed, panel, fetchNames);
    QObject::connect(panel, &GroupInfoPanel::namesWanted, titles, fetch);
    if (hooks.engine) QObject::connect(hooks.engine, &EngineHost::notified, manager, &GroupManager::onEvent);
    // A load or a push can bring new members or join requests into view, so their names are
    // requested after each change of the manager.
    QObject::connect(manager, &GroupManager::changed, panel, fetchNames);
  } else if (hooks.engine) {
    QObject::connect(hooks.engine, &EngineHost::notified, manager, &GroupManager::onEvent);
  }

  if (hooks.patchConversation) {
    QObject::connect(panel, &GroupInfoPanel::conversationPatchRequested, panel, hooks.patchConversation);
  }
  if (hooks.searchHistory) {
    QObject::connect(panel, &GroupInfoPanel::historySearchRequested, panel, hooks.searchHistory);
  }
  if (hooks.report) {
    QObject::connect(panel, &GroupInfoPanel::reportRequested, panel,
                     [panel, hook = hooks.report](const QString& groupId) { hook(groupId, panel); });
  }
  if (hooks.removedTip) QObject::connect(panel, &GroupInfoPanel::memberRemoved, panel, hooks.removedTip);
  if (hooks.clearHistory) {
    // `i18n` is captured by reference and has to outlive the panel. The hook answers at once, and
    // its code picks the status text.
    QObject::connect(panel, &GroupInfoPanel::clearHistoryRequested, panel,
                   [panel, hook = hooks.clearHistory, &i18n](const QString& id) {
                     const int code = hook(id);
                     if (code == 0) {
                       panel->setStatus(i18n.tr(QStringLiteral("chatinfo.cleared")), false);
                     } else {
                       panel->setStatus(i18n.tr(QStringLiteral("common.network_error")), true);
                     }
                   });
  }
  if (hooks.openChatWithUser) {
    QObject::connect(panel, &GroupInfoPanel::messageRequested, panel, hooks.openChatWithUser);
  }
  if (hooks.closeSidePanel) QObject::connect(panel, &GroupInfoPanel::closeRequested, panel, hooks.closeSidePanel);
  QObject::connect(panel, &GroupInfoPanel::leftGroup, panel,
                   [close = hooks.closeSidePanel, left = hooks.left](const QString& id) {
                     // Closing the side panel deletes this panel: keep the hooks on the stack.
                     const QString convId = id;
                     const auto closeHook = close;
                     const auto leftHook = left;
                     if (closeHook) closeHook();
                     if (leftHook) leftHook(convId);
                   });

  // Without a `show` hook the panel still has no parent, and the caller must take ownership of the
  // returned pointer.
  if (hooks.show) hooks.show(panel);
  manager->load();
  return panel;
}

}  // namespace pellumo::desktop
