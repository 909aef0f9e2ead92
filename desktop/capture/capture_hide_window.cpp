/*
 * Reads and writes the switch through the application's default QSettings on each call, so no copy
 * is kept here.
 */
#include "desktop/capture/capture_hide_window.h"

#include <QSettings>
#include <QString>

namespace pellumo::desktop {

namespace {
const QString kCaptureHideKey = QStringLiteral("capture/hide_window");
}  // namespace

bool captureHideWindow() { return QSettings().value(kCaptureHideKey, false).toBool(); }

void setCaptureHideWindow(bool on) { QSettings().setValue(kCaptureHideKey, on); }

}  // namespace pellumo::desktop
