// A picture pane that fits, zooms about a point and drags. It paints the one decoded picture scaled
// on every repaint, filtering only when reducing.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>

namespace pellumo::desktop {

class ImageCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit ImageCanvas(QWidget* parent = nullptr);

  void setImage(const QImage& image);
  [[nodiscard]] const QImage& image() const { return image_; }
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
