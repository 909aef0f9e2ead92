// The actions of the message menu, their texts, sections and icons, and the text forms that put
// user text into menus safely.
#pragma once

#include <QString>
#include <cstdint>

namespace pellumo::desktop {

enum class MenuAction : std::int32_t {
    Copy = 0,
    Quote = 1,
    Recall = 2,
    Edit = 3,
    DeleteForMe = 4,
    DeleteForBoth = 5,
    ReadMembers = 6,
    Forward = 7,
    MultiSelect = 8,
    Favorite = 9,
    AddSticker = 10,
    SaveAs = 11,
    Pin = 12,
    Unpin = 13,
    VoiceToText = 14,
    HideTranscript = 15,
    ZoomRead = 16,
    Remind = 17,
    RemindCancel = 18,
    Translate = 19,
    HideTranslation = 20,
    Report = 21,
};

// The i18n key of the action; "" for values outside the table.
[[nodiscard]] const char* menuActionKey(MenuAction action);
// 0 reading tools, 1 message operations, 2 destructive and informational; unknown values count as 1.
[[nodiscard]] int menuSection(MenuAction action);
// The shared line icon of the action, -1 for none.
[[nodiscard]] int menuLineIcon(MenuAction action);

// "&" doubled so that a name shows as written instead of marking a keyboard mnemonic.
[[nodiscard]] QString escapeMenuText(const QString& text);
// At most `units` UTF-16 code units and "…" when longer; never ends inside a surrogate pair.
[[nodiscard]] QString shortenText(const QString& text, int units);

}  // namespace pellumo::desktop
