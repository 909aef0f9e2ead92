// The process-wide part of the favourites area's wiring: the chat composer's emoji popup.
#pragma once

namespace pellumo::desktop {

// Makes every chat panel's emoji button open an EmojiPanel.
void installEmojiPopupFactory();

}  // namespace pellumo::desktop
