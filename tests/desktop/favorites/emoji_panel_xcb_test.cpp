// The emoji popup on a real X server without a compositor: no shadow band around the card, neither
// black nor grey, over what lies under the panel; the card stands where it does with a shadow.
// The parent test starts Xvfb and runs this program again on it for the child test.
#include <QApplication>
#include <QScreen>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include "desktop/favorites/emoji_panel.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery.h"
#include "tests/support/virtual_display.h"

namespace pellumo::desktop::test {
namespace {

const char* const kChildVariable = "PELLUMO_EMOJI_XCB_CHILD";

TEST(EmojiPanelOnX11, NoBandAroundThePanelWithoutACompositor) {
  expectChildPassesOnDisplay(QStringLiteral("EmojiPanelOnX11.ChildShowsTheCardAlone"), kChildVariable, nullptr,
                             ": the panel cannot be seen on a real X server");
}

TEST(EmojiPanelOnX11, ChildShowsTheCardAlone) {
  if (!qEnvironmentVariableIsSet(kChildVariable)) GTEST_SKIP() << "runs on the parent's X server only";
  qtApp();
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  // A white window under the panel; its palette is its own (a window passes none to its popups).
  QWidget window;
  QPalette white = window.palette();
  white.setColor(QPalette::Window, Qt::white);
  window.setPalette(white);
  window.setAutoFillBackground(true);
  auto* anchor = new QToolButton(&window);
  anchor->setGeometry(300, 620, 30, 30);
  window.setGeometry(100, 100, 640, 680);
  window.show();
  auto* panel = new EmojiPanel(englishTexts(), &window, false);
  EXPECT_FALSE(panel->hasShadow());
  panel->popup(anchor);
  // Shown and painted, however long a loaded machine takes: the card's own colour at its edge.
  const auto cardColourAt = [panel](const QPoint& inside) {
    return QColor(QGuiApplication::primaryScreen()->grabWindow(0, inside.x(), inside.y(), 1, 1).toImage().pixel(0, 0)) ==
           panel->palette().color(QPalette::Window);
  };
  (void)pellumo::testing::TestPeer::waitFor(
      [&] { return panel->isVisible() && cardColourAt(panel->mapToGlobal(QPoint(4, panel->height() / 2))); }, 20000);
  // Where the card stands with a shadow around it.
  QSize size;
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPoint shadowed = EmojiPanel::placement(QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()),
                                                screen->availableGeometry(), &size);
  const int m = EmojiPanel::kShadowMargin;
  const QRect card = QRect(shadowed, size) - QMargins(m, m, m, m);
  const QRect shown(panel->mapToGlobal(QPoint(0, 0)), panel->size());
  EXPECT_EQ(shown, card) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height() << " instead of "
                         << card.x() << "," << card.y() << " " << card.width() << "x" << card.height();
  const QImage shot = screen->grabWindow(0).toImage();
  shot.save(galleryDir() + QStringLiteral("/emoji_panel_x11_without_compositor.png"));
  // Just outside the card the window under the panel shows, as white as it is.
  for (const QPoint outside : {QPoint(card.left() - 10, card.center().y()), QPoint(card.center().x(), card.top() - 10),
                               QPoint(card.right() + 10, card.center().y()), QPoint(card.left() - 2, card.top() + 40)}) {
    EXPECT_EQ(QColor(shot.pixel(outside)).name().toStdString(), "#ffffff") << "at " << outside.x() << ", " << outside.y();
  }
  // Inside it, the card in its own colour.
  EXPECT_EQ(QColor(shot.pixel(card.left() + 4, card.center().y())).name().toStdString(),
            panel->palette().color(QPalette::Window).name().toStdString());
  panel->close();
}

}  // namespace
}  // namespace pellumo::desktop::test
