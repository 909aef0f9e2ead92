// A finished capture kept on the desktop: a small frameless window above the others that moves by
// dragging, zooms by the wheel and copies, saves or closes from its menu.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>

namespace pellumo::desktop {

class I18n;

class PinnedImage : public QWidget {
  Q_OBJECT

 public:
  PinnedImage(const QPixmap& pixmap, QPoint globalPos, const I18n& i18n, QWidget* parent = nullptr);

  void setZoom(double z);
  [[nodiscard]] double zoom() const { return zoom_; }
  void copy();
  void saveAs();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void applySize();

  QPixmap pixmap_;
  const I18n* i18n_;
  double zoom_ = 1.0;
  QPoint dragOffset_;
  bool dragging_ = false;
};

}  // namespace pellumo::desktop
