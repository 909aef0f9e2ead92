#include "tests/support/popup_check.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QFontMetrics>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

#include "tests/support/ink.h"
#include "tests/support/text_fit.h"

namespace pellumo::desktop::test {
namespace {

// Above this lightness (0 to 255) a surface reads as light: the dark theme's surfaces sit far below.
constexpr int kLightSurface = 128;
// Columns a whole text's ink may read short of what it needs: its faint anti-aliased edges.
constexpr int kFaintEdges = 4;
// Channels a theme colour may differ by where it is blended at a rounded edge.
constexpr int kColourSlack = 3;

void settleLists() {
  for (int pass = 0; pass < 3; ++pass) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
}

QString colourProblem(QWidget& widget, const QString& what) {
  const QColor colour = dominantColour(pictureOf(widget), true);
  if (!colour.isValid()) return QStringLiteral("cannot measure the colour of %1: it paints no grey surface").arg(what);
  if (colour.lightness() <= kLightSurface) return QString();
  return QStringLiteral("%1 drawn light (%2) in the dark theme").arg(what, colour.name());
}

QString comboName(const QComboBox& combo) {
  return combo.objectName().isEmpty() ? QStringLiteral("drop-down ") + quotedText(combo.currentText())
                                      : QStringLiteral("drop-down #") + combo.objectName();
}

class ListChecker {
 public:
  ListChecker(QWidget& root, const ThemeSurfaces& theme, const std::function<void(QComboBox&)>& whileOpen)
      : root_(root), theme_(theme), dark_(theme.dark), whileOpen_(whileOpen) {}

  QStringList run() {
    // Held weakly: a page may rebuild parts of itself while a list is open.
    QList<QPointer<QComboBox>> combos;
    if (auto* self = qobject_cast<QComboBox*>(&root_)) combos.append(self);
    for (QComboBox* combo : root_.findChildren<QComboBox*>()) combos.append(combo);
    for (const QPointer<QComboBox>& combo : std::as_const(combos)) {
      // A drop-down with no choices opens nothing: there is no list to measure.
      if (combo && combo->isVisible() && combo->count() > 0) checkCombo(*combo);
    }
    if (!dark_) return problems_;
    QList<QPointer<QAbstractButton>> buttons;
    for (QAbstractButton* button : root_.findChildren<QAbstractButton*>()) buttons.append(button);
    for (const QPointer<QAbstractButton>& button : std::as_const(buttons)) {
      if (!button) continue;
      QMenu* menu = nullptr;
      if (auto* push = qobject_cast<QPushButton*>(button)) menu = push->menu();
      if (auto* tool = qobject_cast<QToolButton*>(button)) menu = tool->menu();
      if (menu != nullptr && button->isVisible()) checkMenu(*button, *menu);
    }
    return problems_;
  }

 private:
  void report(const QString& what, const QWidget* widget) { problems_.append(what + QStringLiteral(" at ") + widgetPath(widget)); }

  [[nodiscard]] static bool isFolderList(const QComboBox& combo) {
    return combo.objectName() == QLatin1String("lookInCombo") && qobject_cast<const QFileDialog*>(combo.window()) != nullptr;
  }

  void checkCombo(QComboBox& combo) {
    const QString name = comboName(combo);
    if (dark_) {
      const QString closed = colourProblem(combo, QStringLiteral("closed ") + name);
      if (!closed.isEmpty()) report(closed, &combo);
    }
    checkThemeSurface(combo, QStringLiteral("closed ") + name, &combo);
    // Scrolled into view first, so that its open list shows where a person would see it; the page
    // scrolls back once the list is closed.
    QPointer<QScrollArea> area;
    for (QWidget* up = combo.parentWidget(); up != nullptr && area.isNull(); up = up->parentWidget())
      area = qobject_cast<QScrollArea*>(up);
    const QPoint scrolled = area ? QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()) : QPoint();
    if (area) area->ensureWidgetVisible(&combo);
    const auto scrollBack = [&area, scrolled] {
      if (area.isNull()) return;
      area->horizontalScrollBar()->setValue(scrolled.x());
      area->verticalScrollBar()->setValue(scrolled.y());
    };
    combo.showPopup();
    settleLists();
    QAbstractItemView* view = combo.view();
    QWidget* popup = view->window();
    if (!popup->isVisible() || popup == root_.window()) {
      report(QStringLiteral("cannot measure the open list of %1: it did not open").arg(name), &combo);
      scrollBack();
      return;
    }
    auto* list = qobject_cast<QListView*>(view);
    QImage shown = pictureOf(*view->viewport());
    const QFontMetrics metrics(view->font());
    const int firstScroll = view->verticalScrollBar()->value();
    for (int row = 0; row < combo.count(); ++row) {
      if (list != nullptr && list->isRowHidden(row)) continue;
      const QModelIndex index = combo.model()->index(row, combo.modelColumn(), combo.rootModelIndex());
      if (!view->viewport()->rect().contains(view->visualRect(index))) {
        // Scrolled out of the list, wholly or in part: a wheel away, and measured there.
        view->scrollTo(index, QAbstractItemView::PositionAtCenter);
        settleLists();
        shown = pictureOf(*view->viewport());
      }
      const QRect rect = view->visualRect(index).intersected(view->viewport()->rect());
      if (rect.isEmpty()) {
        report(QStringLiteral("cannot measure choice %1 of the open list of %2: the list never shows it").arg(quotedText(combo.itemText(row)), name),
               &combo);
        continue;
      }
      // What the row draws against what its whole text needs: an elided choice draws less.
      const QImage picture = shown.copy(rect);
      // Each line against its own shade: a selected row may be shaded from top to bottom.
      const QList<std::pair<int, int>> runs = inkRuns(inkColumnsOnOwnLines(picture), 1);
      if (runs.isEmpty()) {
        report(QStringLiteral("cannot measure choice %1 of the open list of %2: it draws nothing").arg(quotedText(combo.itemText(row)), name),
               &combo);
        continue;
      }
      const int drawn = runs.last().second - runs.first().first + 1;
      // A text's ink falls short of its advance by its side bearings, a pixel in one script and five
      // in another (Khmer, Korean), and may fall short of its glyphs' bounds too (an Arabic font's
      // reach past its ink): what it needs is the smaller of the two.
      const QString text = combo.itemText(row);
      int need = std::min(metrics.horizontalAdvance(text), metrics.tightBoundingRect(text).width());
      if (!combo.itemIcon(row).isNull()) need += combo.iconSize().width() + 4;
      if (drawn + kFaintEdges >= need) continue;
      // A file dialog's folder list shows whole paths, as long as the folder is deep, and elides
      // them by design.
      if (isFolderList(combo)) continue;
      report(QStringLiteral("open list of %1 elides %2: %3 of %4 px drawn").arg(name, quotedText(combo.itemText(row))).arg(drawn).arg(need),
             &combo);
    }
    if (view->verticalScrollBar()->value() != firstScroll) {
      view->verticalScrollBar()->setValue(firstScroll);
      settleLists();
    }
    if (dark_) {
      const QString open = colourProblem(*popup, QStringLiteral("open list of ") + name);
      if (!open.isEmpty()) report(open, &combo);
    }
    checkThemeSurface(*popup, QStringLiteral("open list of ") + name, &combo);
    if (whileOpen_) whileOpen_(combo);
    combo.hidePopup();
    scrollBack();
    settleLists();
  }

  void checkMenu(QAbstractButton& button, QMenu& menu) {
    menu.popup(button.mapToGlobal(QPoint(0, button.height())));
    settleLists();
    if (!menu.isVisible()) {
      report(QStringLiteral("cannot measure the menu of %1: it did not open").arg(quotedText(button.text())), &button);
      return;
    }
    const QString problem = colourProblem(menu, QStringLiteral("menu of button ") + quotedText(button.text()));
    if (!problem.isEmpty()) report(problem, &button);
    menu.hide();
    settleLists();
  }

  // Whether the surface the widget is mostly drawn on is one of the theme's colours.
  void checkThemeSurface(QWidget& widget, const QString& what, const QWidget* at) {
    if (theme_.colours.isEmpty()) return;
    const QColor colour = dominantColour(pictureOf(widget), true);
    if (!colour.isValid()) {
      // The dark theme's colour check has told it already.
      if (!dark_) report(QStringLiteral("cannot measure the colour of %1: it paints no grey surface").arg(what), at);
      return;
    }
    const bool themed = std::any_of(theme_.colours.begin(), theme_.colours.end(), [&colour](const QColor& own) {
      return std::abs(own.red() - colour.red()) <= kColourSlack && std::abs(own.green() - colour.green()) <= kColourSlack &&
             std::abs(own.blue() - colour.blue()) <= kColourSlack;
    });
    if (!themed) report(QStringLiteral("%1 drawn in %2, none of the theme's colours").arg(what, colour.name()), at);
  }

  QWidget& root_;
  const ThemeSurfaces& theme_;
  bool dark_;
  const std::function<void(QComboBox&)>& whileOpen_;
  QStringList problems_;
};

}  // namespace

QStringList openListProblems(QWidget& root, const ThemeSurfaces& theme, const std::function<void(QComboBox&)>& whileOpen) {
  return ListChecker(root, theme, whileOpen).run();
}

QString lightInDark(QWidget& window, const QList<const QWidget*>& meantLight) {
  QImage picture = pictureOf(window).convertToFormat(QImage::Format_ARGB32);
  if (!meantLight.isEmpty()) {
    // Scaled as the picture is (a grab at a device ratio above 1 holds more pixels than the window).
    const qreal ratio = window.width() > 0 ? qreal(picture.width()) / window.width() : 1.0;
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    for (const QWidget* light : meantLight) {
      if (light == nullptr || !light->isVisible()) continue;
      const QRect area(light->mapTo(&window, QPoint(0, 0)), light->size());
      painter.fillRect(QRectF(area.topLeft() * ratio, area.size() * ratio), Qt::transparent);
    }
  }
  const QColor colour = dominantColour(picture, true);
  if (!colour.isValid()) return QStringLiteral("cannot measure the colour of window: it paints no grey surface");
  if (colour.lightness() <= kLightSurface) return QString();
  return QStringLiteral("window drawn light (%1) in the dark theme").arg(colour.name());
}

QString popupPlacementProblem(const QWidget& popup, const QWidget* button, const QWidget& window, const QString& what) {
  // A popup's shadow or rounded frame may reach a few pixels past where it is meant to be.
  constexpr int kSlack = 8;
  const QRect shown = popup.frameGeometry();
  const QRect main = window.frameGeometry();
  const auto text = [](const QRect& r) {
    return QStringLiteral("%1..%2 x %3..%4").arg(r.left()).arg(r.right()).arg(r.top()).arg(r.bottom());
  };
  QScreen* screen = window.screen();
  if (screen == nullptr) return QStringLiteral("cannot measure where %1 opens: the main window has no screen").arg(what);
  if (!screen->geometry().contains(shown))
    return QStringLiteral("%1 opens outside the main window's screen: at %2, the screen %3").arg(what, text(shown), text(screen->geometry()));
  if (shown.width() <= main.width() && (shown.left() < main.left() - kSlack || shown.right() > main.right() + kSlack))
    return QStringLiteral("%1 opens past the main window's edge: at %2, the window %3").arg(what, text(shown), text(main));
  if (button == nullptr) return QString();
  const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
  const bool rightToLeft = button->layoutDirection() == Qt::RightToLeft;
  const int shift = shown.center().x() - anchor.center().x();
  // Towards the reading direction, unless that side has no room within the window.
  if (rightToLeft && shift > kSlack && anchor.right() + 1 - shown.width() >= main.left())
    return QStringLiteral("%1 opens to the right of its button in a right-to-left page: at %2, the button %3").arg(what, text(shown), text(anchor));
  if (!rightToLeft && shift < -kSlack && anchor.left() + shown.width() <= main.right() + 1)
    return QStringLiteral("%1 opens to the left of its button in a left-to-right page: at %2, the button %3").arg(what, text(shown), text(anchor));
  return QString();
}

}  // namespace pellumo::desktop::test
