// The media the program's calls use and the cameras the call windows offer, in one place.
#pragma once

#include "desktop/calls/media/call_media.h"
#include "desktop/calls/media/group_call_media.h"

namespace pellumo::desktop {

[[nodiscard]] CallMediaFactory defaultCallMediaFactory();
[[nodiscard]] GroupCallMediaFactory defaultGroupCallMediaFactory();
// Gives the call windows the camera list (CallCameras); called once per sign-in.
void installDefaultCallCameras();

}  // namespace pellumo::desktop
