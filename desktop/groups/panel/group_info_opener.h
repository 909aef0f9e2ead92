// The controller's side of a group conversation's information panel: builds the panel over a fresh
// GroupManager, feeds it and leads each of its signals to the hook that serves it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "desktop/groups/panel/group_info_panel.h"

namespace pellumo::desktop {

class ApiClient;
class EngineHost;
class GroupManager;
class I18n;
class TitleCache;

// Everything outside the groups area that the panel's signals lead to. A null hook means absent.
struct GroupInfoHooks {
  EngineHost* engine = nullptr;  // pushed group events reload the manager
  TitleCache* titles = nullptr;  // member names, member-list fetch, redraw on title changes
  bool muted = false;            // the conversation row's flags
  bool pinned = false;
  // AppController::contactCandidates: friends offered when adding members.
  GroupInfoPanel::FriendsProvider friends;
  // Gives the panel to the chat panel as its side panel (ChatPanel::showSidePanel).
  std::function<void(GroupInfoPanel* panel)> show;
  // ChatPanel::closeSidePanel, while the chat panel exists.
  std::function<void()> closeSidePanel;
  // AppController::patchConversation.
  std::function<void(const QString& convId, const QString& field, bool value)> patchConversation;
  // AppController::openChatHistory for the chat panel, while it exists.
  std::function<void(const QString& convId)> searchHistory;
  // AppController::startReport with the target type "group".
  std::function<void(const QString& groupId, GroupInfoPanel* panel)> report;
  // AppController::clearConversationHistory: 0 cleared, -1 failed.
  std::function<int(const QString& convId)> clearHistory;
  // LocalTips::add(convId, "group.sys.removed_by_you", {"user_ids": userId}, serverNowMs()).
  std::function<void(const QString& convId, const QString& userId)> removedTip;
  // Raise the main window and open the one-to-one chat with the user.
  std::function<void(const QString& userId)> openChatWithUser;
  // After the side panel closed: clear the main window's selection when it shows convId, then
  // refresh the conversation list and titles.
  std::function<void(const QString& convId)> left;
  // AvatarWiring::changeGroupAvatar: it answers through GroupInfoPanel::setGroupAvatar.
  std::function<void(GroupInfoPanel* panel)> changeAvatar;
  // AvatarVideoWiring::setupGroupAvatarVideo: animated-photo change and playback.
  std::function<void(GroupInfoPanel* panel)> setupAvatarVideo;
  // ChatBinder::onConversationChanged: chat panels of the group show or hide member names.
  std::function<void(const QString& convId)> reloadChats;
};

// Null (and nothing built) unless convId names a group. Otherwise builds the panel (no parent) for
// the signed-in user, wires it, hands it to `show` and starts the first load.
GroupInfoPanel* openGroupInfoPanel(ApiClient& api, const QString& convId, const QString& myUserId, const I18n& i18n,
                                   const GroupInfoHooks& hooks);

}  // namespace pellumo::desktop
