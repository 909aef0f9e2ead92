// What a widget draws, read from its picture: the colour it is mostly painted in, where its ink is
// and which way a drawn arrow points. The page checks use it where a widget's own settings would
// only say what it was asked to draw.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <Qt>

class QWidget;

namespace pellumo::desktop::test {

// The widget as it shows: with the background its window colour gives it, as a window shows, or
// (`withBackground` false) only what it paints itself, transparent elsewhere.
[[nodiscard]] QImage pictureOf(QWidget& widget, bool withBackground = true);

// The colour that covers most of the picture, transparent pixels left out; invalid when none is. Of
// colours that cover as much, the one met first (from the top left, line by line).
// With `greysOnly` the colourful pixels (a brand-coloured selection, a picture) are left out too:
// what remains is the surface a list or a window is drawn on.
[[nodiscard]] QColor dominantColour(const QImage& image, bool greysOnly = false);

// Columns of ink: the first and last row that differ from `background` (with an invalid background:
// that are not transparent), or -1 and -1 where a column holds none.
struct InkColumn {
  int top = -1;
  int bottom = -1;
  [[nodiscard]] bool inked() const { return top >= 0; }
};
// `distance` is the summed channel difference from the background above which a pixel is ink: high
// for anti-aliased text, low for a shape in a colour close to its page (a white bubble's tail).
[[nodiscard]] QList<InkColumn> inkColumns(const QImage& image, const QColor& background = QColor(), int distance = 90);

// Columns of ink with each line of pixels read against its own background, the colour most of that
// line is: a surface shaded from top to bottom (a selected list row) counts no shade as ink, and
// every line tells a text's faint edges alike.
[[nodiscard]] QList<InkColumn> inkColumnsOnOwnLines(const QImage& image, int distance = 90);

// The first and last column of what the widget paints itself, -1 and -1 where it paints nothing: where
// a label's text starts and ends on its own width.
[[nodiscard]] std::pair<int, int> inkSpan(QWidget& widget);

// Runs of inked columns, as [first, last] column pairs from left to right; gaps narrower than
// `joinGap` columns join their neighbours (the space between two words).
[[nodiscard]] QList<std::pair<int, int>> inkRuns(const QList<InkColumn>& columns, int joinGap);

// The characters of each line of `text` in the order a paragraph of that direction draws them, left
// to right, lines ("\n") joined by "|"; invisible marks left out. What a reader of the line sees.
[[nodiscard]] QString drawnOrder(const QString& text, Qt::LayoutDirection direction);

enum class Pointing { Unknown, Left, Right };
// Which way a chevron or a bubble tail drawn in the picture points: towards its narrow end.
[[nodiscard]] Pointing pointingOf(const QImage& image, const QColor& background = QColor(), int distance = 90);
[[nodiscard]] const char* pointingName(Pointing pointing);

}  // namespace pellumo::desktop::test
