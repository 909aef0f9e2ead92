#include "desktop/ui/popup_corners.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

#include "desktop/ui/x11_compositor.h"

namespace pellumo::desktop {
namespace {

// Whether a compositing manager runs on the X11 display the program uses; nothing outside X11.
std::optional<bool> x11Compositor() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return std::nullopt;
  char* host = nullptr;
  int display = 0;
  int screen = 0;
  if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) screen = 0;
  std::free(host);
  return x11CompositorRunning(x11->connection(), screen);
}

}  // namespace

bool popupCornersCanBeRound(std::optional<bool> compositorRunning) { return compositorRunning.value_or(true); }

bool popupCornersCanBeRound() { return popupCornersCanBeRound(x11Compositor()); }

void applyPopupCorners(QWidget* popup) {
  if (popup == nullptr) return;
  const bool round = popupCornersCanBeRound();
  popup->setAttribute(Qt::WA_TranslucentBackground, round);
  popup->setWindowFlags(popup->windowFlags() | Qt::FramelessWindowHint);
  popup->setProperty("squareCorners", !round);
  // A widget's own sheet wins over the application's whatever the selectors, so the square form
  // holds for every popup name.
  if (!round) popup->setStyleSheet(QStringLiteral("QMenu, QFrame { border-radius: 0px; }"));
}

}  // namespace pellumo::desktop
