// The marks drawn on a capture before it is sent: the record, its palette, the rule for keeping one
// and the painter. Points are in the overlay's logical coordinates.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QString>

class QPainter;
class QPixmap;

namespace pellumo::desktop {

// The annotation kinds as plain ints (the tools' ids): AnnotationKind::Rect and so on.
struct AnnotationKind {
  enum : int { None = 0, Rect = 1, Ellipse = 2, Arrow = 3, Pen = 4, Text = 5, Mosaic = 6 };
};

struct CaptureAnnotation {
  int kind = AnnotationKind::None;
  QColor color;
  QList<QPointF> points;
  QString text;
  // A finished mosaic's blocks at device resolution; filled once by prepareMosaic so repaints do not
  // pixelate again. Empty means "sample the source now".
  QImage mosaicBlocks;
};

[[nodiscard]] const QList<QColor>& capturePalette();
[[nodiscard]] bool isDrawable(const CaptureAnnotation& a);
[[nodiscard]] QRectF annotationBounds(const CaptureAnnotation& a);
[[nodiscard]] QPolygonF arrowHead(QPointF from, QPointF to, double length);
// Device-pixel rectangle of a logical one; every edge rounded half away from zero.
[[nodiscard]] QRect scaleRect(QRect r, double dpr);
// The pixelated picture of a mosaic's area of `source`; null when the area holds no pixels.
[[nodiscard]] QImage mosaicImage(const CaptureAnnotation& a, const QPixmap& source);
// Keeps the mosaic's blocks in the record (annotations do not change once finished).
void prepareMosaic(CaptureAnnotation& a, const QPixmap& source);
void paintAnnotation(QPainter& painter, const CaptureAnnotation& a, const QPixmap& source);

}  // namespace pellumo::desktop
