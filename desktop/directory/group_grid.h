// Group grid avatars: the member record, the tile layout and the letter of a member without picture.
#pragma once

#include <QList>
#include <QRectF>
#include <QString>

namespace pellumo::desktop {

// One member shown in a group's grid; without hasFileId the file id is asked of the resolver.
struct GridMember {
  QString id;
  QString name;
  QString fileId;
  bool hasFileId = false;

  bool operator==(const GridMember&) const = default;
};

// Most members a grid shows.
inline constexpr int kGridTileLimit = 9;

// Tile rectangles for n members in a square of the given side, in member order: two columns up to
// four members, three beyond; the first row takes the remainder and every row is centred.
[[nodiscard]] QList<QRectF> groupGridLayout(int n, double side);

// The first grapheme cluster of the trimmed text, case kept; empty for a blank text.
[[nodiscard]] QString firstGrapheme(const QString& text);

}  // namespace pellumo::desktop
