// The account's data is for its owner alone: folders 0700, files 0600. Under Windows the user's
// profile folder gives this by itself; here new files are made so and older ones are tightened.
#pragma once

#include <QString>

namespace pellumo::desktop {

// Files and folders this process makes from now on are the owner's alone.
void makeNewFilesOwnerOnly();

// Tightens `folder` and everything below it: folders 0700, files 0600. Links are left as they are
// and not followed. A missing folder is fine; false when a mode could not be changed.
bool tightenToOwner(const QString& folder);

}  // namespace pellumo::desktop
