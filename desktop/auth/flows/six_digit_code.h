// The check of every six-digit code typed into the login and registration forms.
#pragma once

#include <QString>

namespace pellumo::desktop {

// Six decimal digits of any script, after trimming, as ASCII digits; empty when the text is not
// exactly that.
[[nodiscard]] QString normalizeSixDigitCode(const QString& text);

}  // namespace pellumo::desktop
