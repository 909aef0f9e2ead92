#include "desktop/ui/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace pellumo::desktop {

namespace {

QPointer<WheelGuard>& installedGuard() {
  static QPointer<WheelGuard> guard;
  return guard;
}

// A drop-down's open list or a menu: it hands the focus back to where it was when it closes.
bool inPopup(QObject* watched) {
  return watched->isWidgetType() && static_cast<QWidget*>(watched)->window()->windowType() == Qt::Popup;
}

// The wheel goes to the nearest scrolled area holding the control, as if the control were not
// there; without one it is left to the control's parents.
void scrollAroundInstead(QWidget* control, QWheelEvent* wheel) {
  for (QWidget* up = control->parentWidget(); up != nullptr; up = up->parentWidget()) {
    auto* area = qobject_cast<QAbstractScrollArea*>(up);
    if (area == nullptr || !area->viewport()->isAncestorOf(control)) continue;
    QWidget* viewport = area->viewport();
    QWheelEvent moved(control->mapTo(viewport, wheel->position()), wheel->globalPosition(), wheel->pixelDelta(),
                      wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                      wheel->source(), wheel->pointingDevice());
    QCoreApplication::sendEvent(viewport, &moved);
    return;
  }
  wheel->ignore();
}

}  // namespace

WheelGuard::WheelGuard(QObject* parent) : QObject(parent) {}

void WheelGuard::install() {
  QCoreApplication* app = QCoreApplication::instance();
  if (installedGuard() || !app) return;
  auto* guard = new WheelGuard(app);
  installedGuard() = guard;
  app->installEventFilter(guard);
}

bool wheelChangesValueOf(const QWidget* widget) {
  if (widget == nullptr) return false;
  if (qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)) return true;
  return qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget);
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::FocusIn) {
    noteFocus(watched, static_cast<QFocusEvent*>(event)->reason());
    tabPressed_ = false;
    return false;
  }
  // Qt moves the focus on "by Tab" also when the focused widget is disabled or hidden: only a Tab
  // key the user pressed makes that move theirs.
  if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    tabPressed_ = type == QEvent::KeyPress && (key == Qt::Key_Tab || key == Qt::Key_Backtab);
    return false;
  }
  // A press on the control that already holds the focus makes it the user's choice too.
  if (type == QEvent::MouseButtonPress) {
    if (watched->isWidgetType() && !inPopup(watched) && static_cast<QWidget*>(watched)->hasFocus())
      chosen_ = QApplication::focusWidget();
    return false;
  }
  if ((type != QEvent::Wheel && type != QEvent::Polish) || !watched->isWidgetType()) return false;
  auto* control = static_cast<QWidget*>(watched);
  if (!wheelChangesValueOf(control)) return false;
  // Qt hands the wheel's target the focus first when its policy asks for it.
  if (control->focusPolicy() == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
  if (type != QEvent::Wheel || userFocused(control)) return false;
  scrollAroundInstead(control, static_cast<QWheelEvent*>(event));
  return true;
}

void WheelGuard::noteFocus(QObject* watched, Qt::FocusReason reason) {
  if (!watched->isWidgetType() || inPopup(watched)) return;
  switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
      if (tabPressed_) {
        chosen_ = static_cast<QWidget*>(watched);
      } else {
        chosen_.clear();
      }
      return;
    case Qt::MouseFocusReason:
    case Qt::ShortcutFocusReason:
      chosen_ = static_cast<QWidget*>(watched);
      return;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
      // The focus comes back to where it was: the user's choice only when it was one.
      return;
    default:
      chosen_.clear();
      return;
  }
}

bool WheelGuard::userFocused(const QWidget* control) const {
  // A drop-down's or spin box's focus sits in its line edit, which hasFocus() follows.
  return control->hasFocus() && chosen_ != nullptr && chosen_ == QApplication::focusWidget();
}

}  // namespace pellumo::desktop
