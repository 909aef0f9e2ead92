// What a right-to-left page needs beyond the mirroring Qt does by itself. Qt mirrors the order of a
// row's items, but keeps a layout's left margin on the left, and a label puts text of the other
// direction (a Latin name in an Arabic page) at the text's own leading side: far from the avatar
// that leads its row. Rows built here give both by their reading direction instead.
#pragma once

#include <QString>
#include <Qt>

class QAbstractButton;
class QLabel;
class QLayout;
class QPainter;
class QRect;
class QTextDocument;
class QWidget;

namespace pellumo::desktop {

// The horizontal alignment of the widget's leading edge (right in a right-to-left page), absolute,
// with the given vertical alignment.
[[nodiscard]] Qt::Alignment leadingAlignment(const QWidget* widget, Qt::Alignment vertical = Qt::AlignVCenter);

// The label's text starts at the label's leading edge, whatever direction the text has; its
// vertical alignment stays.
void alignToLeadingEdge(QLabel* label);

// The layout's margins given by the reading direction of `owner` (the widget it lays out).
void setLeadingMargins(QLayout* layout, const QWidget* owner, int leading, int top, int trailing, int bottom);

// The same for a widget's own contents margins.
void setLeadingContentsMargins(QWidget* widget, int leading, int top, int trailing, int bottom);

// A run that reads left to right whatever surrounds it (a date and time, a figure with its signs):
// isolated, so that a right-to-left line neither reorders its parts nor moves them among its words.
[[nodiscard]] QString leftToRightRun(const QString& text);

// A chevron drawn as text: "›" points onwards and "‹" back in a left-to-right page, the other way
// round in a right-to-left one; the text keeps the chosen shape whatever direction it is drawn in.
enum class Chevron { Forward, Back };
// The character that points the way meant on the widget's page.
[[nodiscard]] QString chevronText(const QWidget* widget, Chevron way);
// Shows the chevron as the label's or button's text, turned again whenever the widget's direction
// changes, and tells which way it means (the "chevron" property, "forward" or "back"), for checks
// that read the drawn direction back.
void setChevronText(QLabel* label, Chevron way);
void setChevronText(QAbstractButton* button, Chevron way);
// `text` with a chevron at its trailing end (onwards) or its leading end (back) on the widget's page,
// pointing the way meant there, whatever direction the text itself has.
[[nodiscard]] QString textWithChevron(const QWidget* widget, const QString& text, Chevron way);
// The same as a button's text ("&" shown as written), telling which way the chevron means; a screen
// reader names the button by the text alone.
void setTextWithChevron(QAbstractButton* button, const QString& text, Chevron way);

// Texts from outside (a name, a post, a comment, a notice) read in their own direction, whatever the
// page's: a Latin name in an Arabic page keeps its "…" and its full stop at its own end.

// The direction of the text's first strong letter, passing over what isolates hold (a name set into
// a sentence); `fallback` for a text without one (digits, emoji, punctuation).
[[nodiscard]] Qt::LayoutDirection ownDirection(const QString& text, Qt::LayoutDirection fallback);

// The text flag (Qt::TextForceLeftToRight or Qt::TextForceRightToLeft) that lays a line out in its
// own direction, for QPainter::drawText and QStyle::drawItemText.
[[nodiscard]] int ownDirectionFlag(const QString& text, Qt::LayoutDirection fallback);

// The text isolated in its own direction (first strong isolate): a button or label that lays its
// text out in the page's direction keeps the run's "…" and punctuation at the run's own end.
[[nodiscard]] QString ownDirectionRun(const QString& text);

// Every paragraph of the document takes its direction, and with it its alignment, from its own first
// strong letter, as a message bubble's do; a paragraph without one takes `fallback` (the page's).
// The document's default option is left aligned to each paragraph's leading edge.
void followParagraphDirections(QTextDocument* document, Qt::LayoutDirection fallback);

// One line of outside text drawn in `rect`: elided at its own end where it is wider, laid out in its
// own direction, placed by `alignment` as the painter's page reads (absolute alignments stay).
void drawOwnDirectionLine(QPainter* painter, const QRect& rect, Qt::Alignment alignment, const QString& text);

}  // namespace pellumo::desktop
