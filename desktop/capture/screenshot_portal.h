// One Screenshot request to the desktop portal (Wayland): non-interactive, answered by the portal's
// Response signal on the request's handle. The picture spans every output and is cropped to the
// chosen screen.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVariantMap>

#include "desktop/capture/screen_grabber.h"

class QScreen;

namespace pellumo::desktop {

class ScreenshotPortalRequest : public QObject {
  Q_OBJECT

 public:
  ScreenshotPortalRequest(QScreen* screen, QObject* context, GrabDone done);

  // Sends the request; the answer (or a failure) reaches `done` once, and the request deletes itself.
  void start();

 public slots:
  void onResponse(uint response, const QVariantMap& results);

 private:
  void finish(const QPixmap& picture, GrabOutcome outcome);

  QRect screenGeometry_;
  QRect unionGeometry_;
  QPointer<QObject> context_;
  GrabDone done_;
  QString handlePath_;
  bool finished_ = false;
};

// Starts a request; `done` answers on a later turn of the event loop.
void requestPortalScreenshot(QScreen* screen, QObject* context, GrabDone done);

}  // namespace pellumo::desktop
