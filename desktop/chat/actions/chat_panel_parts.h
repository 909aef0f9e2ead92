// Puts the chat's acting parts on a chat panel: the message menu and row clicks, the selection bar,
// the notice and pin bars, and voice typing. The main window and the chat window call it once per
// panel; the binder then finds the parts again through chatPanelParts.
#pragma once

namespace pellumo::desktop {

class ChatPanel;
class I18n;
class MessageActions;
class NoticeBar;
class PinBar;
class SelectionBar;
class VoiceInput;

struct ChatPanelParts {
    MessageActions* actions = nullptr;
    SelectionBar* selectionBar = nullptr;
    NoticeBar* noticeBar = nullptr;
    PinBar* pinBar = nullptr;
    VoiceInput* voiceInput = nullptr;
};

// Idempotent: a panel that already has its parts gets them back unchanged.
ChatPanelParts installChatPanelParts(const I18n& i18n, ChatPanel* panel);
// The parts of a panel; null members where none were installed.
[[nodiscard]] ChatPanelParts chatPanelParts(const ChatPanel* panel);

}  // namespace pellumo::desktop
