/*
 * Picks a screen and takes its picture by one of three routes, tried in order: the installed hook,
 * the portal under Wayland, the screen's own grab. The hook is asked before the null check, so it
 * can answer even without a screen. The direct route answers before grabScreen returns while the
 * portal may answer much later, so a caller must cope with both.
 */
#include "desktop/capture/screen_grabber.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "desktop/capture/screenshot_portal.h"

namespace pellumo::desktop {

namespace {

ScreenGrabberHook& installedGrabber() {
  static ScreenGrabberHook grabber;
  return grabber;
}

}  // namespace

void setScreenGrabber(ScreenGrabberHook grabber) { installedGrabber() = std::move(grabber); }

bool usesScreenshotPortal() {
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return true;
  // An X11 client inside a Wayland session goes through the portal too; the offscreen platform
  // does not, whatever the session variable says.
  return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") &&
         QGuiApplication::platformName() != QLatin1String("offscreen");
}

QScreen* captureScreen(QWidget* caller) {
  if (!usesScreenshotPortal()) {
    if (QScreen* under = QGuiApplication::screenAt(QCursor::pos())) return under;
  }
  if (caller != nullptr && caller->screen() != nullptr) return caller->screen();
  return QGuiApplication::primaryScreen();
}

void grabScreen(QScreen* screen, QObject* context, GrabDone done) {
  if (!done) return;
  if (const ScreenGrabberHook& hook = installedGrabber()) {
    hook(screen, context, std::move(done));
    return;
  }
  if (screen == nullptr) {
    done({}, GrabOutcome::Failed);
    return;
  }
  if (usesScreenshotPortal()) {
    requestPortalScreenshot(screen, context, std::move(done));
    return;
  }
  const QPixmap picture = screen->grabWindow(0);
  done(picture, picture.isNull() ? GrabOutcome::Failed : GrabOutcome::Grabbed);
}

QPixmap cropToScreen(const QImage& all, const QRect& screenGeometry, const QRect& unionGeometry) {
  if (all.isNull() || unionGeometry.width() <= 0) return {};
  // Picture pixels per logical unit: for two 1920x1080 screens side by side and a picture 7680
  // wide, the ratio is 2, and the right screen is cut at x 3840, sized 3840x2160.
  const double ratio = static_cast<double>(all.width()) / unionGeometry.width();
  const QRect part((screenGeometry.x() - unionGeometry.x()) * ratio, (screenGeometry.y() - unionGeometry.y()) * ratio,
                   screenGeometry.width() * ratio, screenGeometry.height() * ratio);
  const QRect inside = part.intersected(all.rect());
  if (inside.isEmpty()) return {};
  QPixmap picture = QPixmap::fromImage(all.copy(inside));
  picture.setDevicePixelRatio(ratio);
  return picture;
}

}  // namespace pellumo::desktop
