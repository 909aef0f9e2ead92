// Emoji in the colour emoji font. A text font that draws some emoji itself (in outline) would
// otherwise win over the colour font for those, and a row of emoji would mix both looks.
#pragma once

#include <QString>

namespace pellumo::desktop {

// The installed colour emoji font family; empty when none is installed. Looked up once.
[[nodiscard]] QString colourEmojiFamily();

// Whether the code point is shown as an emoji (pictographs, symbols with an emoji form), or joins
// one (zero-width joiner, variation selector, keycap, skin tone and tag characters).
[[nodiscard]] bool isEmojiCodePoint(char32_t codePoint);

// Whether the character at `i` is shown as part of an emoji: an emoji code point (read whole when
// `i` starts a surrogate pair), or a digit, "#" or "*" that a keycap sequence follows.
[[nodiscard]] bool isEmojiAt(const QString& text, qsizetype i);

// Whether the text holds an emoji that the colour font should draw; false without that font.
[[nodiscard]] bool wantsColourEmoji(const QString& text);

// The text as escaped rich text (white space kept) whose emoji runs are set in the colour emoji
// font; `text` is never read as markup.
[[nodiscard]] QString colourEmojiRichText(const QString& text);

// The HTML that opens and closes one emoji run in the colour font.
[[nodiscard]] QString colourEmojiSpanStart();
[[nodiscard]] QString colourEmojiSpanEnd();

}  // namespace pellumo::desktop
