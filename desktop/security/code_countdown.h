// The send-code buttons' countdown: "resend after N s" while a cooldown runs.
#pragma once

class QPushButton;
class QTimer;

namespace pellumo::desktop {

class I18n;

// While seconds remain, shows them on the button, disables it and keeps the timer ticking; returns
// false (timer stopped) once the cooldown is over, when the caller restores its own text and state.
[[nodiscard]] bool showCodeCountdown(QPushButton& button, QTimer& timer, const I18n& i18n, int remainingSeconds);

}  // namespace pellumo::desktop
