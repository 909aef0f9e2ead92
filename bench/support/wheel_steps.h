// Wheel steps over a scroll bar, as a user scrolls a long list up and down: one step of the
// application's wheel lines at a time, turning back at either end.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>

namespace pellumo::bench {

class WheelSteps {
 public:
  explicit WheelSteps(QScrollBar* bar)
      : bar_(bar), pixels_(std::max(1, bar->singleStep()) * QApplication::wheelScrollLines()) {}

  // The value the next step scrolls to.
  [[nodiscard]] int next() {
    const int to = bar_->value() + direction_ * pixels_;
    if (to > bar_->maximum() || to < 0) direction_ = -direction_;
    return bar_->value() + direction_ * pixels_;
  }
  // Scrolls one step.
  void step() { bar_->setValue(next()); }

  [[nodiscard]] int pixels() const { return pixels_; }

 private:
  QScrollBar* bar_;
  int pixels_;
  int direction_ = 1;
};

// Milliseconds per wheel step of a view's list, each step painted and its events run.
inline double paintedStepMs(QAbstractItemView* view, int steps) {
  WheelSteps wheel(view->verticalScrollBar());
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < steps; ++i) {
    wheel.step();
    view->viewport()->repaint();
    QCoreApplication::processEvents();
  }
  return double(timer.nsecsElapsed()) / 1e6 / steps;
}

}  // namespace pellumo::bench
