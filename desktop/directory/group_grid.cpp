/*
 * Works out where the member tiles of a group picture go and which character can stand for a
 * member.
 */
#include "desktop/directory/group_grid.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace pellumo::desktop {

// With n = 3 and side = 24 there are 2 columns and 2 rows, gap 1 and tile 10.5. The first row
// takes 3 - 2 * 1 = 1 tile, centred at left 6.75; the second starts at 1 and 12.5. Members past
// the limit get no tile.
QList<QRectF> groupGridLayout(int n, double side) {
  QList<QRectF> tiles;
  if (n <= 0 || side <= 0) return tiles;
  const int count = std::min(n, kGridTileLimit);
  const int columns = n <= 4 ? 2 : 3;
  const int rows = (count + columns - 1) / columns;
  const double gap = side / 24.0;
  const double tile = (side - (columns + 1) * gap) / columns;
  const int firstRow = count - columns * (rows - 1);
  const double top = (side - (rows * tile + (rows - 1) * gap)) / 2.0;

  const auto rowStart = [&](int inRow) { return (side - (inRow * tile + (inRow - 1) * gap)) / 2.0; };
  tiles.reserve(count);
  for (int i = 0; i < count; ++i) {
    const bool first = i < firstRow;
    const int row = first ? 0 : (i - firstRow) / columns + 1;
    const int column = first ? i : (i - firstRow) % columns;
    const double left = rowStart(first ? firstRow : columns);
    tiles.append(QRectF(left + column * (tile + gap), top + row * (tile + gap), tile, tile));
  }
  return tiles;
}

// Cutting at a grapheme boundary keeps a surrogate pair or a letter with its combining marks
// whole, which left(1) would split.
QString firstGrapheme(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return trimmed;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
  const qsizetype end = finder.toNextBoundary();
  if (end > 0 && end < trimmed.size()) return trimmed.left(end);
  return trimmed;
}

}  // namespace pellumo::desktop
