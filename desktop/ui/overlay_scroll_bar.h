// A thin rounded thumb drawn over the trailing edge of a scroll area's viewport (the left one in a
// right-to-left page), optionally fading out.
#pragma once

#include <QScrollBar>
#include <QTimer>

class QAbstractScrollArea;

namespace pellumo::desktop {

class OverlayScrollBar : public QScrollBar {
  Q_OBJECT

 public:
  OverlayScrollBar(QWidget* parent, int thumbAlpha, double thumbInset = 0.0);

  // On: invisible and click-through until the area scrolls; off: always fully shown.
  void setAutoHide(bool on);

  [[nodiscard]] bool autoHide() const { return autoHide_; }
  [[nodiscard]] double opacity() const { return opacity_; }
  [[nodiscard]] double targetOpacity() const { return target_; }
  [[nodiscard]] int thumbAlpha() const { return thumbAlpha_; }
  // One 16 ms step of the fade (run by the fade timer).
  void fadeStep();
  // Starts fading out (run when the hide delay expires).
  void fadeOut();
  [[nodiscard]] bool isFading() const { return fadeTimer_.isActive(); }
  [[nodiscard]] bool isHideDelayRunning() const { return hideDelay_.isActive(); }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void wake();

  bool autoHide_ = false;
  double opacity_ = 1.0;
  double target_ = 1.0;
  QTimer fadeTimer_;
  QTimer hideDelay_;
  int thumbAlpha_;
  double thumbInset_;
};

// Replaces the area's vertical bar by an overlay bar (once; later calls return the same bar).
OverlayScrollBar* installOverlayScrollBar(QAbstractScrollArea* area, int thumbAlpha);

}  // namespace pellumo::desktop
