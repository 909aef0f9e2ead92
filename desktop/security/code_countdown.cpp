/*
 * Puts the seconds left of a cooldown on a send button and drives the timer whose ticks bring the
 * caller back here.
 */
#include "desktop/security/code_countdown.h"

#include <QPushButton>
#include <QTimer>

#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

bool showCodeCountdown(QPushButton& button, QTimer& timer, const I18n& i18n, int remainingSeconds) {
  if (remainingSeconds <= 0) {
    timer.stop();
    return false;
  }
  button.setText(i18n.trCount(QStringLiteral("login.resend_after"), remainingSeconds,
                              {{QStringLiteral("seconds"), QString::number(remainingSeconds)}}));
  button.setEnabled(false);
  // Starting an active QTimer begins its interval anew, so a running one is left alone.
  if (!timer.isActive()) timer.start();
  return true;
}

}  // namespace pellumo::desktop
