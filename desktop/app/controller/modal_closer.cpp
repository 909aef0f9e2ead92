/*
 * Takes one blocker per call, a popup before a modal window, and posts the action to the event
 * loop, so it starts after the closed dialog's own loop has had a chance to return.
 */
#include "desktop/app/controller/modal_closer.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QtDebug>

#include <utility>

namespace pellumo::desktop {

namespace {

constexpr int kNestedLoopRetryMs = 50;

}  // namespace

bool ModalCloser::closeThen(QObject* context, std::function<void()> action) {
  if (!context) {
    tries_ = 0;
    return false;
  }
  QWidget* popup = QApplication::activePopupWidget();
  QWidget* modal = QApplication::activeModalWidget();
  // The application's main loop is level 1, so 2 or more means a nested loop is still on the
  // stack.
  const bool nestedLoop = QThread::currentThread()->loopLevel() > 1;
  if (!popup && !modal && !nestedLoop) {
    tries_ = 0;
    return false;
  }
  if (++tries_ > kMaxTries) {
    // Something refuses to close or a nested loop does not end: stop waiting for it.
    qWarning("gave up waiting for open dialogs before leaving the account");
    if (popup) popup->hide();
    if (modal) modal->hide();
    tries_ = 0;
    return false;
  }
  if (!popup && !modal) {
    QTimer::singleShot(kNestedLoopRetryMs, context, std::move(action));
    return true;
  }
  QPointer<QObject> guard(context);
  if (popup) {
    popup->close();
  } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->reject();
  } else {
    modal->close();
  }
  // Closing can run handlers that delete the context; the action is then dropped, though the
  // caller still stops.
  if (guard) QTimer::singleShot(0, guard.data(), std::move(action));
  return true;
}

}  // namespace pellumo::desktop
