/*
 * Wires one panel to its manager, the engine and the caller's hooks, and only then shows it and
 * starts the load. The hooks are copied into the connections, so the ChannelInfoHooks object need
 * not outlive the call. The watchers keep the last value they saw inside their own connection.
 */
#include "desktop/channels/channel_info_opener.h"

#include <memory>
#include <optional>

#include "desktop/channels/channel.h"
#include "desktop/channels/channel_manager.h"
#include "desktop/host/engine_host.h"

namespace pellumo::desktop {

namespace {

constexpr int kOnline = 4;

// Refreshes titles when the name seen changes while the panel is open; the first load only records.
void watchName(ChannelManager* manager, const ChannelInfoHooks& hooks) {
  auto last = std::make_shared<QString>();
  QObject::connect(manager, &ChannelManager::changed, manager, [manager, last, refresh = hooks.refreshTitles] {
    const QString current = manager->channel().name;
    // An empty last name means none was seen yet: "" to "News" is only recorded, "News" to "Daily"
    // refreshes.
    if (!last->isEmpty() && *last != current && refresh) refresh();
    *last = current;
  });
}

// Reloads the chat's channel data when the discussion group changes while the panel is open.
void watchDiscussion(ChannelManager* manager, const ChannelInfoHooks& hooks) {
  // An optional instead of an empty string, because an empty group id is a value to compare too:
  // after a first signal with "", a change to "7" has to reload.
  auto seen = std::make_shared<std::optional<QString>>();
  QObject::connect(manager, &ChannelManager::changed, manager, [manager, seen, reload = hooks.reloadChannelInChat] {
    const QString current = manager->channel().discussionGroupId;
    if (seen->has_value() && **seen != current && reload) reload();
    *seen = current;
  });
}

}  // namespace

ChannelInfoPanel* openChannelInfoPanel(ApiClient& api, const QString& convId, const I18n& i18n,
                                       const ChannelInfoHooks& hooks) {
  if (channelIdFromConvId(convId).isEmpty()) return nullptr;
  auto* manager = new ChannelManager(api, convId);
  // The panel takes the manager as its Qt child, so deleting the panel deletes both and ends the
  // watchers, whose context is the manager.
  auto* panel = new ChannelInfoPanel(manager, i18n);
  panel->setInviteSectionFactory(hooks.inviteSection);
  panel->setTitleCache(hooks.titles);

  if (hooks.changeAvatar) {
    QObject::connect(panel, &ChannelInfoPanel::avatarChangeRequested, panel,
                     [panel, hook = hooks.changeAvatar] { hook(panel); });
  }
  if (hooks.refreshTitles) {
    QObject::connect(panel, &ChannelInfoPanel::avatarSaved, panel, [hook = hooks.refreshTitles] { hook(); });
  }
  panel->setConversationFlags(hooks.muted, hooks.pinned);

  if (hooks.patchConversation) {
    QObject::connect(panel, &ChannelInfoPanel::conversationPatchRequested, panel, hooks.patchConversation);
  }
  if (hooks.report) {
    QObject::connect(panel, &ChannelInfoPanel::reportRequested, panel,
                     [panel, hook = hooks.report](const QString& channelId) { hook(channelId, panel); });
  }
  if (hooks.closeSidePanel) {
    QObject::connect(panel, &ChannelInfoPanel::closeRequested, panel, hooks.closeSidePanel);
  }
  if (hooks.engine) {
    // With the panel as receiver these connections end with it, even if the engine lives on.
    QObject::connect(hooks.engine, &EngineHost::notifiedPayload, panel, &ChannelInfoPanel::onPush);
    QObject::connect(hooks.engine, &EngineHost::connectionStateChanged, panel, [panel](int state) {
      if (state == kOnline) panel->reload();
    });
  }
  watchName(manager, hooks);
  watchDiscussion(manager, hooks);
  QObject::connect(panel, &ChannelInfoPanel::leftChannel, panel,
                   [close = hooks.closeSidePanel, left = hooks.left](const QString& leftConvId) {
                     if (close) close();
                     if (left) left(leftConvId);
                   });
  QObject::connect(panel, &ChannelInfoPanel::openConversationRequested, panel,
                   [close = hooks.closeSidePanel, open = hooks.openConversation](const QString& target) {
                     if (close) close();
                     if (open) open(target);
                   });

  // The panel has no parent so far; without a `show` hook it is left to the caller to own and
  // delete.
  if (hooks.show) hooks.show(panel);
  // Comes last so that every listener above is in place, even if the manager were to answer at
  // once.
  manager->load();
  return panel;
}

}  // namespace pellumo::desktop
