// The 86 line icons (ids 0 to 85), drawn in code on a 24 x 24 grid.
#pragma once

class QPainter;

namespace pellumo::desktop {

inline constexpr int kLineIconCount = 86;

// Draws icon `id` in grid units with the painter's current pen and brush; other ids draw nothing.
// A brush other than Qt::NoBrush selects the filled forms of the icons that have one.
void paintLineIcon(QPainter& painter, int id);

}  // namespace pellumo::desktop
