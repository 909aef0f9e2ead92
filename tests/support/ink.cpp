#include "tests/support/ink.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace pellumo::desktop::test {
namespace {

constexpr int kOpaqueEnough = 64;
// Most spread between a pixel's channels for it to count as grey (a surface, not a colour).
constexpr int kGreyChroma = 40;

bool isInk(QRgb pixel, const QColor& background, int inkDistance) {
  if (qAlpha(pixel) < kOpaqueEnough) return false;
  if (!background.isValid()) return true;
  const int distance = std::abs(qRed(pixel) - background.red()) + std::abs(qGreen(pixel) - background.green()) +
                       std::abs(qBlue(pixel) - background.blue());
  return distance > inkDistance;
}

}  // namespace

QImage pictureOf(QWidget& widget, bool withBackground) {
  if (withBackground) return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // In the widget's direction, as the window paints it: a painter of its own lays a button's text
  // out by the text alone, and would draw a chevron the other way round from the screen.
  painter.setLayoutDirection(widget.layoutDirection());
  widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

QColor dominantColour(const QImage& source, bool greysOnly) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  QHash<QRgb, int> counts;
  // In the order first met: a tie goes to the colour met first, the same in every run (a hash's
  // order changes from process to process, and a shaded surface ties many of its shades).
  QList<QRgb> met;
  // Every other pixel is enough to find what covers most of it.
  for (int y = 0; y < image.height(); y += 2) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); x += 2) {
      if (qAlpha(line[x]) < 200) continue;
      if (greysOnly) {
        const int r = qRed(line[x]);
        const int g = qGreen(line[x]);
        const int b = qBlue(line[x]);
        if (std::max({r, g, b}) - std::min({r, g, b}) > kGreyChroma) continue;
      }
      int& count = counts[line[x] | 0xFF000000u];
      if (count++ == 0) met.append(line[x] | 0xFF000000u);
    }
  }
  QRgb best = 0;
  int bestCount = 0;
  for (const QRgb colour : std::as_const(met)) {
    const int count = counts.value(colour);
    if (count <= bestCount) continue;
    best = colour;
    bestCount = count;
  }
  return bestCount == 0 ? QColor() : QColor::fromRgb(best);
}

namespace {

// Marks the columns of line y where a pixel stands apart from the line's background.
void markInkOfLine(const QImage& image, int y, const QColor& background, int distance, QList<InkColumn>& columns) {
  const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
  for (int x = 0; x < image.width(); ++x) {
    if (!isInk(line[x], background, distance)) continue;
    InkColumn& column = columns[x];
    if (column.top < 0) column.top = y;
    column.bottom = y;
  }
}

}  // namespace

QList<InkColumn> inkColumns(const QImage& source, const QColor& background, int distance) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  QList<InkColumn> columns(image.width());
  for (int y = 0; y < image.height(); ++y) markInkOfLine(image, y, background, distance, columns);
  return columns;
}

QList<InkColumn> inkColumnsOnOwnLines(const QImage& source, int distance) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const QColor surface = dominantColour(image);
  QList<InkColumn> columns(image.width());
  for (int y = 0; y < image.height(); ++y) {
    // A line's own colour counts as its background only as a shade of the surface: along a thick
    // stroke of a line full of text, the text's colour may be what most of the line is.
    const QColor own = dominantColour(image.copy(0, y, image.width(), 1));
    const bool shade = own.isValid() && surface.isValid() && !isInk(own.rgba(), surface, distance);
    markInkOfLine(image, y, shade ? own : surface, distance, columns);
  }
  return columns;
}

QList<std::pair<int, int>> inkRuns(const QList<InkColumn>& columns, int joinGap) {
  QList<std::pair<int, int>> runs;
  for (int x = 0; x < columns.size(); ++x) {
    if (!columns.at(x).inked()) continue;
    if (!runs.isEmpty() && x - runs.last().second - 1 < joinGap) {
      runs.last().second = x;
    } else {
      runs.append({x, x});
    }
  }
  return runs;
}

Pointing pointingOf(const QImage& image, const QColor& background, int distance) {
  const QList<InkColumn> columns = inkColumns(image, background, distance);
  int first = -1;
  int last = -1;
  int widest = 0;
  for (int x = 0; x < columns.size(); ++x) {
    if (!columns.at(x).inked()) continue;
    if (first < 0) first = x;
    last = x;
    widest = std::max(widest, columns.at(x).bottom - columns.at(x).top + 1);
  }
  if (first < 0 || last - first < 2) return Pointing::Unknown;
  // The base is where the drawing is tallest (anti-aliased corners of a small glyph blur its ends);
  // the tip is at the other end.
  double sum = 0;
  int count = 0;
  for (int x = first; x <= last; ++x) {
    if (!columns.at(x).inked() || (columns.at(x).bottom - columns.at(x).top + 1) * 5 < widest * 4) continue;
    sum += x;
    ++count;
  }
  const double base = sum / count;
  const double middle = (first + last) / 2.0;
  const double slack = (last - first) / 10.0;
  if (base < middle - slack) return Pointing::Right;
  if (base > middle + slack) return Pointing::Left;
  return Pointing::Unknown;
}

const char* pointingName(Pointing pointing) {
  switch (pointing) {
    case Pointing::Left:
      return "left";
    case Pointing::Right:
      return "right";
    default:
      return "neither way";
  }
}

// The characters of each line of `text` as a paragraph of that direction draws them, left to right,
// lines joined by "|"; invisible marks left out.
QString drawnOrder(const QString& text, Qt::LayoutDirection direction) {
  const QString laid = QString(text).replace(u'\n', QChar::LineSeparator);
  QTextLayout layout(laid, QGuiApplication::font());
  QTextOption option;
  option.setTextDirection(direction);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal top = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(2000);
    line.setPosition(QPointF(0, top));
    top += line.height();
  }
  layout.endLayout();
  QList<std::tuple<qreal, qreal, QChar>> glyphs;
  for (int i = 0; i < laid.size(); ++i) {
    const QChar c = laid.at(i);
    if (c.category() == QChar::Other_Format || c == QChar::LineSeparator) continue;
    const QList<QGlyphRun> runs = layout.glyphRuns(i, 1);
    if (runs.isEmpty() || runs.first().positions().isEmpty()) continue;
    const QPointF at = runs.first().positions().first();
    glyphs.append({at.y(), at.x(), c});
  }
  std::sort(glyphs.begin(), glyphs.end());
  QString drawn;
  for (int i = 0; i < glyphs.size(); ++i) {
    if (i > 0 && std::get<0>(glyphs[i]) != std::get<0>(glyphs[i - 1])) drawn += u'|';
    drawn += std::get<2>(glyphs[i]);
  }
  return drawn;
}

std::pair<int, int> inkSpan(QWidget& widget) {
  const QList<InkColumn> columns = inkColumns(pictureOf(widget, false));
  int first = -1;
  int last = -1;
  for (int x = 0; x < columns.size(); ++x) {
    if (!columns.at(x).inked()) continue;
    if (first < 0) first = x;
    last = x;
  }
  return {first, last};
}

}  // namespace pellumo::desktop::test
