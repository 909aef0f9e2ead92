#include "desktop/calls/call_window_layer.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace pellumo::desktop {

CallWindowLayer::CallWindowLayer(QObject* parent) : QObject(parent) {
  if (parent != nullptr) parent->installEventFilter(this);
}

void CallWindowLayer::keepBelowOwnDialogs(QWidget* window) {
  QCoreApplication* app = QCoreApplication::instance();
  if (window == nullptr || app == nullptr) return;
  // One for the application, going with it.
  auto* layer = app->findChild<CallWindowLayer*>(QString(), Qt::FindDirectChildrenOnly);
  if (layer == nullptr) layer = new CallWindowLayer(app);
  layer->windows_.removeAll(nullptr);
  layer->windows_.append(window);
}

bool CallWindowLayer::isOwnDialog(const QWidget* widget) const {
  if (!widget->isWindow() || windows_.contains(const_cast<QWidget*>(widget))) return false;
  const Qt::WindowType type = widget->windowType();
  return type == Qt::Dialog || type == Qt::Sheet;
}

bool CallWindowLayer::dialogShows() const {
  for (const QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible() && isOwnDialog(top)) return true;
  }
  return false;
}

bool CallWindowLayer::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::Show && type != QEvent::Hide) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || !widget->isWindow()) return false;
  if (!isOwnDialog(widget) && !windows_.contains(widget)) return false;
  // A dialog's own show comes before the window system maps it: a call window steps down first, so
  // the dialog is stacked over it.
  apply();
  // A call window that shows takes the flags it was made with again; they are set over once shown.
  QTimer::singleShot(0, this, &CallWindowLayer::apply);
  return false;
}

void CallWindowLayer::apply() {
  windows_.removeAll(nullptr);
  const bool onTop = !dialogShows();
  for (const QPointer<QWidget>& window : std::as_const(windows_)) {
    QWindow* handle = window->windowHandle();
    if (handle == nullptr || handle->flags().testFlag(Qt::WindowStaysOnTopHint) == onTop) continue;
    handle->setFlag(Qt::WindowStaysOnTopHint, onTop);
  }
}

}  // namespace pellumo::desktop
