/*
 * Tells a dark desktop from a light one by comparing the lightness of window and text in the
 * platform palette. The constructor takes a first reading and installs a filter on the application
 * object; theme and palette events then lead to refresh(), which signals only a changed result.
 */
#include "desktop/ui/color_scheme_source.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformtheme.h>

namespace pellumo::desktop {
namespace {

// The palette the platform offers, untouched by QApplication::setPalette.
QPalette platformPalette() {
  if (const QPlatformTheme* theme = QGuiApplicationPrivate::platformTheme()) {
    if (const QPalette* palette = theme->palette(QPlatformTheme::SystemPalette)) return *palette;
  }
  return QPalette(Qt::white);  // no theme: Qt's own light default
}

}  // namespace

ColorSchemeSource::ColorSchemeSource(QObject* parent) : QObject(parent), reader_(platformPalette) {
  // The first reading is stored without a signal, since nothing can be connected yet.
  scheme_ = read();
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

void ColorSchemeSource::setColorScheme(ColorScheme scheme) { requested_ = scheme; }

void ColorSchemeSource::setSystemPaletteReader(std::function<QPalette()> reader) {
  // An empty function restores the platform palette, so read() can call reader_ without a check.
  reader_ = reader ? std::move(reader) : std::function<QPalette()>(platformPalette);
  refresh();
}

void ColorSchemeSource::refresh() {
  const ColorScheme now = read();
  if (now == scheme_) return;
  scheme_ = now;
  emit colorSchemeChanged(now);
}

ColorScheme ColorSchemeSource::read() const {
  const QPalette palette = reader_();
  const QColor window = palette.color(QPalette::Window);
  const QColor text = palette.color(QPalette::WindowText);
  // Equal lightness counts as Light.
  return window.lightness() < text.lightness() ? ColorScheme::Dark : ColorScheme::Light;
}

bool ColorSchemeSource::eventFilter(QObject* watched, QEvent* event) {
  // The platform announces a new theme or palette to the application object.
  if (watched == QCoreApplication::instance() &&
      (event->type() == QEvent::ThemeChange || event->type() == QEvent::ApplicationPaletteChange)) {
    refresh();
  }
  // The event is passed on, so that the application still handles it.
  return QObject::eventFilter(watched, event);
}

}  // namespace pellumo::desktop
