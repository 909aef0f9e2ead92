#include "desktop/ui/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace pellumo::desktop {
namespace {

// The program's main window while it shows.
const QWidget* shownMainWindow() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMainWindow*>(top) != nullptr && top->isVisible()) return top;
  }
  return nullptr;
}

// Moves the window before the window system maps it: the show event comes first.
class FirstShowPlacement : public QObject {
 public:
  explicit FirstShowPlacement(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show) {
      placeNewWindow(window_, window_->parentWidget());
      window_->removeEventFilter(this);
      deleteLater();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* window_;
};

// The window system's frame around a window; none before it first framed it.
QMargins frameOf(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return handle != nullptr ? handle->frameMargins() : QMargins();
}

}  // namespace

void placeOnFirstShow(QWidget* window) {
  if (window != nullptr) new FirstShowPlacement(window);
}

void placeNewWindow(QWidget* window, const QWidget* anchor) {
  if (window == nullptr || window->testAttribute(Qt::WA_Moved)) return;
  const QWidget* over = anchor != nullptr ? anchor->window() : shownMainWindow();
  if (over != nullptr && (over == window || !over->isVisible())) over = nullptr;
  QScreen* screen = over != nullptr ? over->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect target = over != nullptr ? over->frameGeometry() : area;
  // The frame counts: the whole window, title bar included, stays on the screen. Until the window
  // system has framed the window once, its frame is unknown and the move below places the window's
  // inside where the frame should start, its title bar then above: the frame of the window it opens
  // over stands in for its own.
  const QMargins own = frameOf(*window);
  const bool framed = !window->windowFlags().testFlag(Qt::FramelessWindowHint);
  const QMargins frame = own.isNull() && framed && over != nullptr ? frameOf(*over) : own;
  const QSize size = window->size().grownBy(frame);
  QPoint topLeft = target.center() - QPoint(size.width() / 2, size.height() / 2);
  topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - size.width() + 1)));
  topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - size.height() + 1)));
  // Before the window exists Qt keeps the position as the frame's and places the inside itself.
  const QMargins unknown = window->testAttribute(Qt::WA_WState_Created) ? frame - own : QMargins();
  window->move(topLeft + QPoint(unknown.left(), unknown.top()));
}

}  // namespace pellumo::desktop
