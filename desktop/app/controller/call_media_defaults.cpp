#include "desktop/app/controller/call_media_defaults.h"

namespace pellumo::desktop {

// Without a WebRTC layer no media is made: a one-to-one call then ends when connecting times out,
// and a group call ends as failed once the server let the user in.
CallMediaFactory defaultCallMediaFactory() {
  return [](QObject*) -> CallMedia* { return nullptr; };
}

GroupCallMediaFactory defaultGroupCallMediaFactory() {
  return [](QObject*) -> GroupCallMedia* { return nullptr; };
}

// Without a camera layer the windows offer no camera switch.
void installDefaultCallCameras() {}

}  // namespace pellumo::desktop
