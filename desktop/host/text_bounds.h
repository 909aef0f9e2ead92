// Bounds on text from outside (a message, a preview, a quote, a name), which can be any length:
// what lays it out takes a bounded prefix, cut only where graphemes meet.
#pragma once

#include <QString>
#include <QStringView>

#include <string_view>

class QFontMetrics;

namespace pellumo::desktop {

// Where the prefix of a text ends when it holds at most `maxUnits` UTF-16 units: after the last
// whole grapheme that fits, so that no surrogate pair, emoji sequence or combining mark is cut, or
// between two code points when the first grapheme alone is longer. Reads only the units up to the
// cut and the one code point after it.
[[nodiscard]] qsizetype clipPoint(QStringView text, qsizetype maxUnits);
[[nodiscard]] QString clippedText(const QString& text, qsizetype maxUnits);
// The same prefix of UTF-8 text, decoding no more of it than the prefix needs.
[[nodiscard]] QString clippedUtf8(std::string_view utf8, qsizetype maxUnits);
// Whether `index` of the text starts a grapheme (or is the text's end).
[[nodiscard]] bool isGraphemeStart(QStringView text, qsizetype index);
// A code point boundary at or before `index`: never between the halves of a surrogate pair.
[[nodiscard]] qsizetype codePointStart(QStringView text, qsizetype index);
// Where the line after the first `maxLines` lines of text[0, end) starts, less its line break;
// `end` when there are no more lines. Each line costs a layout more than its letters do.
[[nodiscard]] qsizetype lineLimitPoint(QStringView text, qsizetype end, qsizetype maxLines);
// The prefix of at most `maxUnits` units (as clippedText) and `maxLines` lines.
[[nodiscard]] QString clippedParagraphs(const QString& text, qsizetype maxUnits, qsizetype maxLines);

// How much of an outside text a one-line row takes before it elides it: previews in the chat
// list, notifications, quote bars and search rows show far less than this.
inline constexpr qsizetype kLineTextLimit = 256;
// How much of an outside text a preview of several lines (a tool tip, a wrapped card text) takes.
inline constexpr qsizetype kParagraphTextLimit = 1024;
inline constexpr qsizetype kParagraphLines = 16;

// Previews of outside text. Whatever lays out, measures, elides or shows as a tool tip a text from
// outside (a note, a favourite, a post, an announcement, a name) takes it through one of these
// first: the work then follows the prefix, never the length that came. A text cut short ends in
// "…", so that the cut shows also where the prefix fits.
//
// One line: the prefix of at most `maxUnits` units (as clippedText), each line break of it (CR,
// LF, CR LF, vertical tab, form feed, line and paragraph separators) one space.
[[nodiscard]] QString previewLine(const QString& text, qsizetype maxUnits = kLineTextLimit);
// Several lines: at most `maxUnits` units in at most `maxLines` lines (as clippedParagraphs).
[[nodiscard]] QString previewParagraphs(const QString& text, qsizetype maxUnits = kParagraphTextLimit,
                                        qsizetype maxLines = kParagraphLines);
// previewLine elided at `width` in `metrics` (as fittedLine).
[[nodiscard]] QString elidedPreview(const QFontMetrics& metrics, const QString& text, int width,
                                    Qt::TextElideMode mode = Qt::ElideRight, qsizetype maxUnits = kLineTextLimit);

// One line as it shows in `width`: whole where its advance, rounded as a label's size hint rounds
// it, fits (the eliding alone measures fractional advances and would cut a text its label was
// sized for); else elided. Its first `keptWhole` units (a name before a message or a tag list)
// stay whole where they fit, what follows them giving way first.
[[nodiscard]] QString fittedLine(const QFontMetrics& metrics, const QString& line, int width,
                                 Qt::TextElideMode mode = Qt::ElideRight, qsizetype keptWhole = 0);

}  // namespace pellumo::desktop
