/*
 * Asks the X server whether a screen's compositing manager selection has an owner, in two blocking
 * round trips: name to atom, then atom to owner.
 */
#include "desktop/ui/x11_compositor.h"

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdlib>

namespace pellumo::desktop {

bool x11CompositorRunning(xcb_connection_t* connection, int screen) {
  if (connection == nullptr || screen < 0 || xcb_connection_has_error(connection) != 0) return false;
  // Screen 0 gives "_NET_WM_CM_S0".
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
  if (atom == nullptr) return false;
  const xcb_atom_t selection = atom->atom;
  // The caller owns an xcb reply and releases it with free(), so the value is copied out first.
  std::free(atom);
  // With only_if_exists set, a selection nobody ever named has no atom and so no owner.
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
  if (owner == nullptr) return false;
  const bool owned = owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
  return owned;
}

}  // namespace pellumo::desktop
