/*
 * Draws the style's row background for item views and tells dark rows from light ones, falling
 * back to the application or the option when no widget is set.
 */
#include "desktop/ui/item_row_painting.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QWidget>

namespace pellumo::desktop {

void paintItemBackground(QPainter* painter, const QStyleOptionViewItem& option) {
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  // A copy, so the caller's option keeps its focus state.
  QStyleOptionViewItem background(option);
  background.state &= ~QStyle::State_HasFocus;
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
}

bool isDarkItem(const QStyleOptionViewItem& option) {
  const QWidget* window = option.widget != nullptr ? option.widget->window() : nullptr;
  const QPalette& palette = window != nullptr ? window->palette() : option.palette;
  // Lightness runs from 0 to 255; 128 splits it in half.
  return palette.color(QPalette::Window).lightness() < 128;
}

}  // namespace pellumo::desktop
