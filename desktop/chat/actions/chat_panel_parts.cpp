/*
 * Finds the acting widgets of a chat panel and creates those it does not have yet. No record is
 * kept: the Qt object tree is the only state, and the lookup searches it afresh on each call.
 * Installing runs that same lookup first and builds just what came back null, which is why a
 * second install adds nothing.
 */
#include "desktop/chat/actions/chat_panel_parts.h"

#include "desktop/chat/actions/message_actions.h"
#include "desktop/chat/actions/notice_bar.h"
#include "desktop/chat/actions/pin_bar.h"
#include "desktop/chat/actions/selection_bar.h"
#include "desktop/chat/actions/voice_input.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"

namespace pellumo::desktop {

ChatPanelParts chatPanelParts(const ChatPanel* panel) {
    ChatPanelParts parts;
    if (!panel) return parts;
    // The actions object is a child of the message list, not of the panel, so without a list it
    // stays null here and is not created on install either.
    if (MessageListView* list = panel->messageList())
        parts.actions = list->findChild<MessageActions*>(QString(), Qt::FindDirectChildrenOnly);
    parts.selectionBar = panel->findChild<SelectionBar*>();
    parts.noticeBar = panel->findChild<NoticeBar*>();
    parts.pinBar = panel->findChild<PinBar*>();
    parts.voiceInput = panel->findChild<VoiceInput*>(QString(), Qt::FindDirectChildrenOnly);
    return parts;
}

ChatPanelParts installChatPanelParts(const I18n& i18n, ChatPanel* panel) {
    if (!panel) return {};
    ChatPanelParts parts = chatPanelParts(panel);
    if (!parts.actions && panel->messageList()) parts.actions = new MessageActions(i18n, panel->messageList());
    if (!parts.selectionBar) parts.selectionBar = new SelectionBar(i18n, panel);
    if (!parts.noticeBar) {
        parts.noticeBar = new NoticeBar(i18n, panel);
        panel->installBodyBar(ChatPanel::BodySlot::NoticeBar, parts.noticeBar);
    }
    if (!parts.pinBar) {
        parts.pinBar = new PinBar(i18n, panel);
        panel->installBodyBar(ChatPanel::BodySlot::PinBar, parts.pinBar);
        // With the panel as context the connection ends with the panel, so the captured pointer
        // cannot outlive it.
        QObject::connect(parts.pinBar, &PinBar::jumpRequested, panel,
                         [panel](qulonglong seq) { panel->jumpToMessage(seq); });
    }
    if (!parts.voiceInput) parts.voiceInput = VoiceInput::attach(i18n, panel);
    return parts;
}

}  // namespace pellumo::desktop
