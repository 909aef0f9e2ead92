#include "desktop/ui/lines_from_leading_edge.h"

#include <QStringList>

#include "desktop/ui/reading_direction.h"

namespace pellumo::desktop {

QString linesFromLeadingEdge(const QString& text, Qt::LayoutDirection page) {
  // A mark of the page's direction opens each paragraph, so the paragraph takes that direction and
  // its alignment; the isolate keeps the line's own order within it.
  const QChar mark(page == Qt::RightToLeft ? 0x200F : 0x200E);
  QStringList lines = text.split(u'\n');
  for (QString& line : lines) line = mark + ownDirectionRun(line);
  return lines.join(u'\n');
}

}  // namespace pellumo::desktop
