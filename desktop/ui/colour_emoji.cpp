/*
 * Finds the emoji in a text and wraps each run of them in an HTML span naming the installed colour
 * font. wantsColourEmoji() tells whether that is worthwhile, and colourEmojiRichText() builds the
 * markup without checking for the font itself. The family and the opening span are worked out on
 * first use and kept for the life of the process.
 */
#include "desktop/ui/colour_emoji.h"

#include <QFontDatabase>
#include <QStringList>

namespace pellumo::desktop {
namespace {

// The colour emoji families of the desktops the program meets, most wanted first.
const char* const kColourFamilies[] = {"Segoe UI Emoji", "Noto Color Emoji", "Apple Color Emoji", "Twemoji"};

bool inRange(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// A digit, "#" or "*" becomes a keycap emoji when a variation selector or the keycap follows.
bool startsKeycap(const QString& text, qsizetype i) {
  // Only the digit itself needs this look ahead; the selector and the keycap mark after it count
  // as emoji code points, so the sequence stays in one run.
  const QChar c = text.at(i);
  if (!c.isDigit() && c != u'#' && c != u'*') return false;
  return i + 1 < text.size() && (text.at(i + 1) == QChar(0xFE0F) || text.at(i + 1) == QChar(0x20E3));
}

void appendEscaped(QString& out, QStringView part) {
  for (QChar c : part) {
    switch (c.unicode()) {
      case '<': out += QStringLiteral("&lt;"); break;
      case '>': out += QStringLiteral("&gt;"); break;
      case '&': out += QStringLiteral("&amp;"); break;
      case '"': out += QStringLiteral("&quot;"); break;
      default: out += c;
    }
  }
}

}  // namespace

QString colourEmojiFamily() {
  // An empty result is kept too, so a font installed later is not noticed while the program runs.
  static const QString family = [] {
    const QStringList installed = QFontDatabase::families();
    for (const char* wanted : kColourFamilies) {
      if (installed.contains(QLatin1String(wanted), Qt::CaseInsensitive)) return QString::fromLatin1(wanted);
    }
    return QString();
  }();
  return family;
}

bool isEmojiCodePoint(char32_t c) {
  return inRange(c, 0x1F000, 0x1FAFF) || inRange(c, 0x2600, 0x27BF) || inRange(c, 0x2B00, 0x2BFF) ||
         inRange(c, 0x2300, 0x23FF) || inRange(c, 0xE0020, 0xE007F) || inRange(c, 0xFE00, 0xFE0F) || c == 0x200D ||
         c == 0x20E3 || c == 0x203C || c == 0x2049 || c == 0x2122 || c == 0x2139 || inRange(c, 0x2194, 0x21AA) ||
         c == 0x24C2 || inRange(c, 0x25AA, 0x25FE) || c == 0x2934 || c == 0x2935 || c == 0x3030 || c == 0x303D ||
         c == 0x3297 || c == 0x3299;
}

bool isEmojiAt(const QString& text, qsizetype i) {
  const QChar c = text.at(i);
  const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
  // An index on the second half of a pair gives false, as a bare low surrogate is in none of the
  // ranges.
  return isEmojiCodePoint(pair ? QChar::surrogateToUcs4(c, text.at(i + 1)) : c.unicode()) || startsKeycap(text, i);
}

bool wantsColourEmoji(const QString& text) {
  if (colourEmojiFamily().isEmpty()) return false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    char32_t code = c.unicode();
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
      code = QChar::surrogateToUcs4(c, text.at(i + 1));
    // A joiner or variation selector alone shows no emoji, so it does not call for the font; a
    // full keycap sequence is still found by its U+20E3.
    if (isEmojiCodePoint(code) && code != 0x200D && !inRange(code, 0xFE00, 0xFE0F)) return true;
  }
  return false;
}

QString colourEmojiSpanStart() {
  // Opened once per emoji run of every row built: made once, like the family it names.
  static const QString start = QStringLiteral("<span style=\"font-family:'%1'\">").arg(colourEmojiFamily());
  return start;
}

QString colourEmojiSpanEnd() { return QStringLiteral("</span>"); }

QString colourEmojiRichText(const QString& text) {
  QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
  html.reserve(text.size() * 2 + 64);
  bool inRun = false;
  for (qsizetype i = 0; i < text.size();) {
    const QChar c = text.at(i);
    // A valid pair is taken as one step, so a span tag can never split it.
    const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
    const bool emoji = isEmojiAt(text, i);
    // Tags are written only where the kind of text changes: a letter, two emoji and a letter give
    // one span around both emoji.
    if (emoji != inRun) {
      html += emoji ? colourEmojiSpanStart() : colourEmojiSpanEnd();
      inRun = emoji;
    }
    appendEscaped(html, QStringView(text).mid(i, length));
    i += length;
  }
  // A text that ends in an emoji leaves its run open, and it must close before the outer span.
  if (inRun) html += colourEmojiSpanEnd();
  html += QStringLiteral("</span>");
  return html;
}

}  // namespace pellumo::desktop
