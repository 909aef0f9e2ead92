// Where a new top-level window of the program first appears: over the window it belongs to, not
// wherever the window manager happens to put it.
#pragma once

class QWidget;

namespace pellumo::desktop {

// Before a window's first showing: centres it on `anchor`'s window (by default the program's
// visible main window, else the primary screen), kept inside that screen's work area. A window
// that was placed or moved already stays where it is.
void placeNewWindow(QWidget* window, const QWidget* anchor = nullptr);

// Places the window as placeNewWindow does when it first shows, over its parent's window when it
// has a parent; its own showing code stays as it is. Set up once the window has its flags and size:
// it is placed at once as well, so that its native window is made where it will show.
void placeOnFirstShow(QWidget* window);

}  // namespace pellumo::desktop
