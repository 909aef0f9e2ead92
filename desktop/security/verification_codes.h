// What every request for a verification code shares.
#pragma once

#include <QByteArray>

namespace pellumo::desktop {

// The seconds before another code may be requested, from a send-code reply's data: its integer
// "resend_after_s"; 60 when it is missing, not a whole number or negative; 0 stays 0.
[[nodiscard]] int parseResendAfter(const QByteArray& data);

}  // namespace pellumo::desktop
