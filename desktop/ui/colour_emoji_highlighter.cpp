/*
 * Finds runs of emoji in each text block and gives them a character format whose only font family
 * is the colour emoji font.
 */
#include "desktop/ui/colour_emoji_highlighter.h"

#include "desktop/ui/colour_emoji.h"

namespace pellumo::desktop {

ColourEmojiHighlighter::ColourEmojiHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
  emoji_.setFontFamilies({colourEmojiFamily()});
}

void ColourEmojiHighlighter::highlightBlock(const QString& text) {
  if (colourEmojiFamily().isEmpty() || text.size() > kLongestBlock) return;
  qsizetype runStart = -1;
  // The loop goes one step past the last unit, so a run that reaches the end of the block is
  // closed and formatted too.
  for (qsizetype i = 0; i <= text.size();) {
    const bool emoji = i < text.size() && isEmojiAt(text, i);
    if (emoji && runStart < 0) runStart = i;
    if (!emoji && runStart >= 0) {
      setFormat(int(runStart), int(i - runStart), emoji_);
      runStart = -1;
    }
    if (i == text.size()) break;
    const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
    i += pair ? 2 : 1;
  }
}

}  // namespace pellumo::desktop
