// Drop-down lists and menus as they open: each choice shows whole, and in the dark theme the list,
// the menu and the closed box are drawn dark like the page beneath them.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QWidget;

namespace pellumo::desktop::test {

// The colours of a theme a drop-down's box and list may be drawn on; a drop-down drawn in another
// grey fell back to the style's own colours, which follow the desktop rather than the theme.
struct ThemeSurfaces {
  bool dark = false;
  QList<QColor> colours;
};

// Opens each shown drop-down under `root` in turn (and, in the dark theme, each button's menu),
// measures it and closes it again. `whileOpen` runs with each list open (for a picture). A list
// that does not open is a problem: it was not measured.
[[nodiscard]] QStringList openListProblems(QWidget& root, const ThemeSurfaces& theme,
                                           const std::function<void(QComboBox& combo)>& whileOpen = {});

// A window (a dialog, a popup) painted light in the dark theme; empty when it is dark. The areas of
// `meantLight` (a QR code's white card: a code reads only on a light ground) are left out.
[[nodiscard]] QString lightInDark(QWidget& window, const QList<const QWidget*>& meantLight = {});

// Where a shown popup or menu opened, against the button that opened it (none for one opened at a
// point) and the main window: within the main window's screen, over the main window where it has
// room, and on the side its page reads towards (the left in a right-to-left page) unless only the
// other side has room within the window. Empty when it is placed so.
[[nodiscard]] QString popupPlacementProblem(const QWidget& popup, const QWidget* button, const QWidget& window,
                                            const QString& what);

}  // namespace pellumo::desktop::test
