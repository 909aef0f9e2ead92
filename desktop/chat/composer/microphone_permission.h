// Asking for the microphone before recording. The default goes through the application's media
// permissions and delivers the answer on a later turn of the event loop; a test replaces it.
#pragma once

#include <functional>

class QObject;

namespace pellumo::desktop {

// Calls `answer` once with whether the microphone may be used; dropped when `context` is gone.
using MicrophonePermissionRequester = std::function<void(QObject* context, std::function<void(bool granted)> answer)>;

[[nodiscard]] MicrophonePermissionRequester defaultMicrophonePermission();

}  // namespace pellumo::desktop
