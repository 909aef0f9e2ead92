// The controller's side of a channel conversation's information panel: builds the panel over a
// fresh ChannelManager, feeds it and leads each of its signals to the hook that serves it.
#pragma once

#include <QString>

#include <functional>

#include "desktop/channels/channel_info_panel.h"

namespace pellumo::desktop {

class ApiClient;
class EngineHost;
class I18n;
class TitleCache;

// Everything outside the channel area that the panel's signals lead to. A null hook means absent.
struct ChannelInfoHooks {
  EngineHost* engine = nullptr;  // pushes reach the panel; going online reloads it
  TitleCache* titles = nullptr;  // names in the subscriber list
  bool muted = false;            // the conversation row's flags
  bool pinned = false;
  ChannelInfoPanel::InviteSectionFactory inviteSection;
  // Gives the panel to the chat panel as its side panel (ChatPanel::showSidePanel).
  std::function<void(ChannelInfoPanel* panel)> show;
  // AppController::patchConversation.
  std::function<void(const QString& convId, const QString& field, bool value)> patchConversation;
  // AppController::startReport with the target type "channel".
  std::function<void(const QString& channelId, ChannelInfoPanel* panel)> report;
  // AvatarWiring::changeChannelAvatar; it answers through ChannelInfoPanel::setChannelAvatar.
  std::function<void(ChannelInfoPanel* panel)> changeAvatar;
  // TitleCache::refresh: after a photo change and when the channel's name changes while open.
  std::function<void()> refreshTitles;
  // ChatPanel::closeSidePanel, while the chat panel exists.
  std::function<void()> closeSidePanel;
  // ChatBinder::reloadChannel of the chat panel: the discussion group changed while open.
  std::function<void()> reloadChannelInChat;
  // After the user left the channel and the side panel closed: clear the main window's selection
  // when it shows convId, then refresh the conversation list and titles.
  std::function<void(const QString& convId)> left;
  // After the side panel closed: refresh the conversation list and titles, show the chats tab and
  // the conversation (the discussion group, "g_" and its id).
  std::function<void(const QString& convId)> openConversation;
};

// Null (and nothing built) unless convId names a channel. Otherwise builds the panel (no parent),
// wires it, hands it to `show` and starts the first load.
ChannelInfoPanel* openChannelInfoPanel(ApiClient& api, const QString& convId, const I18n& i18n,
                                       const ChannelInfoHooks& hooks);

}  // namespace pellumo::desktop
