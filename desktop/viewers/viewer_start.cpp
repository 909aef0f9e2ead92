/*
 * Hooks the viewers' start-up step to the edited-pictures cleanup.
 */
#include "desktop/viewers/viewer_start.h"

#include "desktop/viewers/edited_pictures.h"

namespace pellumo::desktop {

void prepareViewers() { removeOldEditedPictures(); }

}  // namespace pellumo::desktop
