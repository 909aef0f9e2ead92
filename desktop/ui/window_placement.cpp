#include "desktop/ui/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace pellumo::desktop {
namespace {

// The program's main window while it shows.
const QWidget* shownMainWindow() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMainWindow*>(top) != nullptr && top->isVisible()) return top;
  }
  return nullptr;
}

// Moves the window before the window system maps it: the show event comes first. Its native window
// is made before that event, though, where the widget stands then: one made at the screen's corner
// and moved before mapping can go back there when its content resizes it while the window manager
// frames it (the resize carries the place the window system last reported). So the window is placed
// once already when this is set up, and made there; the show places it again with its final size.
class FirstShowPlacement : public QObject {
 public:
  explicit FirstShowPlacement(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
    placeBeforeCreation();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show) {
      // A place of our own from before is taken again; one that someone else gave stays.
      if (early_ && window_->pos() == *early_) window_->setAttribute(Qt::WA_Moved, false);
      placeNewWindow(window_, window_->parentWidget());
      window_->removeEventFilter(this);
      deleteLater();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void placeBeforeCreation() {
    if (window_->testAttribute(Qt::WA_WState_Created) || window_->testAttribute(Qt::WA_Moved)) return;
    // The size the show will give it: its own, or what its content asks for.
    const bool sized = window_->testAttribute(Qt::WA_Resized);
    const QSize hint = window_->sizeHint();
    if (!sized && hint.isValid())
      window_->resize(hint.expandedTo(window_->minimumSize()).boundedTo(window_->maximumSize()));
    placeNewWindow(window_, window_->parentWidget());
    // Still sized by the show, as if never resized.
    if (!sized) window_->setAttribute(Qt::WA_Resized, false);
    early_ = window_->pos();
  }

  QWidget* window_;
  std::optional<QPoint> early_;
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
  const QPoint inside = topLeft + QPoint(frame.left() - own.left(), frame.top() - own.top());
  if (window->testAttribute(Qt::WA_WState_Created)) {
    window->move(inside);
    return;
  }
  // Before the window exists Qt takes a move for the frame's place and would make the native window
  // with its inside there: its inside is set instead, the same place a move once it exists gives.
  const bool sized = window->testAttribute(Qt::WA_Resized);
  window->setGeometry(QRect(inside, window->size()));
  if (!sized) window->setAttribute(Qt::WA_Resized, false);
}

}  // namespace pellumo::desktop
