/*
 * Builds the default media objects for one-to-one and group calls and connects the shared camera
 * choice to the camera list of the call windows.
 */
#include "desktop/app/controller/call_media_defaults.h"

#include "desktop/calls/call_cameras.h"
#include "desktop/calls/media/camera_choice.h"
#include "desktop/calls/media/rtc/call_media_rtc.h"
#include "desktop/calls/media/rtc/livekit_media.h"

namespace pellumo::desktop {

// Both use the system's microphone, speaker and camera.
CallMediaFactory defaultCallMediaFactory() {
  return [](QObject* parent) -> CallMedia* { return new CallMediaRtc(parent); };
}

GroupCallMediaFactory defaultGroupCallMediaFactory() {
  return [](QObject* parent) -> GroupCallMedia* { return new LiveKitMedia(parent); };
}

void installDefaultCallCameras() {
  CameraChoice* cameras = CameraChoice::instance();
  CallCameras::instance().setSource([cameras] { return cameras->cameraCount(); },
                                    [cameras] { cameras->switchToNext(); });
  // Sign-in can happen again in the same process while both ends stay the same objects; the unique
  // connection keeps one device change from being announced twice.
  QObject::connect(cameras, &CameraChoice::devicesChanged, &CallCameras::instance(),
                   &CallCameras::notifyDevicesChanged, Qt::UniqueConnection);
}

}  // namespace pellumo::desktop
