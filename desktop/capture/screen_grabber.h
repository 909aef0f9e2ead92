// Taking a picture of one screen. On X11 the screen's own grab, at its device pixel ratio; on Wayland
// the desktop portal's Screenshot request (the compositor may ask the user), cropped to the screen.
// A hook replaces both for tests.
#pragma once

#include <QPixmap>

#include <functional>

class QObject;
class QScreen;
class QWidget;

namespace pellumo::desktop {

enum class GrabOutcome : int { Grabbed = 0, Failed = 1, Refused = 2 };

using GrabDone = std::function<void(const QPixmap& picture, GrabOutcome outcome)>;
// Grabs `screen`, answering once (now or later) unless `context` is gone first.
using ScreenGrabberHook = std::function<void(QScreen* screen, QObject* context, GrabDone done)>;

// Replaces the grab (an empty function restores the platform's).
void setScreenGrabber(ScreenGrabberHook grabber);

// True under a Wayland session, where only the portal can grab and windows cannot place themselves.
[[nodiscard]] bool usesScreenshotPortal();

// The screen to grab: under the cursor (X11), else `caller`'s screen, else the primary; may be null.
[[nodiscard]] QScreen* captureScreen(QWidget* caller);

// Grabs through the hook or the platform's back-end.
void grabScreen(QScreen* screen, QObject* context, GrabDone done);

// The part of a picture of every screen that shows `screen`, given the screens' union geometry.
[[nodiscard]] QPixmap cropToScreen(const QImage& all, const QRect& screenGeometry, const QRect& unionGeometry);

}  // namespace pellumo::desktop
