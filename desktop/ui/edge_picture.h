#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>

#include <functional>
#include <utility>
#include <vector>

class QPainter;

namespace pellumo::desktop {

// A soft decoration (outline, shadow, rounded corners) drawn from pictures of the parts of it
// that show, made again only when those parts, the pixel ratio or the key change. The raster
// engine splits every tall semi-transparent fill over its thread pool, on each paint; copying
// a few small pictures costs a small part of that. A picture is blended once, so a pixel may
// differ by one level from fills painted in turn onto the window.
class EdgePicture {
 public:
  using Paint = std::function<void(QPainter&)>;

  // Makes the pictures of `shown` (widget coordinates) unless the last ones had the same parts,
  // ratio and key; `paint` draws the whole decoration in widget coordinates onto transparency.
  void prepare(const QRegion& shown, qreal ratio, const QRect& key, int variant, const Paint& paint);
  // Draws the pictures where they meet `region` (widget coordinates).
  void draw(QPainter& painter, const QRegion& region) const;

  // Where a decoration of `area` shows around `covered`, a widget whose corners are rounded by
  // up to `radius`: all but its inside, less a line at its edge.
  [[nodiscard]] static QRegion around(const QRect& area, const QRect& covered, int radius);

 private:
  std::vector<std::pair<QRect, QImage>> pieces_;
  QRegion shown_;
  qreal ratio_ = 0;
  QRect key_;
  int variant_ = 0;
};

}  // namespace pellumo::desktop
