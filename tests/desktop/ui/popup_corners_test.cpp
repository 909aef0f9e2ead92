// The popup corner choice: round and see-through where a compositing manager blends the corners,
// square and opaque on an X server where none owns the compositor selection.
#include <QMenu>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "desktop/ui/popup_corners.h"
#include "desktop/ui/x11_compositor.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"
#include "tests/support/virtual_display.h"

namespace pellumo::desktop {
namespace {

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

TEST(PopupCorners, RoundOnlyWhereCornersBlend) {
  EXPECT_TRUE(popupCornersCanBeRound(std::nullopt));
  EXPECT_TRUE(popupCornersCanBeRound(true));
  EXPECT_FALSE(popupCornersCanBeRound(false));
}

TEST(PopupCorners, OffscreenPopupsStayRoundAndSeeThrough) {
  test::qtApp();
  QMenu menu;
  applyPopupCorners(&menu);
  EXPECT_TRUE(menu.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(menu.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(menu.property("squareCorners").toBool());
}

TEST(PopupCorners, CompositorSelectionDecidesOnX11) {
  test::VirtualDisplay display;
  const QString name = display.start();
  if (name.isEmpty()) GTEST_SKIP() << "Xvfb is not available";
  const QByteArray displayName = name.toLatin1();
  int screen = 0;
  xcb_connection_t* app = xcb_connect(displayName.constData(), &screen);
  ASSERT_EQ(xcb_connection_has_error(app), 0);
  EXPECT_FALSE(x11CompositorRunning(app, screen));
  EXPECT_FALSE(x11CompositorRunning(nullptr, screen));

  // A compositing manager takes the selection of the screen with a window of its own.
  xcb_connection_t* manager = xcb_connect(displayName.constData(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(manager), 0);
  const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(manager)).data;
  const xcb_window_t window = xcb_generate_id(manager);
  xcb_create_window(manager, XCB_COPY_FROM_PARENT, window, root->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(screen);
  xcb_set_selection_owner(manager, window, atomNamed(manager, selection.constData()), XCB_CURRENT_TIME);
  std::free(xcb_get_input_focus_reply(manager, xcb_get_input_focus(manager), nullptr));  // a round trip
  EXPECT_TRUE(x11CompositorRunning(app, screen));
  // Another screen's selection says nothing about this one.
  EXPECT_FALSE(x11CompositorRunning(app, screen + 1));

  // When the manager goes, so does its selection.
  xcb_disconnect(manager);
  EXPECT_TRUE(pellumo::testing::TestPeer::waitFor([&] { return !x11CompositorRunning(app, screen); }, 3000));
  xcb_disconnect(app);
}

}  // namespace
}  // namespace pellumo::desktop
