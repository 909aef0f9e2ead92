// Texts of call-record rows: the translation key for how a call ended and its duration.
#pragma once

#include <QString>
#include <QtGlobal>

namespace pellumo::desktop {

// The key of a call record seen by the caller (mine) or by the callee.
[[nodiscard]] QString callRecordKey(const QString& endReason, bool missed, bool mine);

// A call I missed: missed and not placed by me.
[[nodiscard]] bool callMissedByMe(bool missed, bool mine);

// "mm:ss" below one hour, else "h:mm:ss".
[[nodiscard]] QString formatCallDuration(quint32 seconds);

}  // namespace pellumo::desktop
