// The gate in front of every call that sends the user's voice, and the one notice that says which
// access is missing. The notice serves screen capture too.
#pragma once

#include <functional>

#include "desktop/calls/media/media_permissions.h"

class QMessageBox;
class QWidget;

namespace pellumo::desktop {

class I18n;

// Asks for the microphone (and then the camera for video) and runs `then` once the microphone is
// available; a refused camera still runs it. A refused microphone shows the notice instead. Nothing
// runs for a null parent or once the parent is gone.
void ensureCallPermissions(QWidget* parent, const I18n& i18n, bool video, std::function<void()> then);

// Opens the notice for a refused kind, window-modal to `parent` (may be null), closing the one
// shown before. The box deletes itself when closed.
QMessageBox* showPermissionNotice(QWidget* parent, const I18n& i18n, PermissionKind kind);

}  // namespace pellumo::desktop
