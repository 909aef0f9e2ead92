// Asking for the microphone before recording. Desktop Linux grants the microphone per user and Qt 6.4
// has no permission API, so the default answer is "granted", delivered on a later turn of the event
// loop; a platform with a real prompt replaces the requester.
#pragma once

#include <functional>

class QObject;

namespace pellumo::desktop {

// Calls `answer` once with whether the microphone may be used; dropped when `context` is gone.
using MicrophonePermissionRequester = std::function<void(QObject* context, std::function<void(bool granted)> answer)>;

[[nodiscard]] MicrophonePermissionRequester defaultMicrophonePermission();

}  // namespace pellumo::desktop
