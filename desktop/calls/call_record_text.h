// The words of a call record in the chat history and the clock text of a call's duration.
#pragma once

#include <QString>
#include <QtGlobal>

namespace pellumo::desktop {

// The i18n key of how a call ended, as the signed-in user sees it (mine: the user placed it). A call
// that failed without a length never connected: it has no duration to show. A length beyond
// kLongestCallS is no length: the call shows as ended, without it.
[[nodiscard]] QString callRecordKey(const QString& endReason, bool missed, bool mine, qint64 durationS);

// A call I missed: missed and not placed by me.
[[nodiscard]] bool callMissedByMe(bool missed, bool mine);

// "mm:ss" below one hour, else "h:mm:ss"; negative counts as 0.
[[nodiscard]] QString formatCallDuration(qint64 seconds);

}  // namespace pellumo::desktop
