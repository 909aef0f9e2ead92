/*
 * Records the path and rectangle of each visible, non-window widget under a root, then holds that
 * record against the root's later state. The constructor fills the list; changes() walks it for
 * widgets destroyed, hidden or moved, walks the root again for newcomers, and last drops lines
 * that lie inside another changed widget.
 */
#include "tests/support/layout_snapshot.h"

#include <QSet>

#include <cstdlib>

#include "tests/support/text_fit.h"

namespace pellumo::desktop::test {
namespace {

// A pixel or two is rounding of a layout pass, not a page that changed.
constexpr int kTolerance = 2;
constexpr int kMostLines = 6;

QList<QWidget*> shownUnder(QWidget& root) {
  QList<QWidget*> shown;
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    if (widget->isVisible() && !widget->isWindow()) shown.append(widget);
  }
  return shown;
}

// Relative to the root, so moving the whole window changes nothing. mapTo() needs root to be an
// ancestor of widget.
QRect placeIn(const QWidget& root, const QWidget& widget) { return QRect(widget.mapTo(&root, QPoint()), widget.size()); }

// Compares edges, so shift and growth add up: 10,10 100x20 against 12,10 102x20 differs by 2 on
// the left but 4 on the right, and counts as moved.
bool near(const QRect& a, const QRect& b) {
  return std::abs(a.left() - b.left()) <= kTolerance && std::abs(a.top() - b.top()) <= kTolerance &&
         std::abs(a.right() - b.right()) <= kTolerance && std::abs(a.bottom() - b.bottom()) <= kTolerance;
}

QString rectText(const QRect& rect) {
  return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

}  // namespace

LayoutSnapshot::LayoutSnapshot(QWidget& root) {
  for (QWidget* widget : shownUnder(root)) places_.append(Place{widget, widgetPath(widget), placeIn(root, *widget)});
}

QStringList LayoutSnapshot::changes(QWidget& root) const {
  QList<std::pair<const QWidget*, QString>> changed;
  QSet<const QWidget*> known;
  for (const Place& place : places_) {
    // QPointer turns null when the widget is destroyed, hence the path stored beforehand. Such an
    // entry has no pointer for the ancestor test below, so its line is always kept.
    if (place.widget.isNull()) {
      changed.append({nullptr, QStringLiteral("went: ") + place.path});
      continue;
    }
    known.insert(place.widget.data());
    if (!place.widget->isVisible()) {
      changed.append({place.widget.data(), QStringLiteral("hid: ") + place.path});
      continue;
    }
    const QRect now = placeIn(root, *place.widget);
    if (near(now, place.rect)) continue;
    changed.append({place.widget.data(), QStringLiteral("moved from %1 to %2: %3").arg(rectText(place.rect), rectText(now), place.path)});
  }
  for (QWidget* widget : shownUnder(root)) {
    if (!known.contains(widget)) changed.append({widget, QStringLiteral("appeared: ") + widgetPath(widget)});
  }
  // A part that moved moves its children along: only the outermost of each change is told.
  QStringList lines;
  int more = 0;
  for (const auto& [widget, line] : changed) {
    bool inner = false;
    for (const auto& [other, otherLine] : changed) {
      if (other != nullptr && widget != nullptr && other != widget && other->isAncestorOf(widget)) inner = true;
    }
    if (inner) continue;
    // Nine outermost changes give six lines and "and 3 more".
    if (lines.size() < kMostLines) {
      lines.append(line);
    } else {
      ++more;
    }
  }
  if (more > 0) lines.append(QStringLiteral("and %1 more").arg(more));
  return lines;
}

}  // namespace pellumo::desktop::test
