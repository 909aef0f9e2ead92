// The X11 side of the popup corner choice: a compositing manager owns the selection
// "_NET_WM_CM_S<screen>" while it runs.
#pragma once

struct xcb_connection_t;

namespace pellumo::desktop {

// Whether the selection of `screen` has an owner on `connection`; false when it cannot be asked.
[[nodiscard]] bool x11CompositorRunning(xcb_connection_t* connection, int screen);

}  // namespace pellumo::desktop
