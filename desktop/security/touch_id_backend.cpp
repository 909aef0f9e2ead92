/*
 * Holds one process-wide biometric backend and routes its answers back through the application's
 * event loop. A request without a backend takes the same queued path with a negative answer, so
 * callers see one timing in both cases.
 */
#include "desktop/security/touch_id_backend.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace pellumo::desktop {
namespace {

TouchIdBackend& installed() {
  static TouchIdBackend backend;
  return backend;
}

// The context is tested inside the queued call, not here, because it may be destroyed while the
// answer waits. Without an application object the answer is dropped.
void deliver(const QPointer<QObject>& context, const std::function<void(bool)>& done, bool ok) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app, [context, done, ok] { if (context && done) done(ok); }, Qt::QueuedConnection);
}

}  // namespace

void setTouchIdBackend(TouchIdBackend backend) { installed() = std::move(backend); }

bool touchIdAvailable() {
  const TouchIdBackend& backend = installed();
  return backend.available && backend.available();
}

void requestTouchId(const QString& reason, QObject* context, std::function<void(bool)> done) {
  const QPointer<QObject> weak(context);
  const TouchIdBackend& backend = installed();
  if (!backend.request) {
    deliver(weak, done, false);
    return;
  }
  backend.request(reason, [weak, done](bool ok) { deliver(weak, done, ok); });
}

}  // namespace pellumo::desktop
