/*
 * Holds one process-wide set of hooks in a function-local static; setting replaces the whole set,
 * and readers get a reference to it.
 */
#include "desktop/capture/capture_permission.h"

namespace pellumo::desktop {

namespace {

CapturePermissionHooks& installedHooks() {
  static CapturePermissionHooks hooks;
  return hooks;
}

}  // namespace

void setCapturePermissionHooks(CapturePermissionHooks hooks) { installedHooks() = std::move(hooks); }

const CapturePermissionHooks& capturePermissionHooks() { return installedHooks(); }

}  // namespace pellumo::desktop
