/*
 * Watches a window's layout, resize and show events and raises its height when the layout needs
 * more at the current width.
 */
#include "desktop/ui/window_height_fit.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>

namespace pellumo::desktop {
namespace {

class HeightForWidthFit : public QObject {
 public:
  explicit HeightForWidthFit(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched == window_ && (type == QEvent::LayoutRequest || type == QEvent::Resize || type == QEvent::Show)) fit();
    return QObject::eventFilter(watched, event);
  }

 private:
  void fit() {
    QLayout* layout = window_->layout();
    if (layout == nullptr || !layout->hasHeightForWidth()) return;
    const int needed = layout->totalHeightForWidth(window_->width());
    // The resize brings another Resize event; once the height suffices this test fails and the
    // cycle ends.
    if (needed > window_->height()) window_->resize(window_->width(), needed);
  }

  QWidget* window_;
};

}  // namespace

void keepHeightForWidth(QWidget* window) {
  if (window == nullptr) return;
  // The window owns the filter as its QObject parent, so both go together.
  new HeightForWidthFit(window);
}

}  // namespace pellumo::desktop
