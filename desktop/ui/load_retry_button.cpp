/*
 * Builds a flat button whose label is the failure message itself, so the text the user reads is
 * also what they click to try again.
 */
#include "desktop/ui/load_retry_button.h"

#include "desktop/ui/i18n.h"
#include "desktop/ui/status_tone.h"
#include "desktop/ui/wrapping_button.h"

namespace pellumo::desktop {

QPushButton* makeLoadRetryButton(const I18n& i18n, QWidget* parent) {
  auto* button = new WrappingButton(i18n.tr(QStringLiteral("chatinfo.load_failed")), parent);
  button->setObjectName(QStringLiteral("groupInfoStatus"));
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  setErrorTone(button, true);
  return button;
}

}  // namespace pellumo::desktop
