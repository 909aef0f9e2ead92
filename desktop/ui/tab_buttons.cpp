/*
 * Fixes a button's minimum width from its DemiBold text, using the text and font at the time of
 * the call.
 */
#include "desktop/ui/tab_buttons.h"

#include <QFontMetrics>
#include <QPushButton>

#include <algorithm>

namespace pellumo::desktop {

void reserveBoldWidth(QPushButton* button) {
  button->ensurePolished();
  QFont bold = button->font();
  bold.setWeight(QFont::DemiBold);
  // An escaped "&&" is drawn as one "&", so it is measured as one.
  const QString text = button->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
  const int extra = QFontMetrics(bold).horizontalAdvance(text) - button->fontMetrics().horizontalAdvance(text);
  button->setMinimumWidth(button->sizeHint().width() + std::max(0, extra) + 2);
}

}  // namespace pellumo::desktop
