// Every run of text a window paints, as its painter hands it on: the text, where it lies on the
// window, the colour it is drawn in, its direction and the clip it was drawn under, with the widget
// whose paint event drew it. What a widget paints itself (a list's rows, a card drawn as one picture,
// a field's text) is read as surely as a label's, and so are the checks built on it:
// - a run cut by its clip or by a part that does not scroll, without "…";
// - runs drawn over one another;
// - a line whose letters all read one way with its punctuation placed the other way (a Latin text laid
//   out right to left puts its full stop at the line's start);
// - a run too faint on what the window shows behind it.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

class QWidget;

namespace pellumo::desktop::test {

struct PaintedText {
  QString text;
  QRectF rect;        // on the window measured, from the ascent to the descent
  double baseline = 0;  // on the window measured
  QRectF shown;       // the part of `rect` its clip and the parts that hold it leave, scrolling aside
  QRectF visible;     // the part the window shows now: scrolled out of view, a run shows nothing
  QColor colour;      // the pen's, with the painter's opacity
  QFont font;
  bool rightToLeft = false;
  bool covered = false;      // a part of another branch lies over its middle
  QPointer<QWidget> widget;  // whose paint event drew it
};

// Paints `root` and what it holds once, recording every text run; hidden widgets paint nothing.
[[nodiscard]] QList<PaintedText> paintedTexts(QWidget& root);

// The checks: one line per problem, with where it sits.
// Runs cut where nothing reaches them: by their painter's clip or by a part that does not scroll,
// without "…" at their end. Fields and text editors, which scroll their own text, are left out.
[[nodiscard]] QStringList cutPaintedTexts(const QList<PaintedText>& texts);
// Runs of one window drawn over each other.
[[nodiscard]] QStringList overlappingPaintedTexts(const QList<PaintedText>& texts);
// Lines whose strong letters all read one way and whose punctuation is placed the other way: the
// line was laid out in its page's direction, not its own.
[[nodiscard]] QStringList misdirectedPaintedLines(const QList<PaintedText>& texts);
// Runs painted by widgets the label check does not read (lists, fields, drop-downs, tab bars, cards
// drawn as one picture) below 4.5:1 (3:1 when large) on `shot`, the window's picture; a run whose
// colour the picture does not show is reported as not measured.
[[nodiscard]] QStringList lowContrastPaintedTexts(const QList<PaintedText>& texts, QWidget& root, const QImage& shot);

}  // namespace pellumo::desktop::test
