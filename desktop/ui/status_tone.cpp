/*
 * Switches a widget's "error" property and repolishes it only when the value really changes.
 */
#include "desktop/ui/status_tone.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace pellumo::desktop {

void setErrorTone(QWidget* widget, bool error) {
  if (widget == nullptr) return;
  const QVariant shown = widget->property("error");
  // An unset property also reads as false, so validity is checked to store the first value.
  if (shown.isValid() && shown.toBool() == error) return;
  widget->setProperty("error", error);
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

bool hasErrorTone(const QWidget* widget) { return widget != nullptr && widget->property("error").toBool(); }

}  // namespace pellumo::desktop
