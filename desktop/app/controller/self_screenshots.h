// The self-screenshot mode: the running program photographs its own windows into PNG files, so a
// build can be looked at without a person at the keyboard.
#pragma once

#include <QString>

class QWidget;

namespace pellumo::desktop {

class AppController;

// Arms the mode before the controller starts: the login series 4 s after start (and, when
// PELLUMO_SELF_SHOT_QUIT is 1, every login state followed by quitting), the main window 4 s after
// each entry into it. Nothing happens for an empty folder.
void armSelfScreenshots(AppController& controller, const QString& folder);

// The login page now, and with `allStates` every further login state; each shot replaces a file of
// the same name. Returns how many pictures were written.
int takeLoginScreenshots(AppController& controller, const QString& folder, bool allStates);
int takeMainWindowScreenshots(AppController& controller, const QString& folder);

// Writes the whole widget as "<folder><name>"; false when it could not be written.
bool saveWidgetPicture(QWidget& widget, const QString& folder, const QString& name);

}  // namespace pellumo::desktop
