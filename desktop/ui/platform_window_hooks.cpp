/*
 * Stubs that touch no window: each hook that returns a value answers false and the others do
 * nothing, so a caller must keep its own controls whenever it gets false.
 */
#include "desktop/ui/platform_window_hooks.h"

namespace pellumo::desktop {

bool isOcrAvailable() { return false; }

bool adoptNativeTitleBar(QWidget*, const QImage&, const QImage&, const QString&, std::function<void()>) {
  return false;
}

void nativeWindowChanged(QWidget*, const QImage&, const QImage&) {}

void applyNativeWindowStyle(QWidget*, bool, const QString&) {}

bool setNativeStayOnTop(QWidget*, bool) { return false; }

bool hideNativeTitleText(QWidget*) { return false; }

void prepareNativeSettingsWindow(QWidget*) {}

void positionNativeWindowButtons(QWidget*, QPointF, double) {}

}  // namespace pellumo::desktop
