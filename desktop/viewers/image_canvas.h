// A picture pane that fits, zooms about a point and drags. Scales and offsets are those of the
// whole picture; what it paints is a rendering of all of it (often smaller than the picture) and,
// over it, a sharper rendering of one part, filtering only when reducing.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>

namespace pellumo::desktop {

class ImageCanvas : public QWidget {
  Q_OBJECT

 public:
  // The zoom never goes below or above these.
  static constexpr double kMinScale = 0.1;
  static constexpr double kMaxScale = 8.0;

  explicit ImageCanvas(QWidget* parent = nullptr);

  // The picture and its rendering at full size.
  void setImage(const QImage& image);
  // A picture of `size` pixels shown from `rendering`, a smaller rendering of all of it; fitted.
  void setPicture(QSize size, const QImage& rendering);
  // A new rendering of the whole picture; the zoom and position stay.
  void setRendering(const QImage& rendering);
  // A sharper rendering of `part` (picture coordinates), painted over the rendering until the
  // picture changes.
  void setDetail(const QRect& part, const QImage& detail);
  [[nodiscard]] const QImage& image() const { return image_; }
  [[nodiscard]] QSize pictureSize() const { return pictureSize_; }
  [[nodiscard]] QRect detailPart() const { return detailPart_; }
  [[nodiscard]] const QImage& detail() const { return detail_; }
  // The part of the picture in view (picture coordinates).
  [[nodiscard]] QRectF visiblePart() const;
  void fitToWindow();
  void actualSize();
  void zoomTo(double scale, QPointF anchor);
  void zoomBy(double factor, QPointF anchor);
  [[nodiscard]] double fitScale() const;
  [[nodiscard]] double scale() const { return scale_; }
  [[nodiscard]] bool isFitMode() const { return fitMode_; }
  [[nodiscard]] QPointF offset() const { return offset_; }
  void setThemedBackground(bool on);
  [[nodiscard]] QPointF centre() const { return QPointF(width() / 2.0, height() / 2.0); }

 signals:
  void scaleChanged(double scale);
  // The zoom or the part in view changed.
  void viewChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void clampOffset();

  QImage image_;
  QSize pictureSize_;
  QRect detailPart_;
  QImage detail_;
  double scale_ = 1.0;
  bool fitMode_ = true;
  QPointF offset_;
  bool dragging_ = false;
  QPointF pressPos_;
  QPointF pressOffset_;
  QColor background_{0x18, 0x18, 0x18};
  bool themedBackground_ = false;
};

}  // namespace pellumo::desktop
