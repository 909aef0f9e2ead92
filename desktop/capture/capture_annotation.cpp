/*
 * Decides whether a mark is worth keeping and paints it, with its geometry taken from the record's
 * points. isDrawable guards both prepareMosaic and paintAnnotation, so the drawing branches can
 * rely on having the points they read. A mosaic is pixelated from the source pixmap, either once
 * through prepareMosaic or again at each paint while its stored blocks are null.
 */
#include "desktop/capture/capture_annotation.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace pellumo::desktop {

namespace {

constexpr double kPenWidth = 3.0;
constexpr double kArrowHead = 14.0;
constexpr int kTextPixelSize = 18;
constexpr int kMosaicBlock = 8;
constexpr int kMosaicMinSide = 15;

int roundAway(double v) { return static_cast<int>(std::round(v)); }

}  // namespace

const QList<QColor>& capturePalette() {
  static const QList<QColor> palette = {QColor(QStringLiteral("#FA5151")), QColor(QStringLiteral("#FFC300")),
                                        QColor(QStringLiteral("#07C160")), QColor(QStringLiteral("#2F6BFF")),
                                        QColor(QStringLiteral("#FFFFFF")), QColor(QStringLiteral("#000000"))};
  return palette;
}

// Spans the first and the last point; points between them do not count. A drag up and to the left
// gives a negative size, which normalized() turns round: (50, 40) to (10, 10) becomes 40 x 30 at
// (10, 10).
QRectF annotationBounds(const CaptureAnnotation& a) {
  if (a.points.size() < 2) return {};
  const QPointF first = a.points.first();
  const QPointF last = a.points.last();
  return QRectF(first, QSizeF(last.x() - first.x(), last.y() - first.y())).normalized();
}

bool isDrawable(const CaptureAnnotation& a) {
  switch (a.kind) {
    case AnnotationKind::Rect:
    case AnnotationKind::Ellipse:
    case AnnotationKind::Mosaic: {
      if (a.points.size() < 2) return false;
      const QRectF bounds = annotationBounds(a);
      return bounds.width() >= 1 && bounds.height() >= 1;
    }
    case AnnotationKind::Arrow:
      // Equal end points give the arrow no direction, so it is refused.
      return a.points.size() >= 2 && a.points.first() != a.points.last();
    case AnnotationKind::Pen:
      return a.points.size() >= 2;
    case AnnotationKind::Text:
      return !a.points.isEmpty() && !a.text.trimmed().isEmpty();
    default:
      return false;
  }
}

// The tip comes first, then the two wings, each turned about 25.7 degrees from the shaft. For (0,
// 0) to (100, 0) and length 14 the wings lie near (87.4, 6.1) and (87.4, -6.1).
QPolygonF arrowHead(QPointF from, QPointF to, double length) {
  const double angle = std::atan2(to.y() - from.y(), to.x() - from.x());
  const double spread = M_PI / 7.0;
  const QPointF wing1 = to - length * QPointF(std::cos(angle - spread), std::sin(angle - spread));
  const QPointF wing2 = to - length * QPointF(std::cos(angle + spread), std::sin(angle + spread));
  return QPolygonF({to, wing1, wing2});
}

QRect scaleRect(QRect r, double dpr) {
  // Position and size are rounded separately: at ratio 1.5 a left of 3 becomes 5 and a width of 5
  // becomes 8.
  return QRect(roundAway(r.left() * dpr), roundAway(r.top() * dpr), roundAway(r.width() * dpr),
               roundAway(r.height() * dpr));
}

QImage mosaicImage(const CaptureAnnotation& a, const QPixmap& source) {
  const QRect r = annotationBounds(a).toAlignedRect();
  const QImage area = source.copy(scaleRect(r, source.devicePixelRatio())).toImage();
  if (area.isNull()) return {};
  // Blocks are counted in logical units, so their number does not depend on the screen's ratio. A
  // 100 x 40 area gives 12 x 5 blocks; a side of 15 or less gets one, which also keeps the count
  // from reaching zero.
  const int across = r.width() > kMosaicMinSide ? r.width() / kMosaicBlock : 1;
  const int down = r.height() > kMosaicMinSide ? r.height() / kMosaicBlock : 1;
  const QImage small = area.scaled(across, down, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // Smooth scaling down averages each block's colours; fast scaling back up repeats them with hard
  // edges.
  return small.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void prepareMosaic(CaptureAnnotation& a, const QPixmap& source) {
  if (a.kind != AnnotationKind::Mosaic || !isDrawable(a)) return;
  a.mosaicBlocks = mosaicImage(a, source);
}

void paintAnnotation(QPainter& painter, const CaptureAnnotation& a, const QPixmap& source) {
  if (!isDrawable(a)) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(a.color, kPenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  switch (a.kind) {
    case AnnotationKind::Rect:
      painter.drawRect(annotationBounds(a));
      break;
    case AnnotationKind::Ellipse:
      painter.drawEllipse(annotationBounds(a));
      break;
    case AnnotationKind::Arrow: {
      const QPolygonF head = arrowHead(a.points.first(), a.points.last(), kArrowHead);
      // The shaft stops at the middle of the head's base, so its round cap does not stick out past
      // the tip.
      painter.drawLine(a.points.first(), (head.at(1) + head.at(2)) / 2.0);
      painter.setPen(Qt::NoPen);
      painter.setBrush(a.color);
      painter.drawPolygon(head);
      break;
    }
    case AnnotationKind::Pen: {
      QPainterPath path(a.points.first());
      for (qsizetype i = 1; i < a.points.size(); ++i) path.lineTo(a.points.at(i));
      painter.drawPath(path);
      break;
    }
    case AnnotationKind::Text: {
      QFont font = painter.font();
      font.setPixelSize(kTextPixelSize);
      painter.setFont(font);
      // The large rectangle leaves the text room to run on from its first point; without a wrap
      // flag it breaks just at its own line breaks.
      painter.drawText(QRectF(a.points.first(), QSizeF(4000, 4000)), Qt::AlignLeft | Qt::AlignTop, a.text);
      break;
    }
    case AnnotationKind::Mosaic: {
      const QRect r = annotationBounds(a).toAlignedRect();
      const QImage blocks = a.mosaicBlocks.isNull() ? mosaicImage(a, source) : a.mosaicBlocks;
      // The blocks have device resolution, so they are drawn into the logical rectangle rather
      // than at their own size.
      painter.drawImage(QRectF(r), blocks);
      break;
    }
    default:
      break;
  }
  painter.restore();
}

}  // namespace pellumo::desktop
