#include "desktop/viewers/viewer_start.h"

#include <QImageReader>

#include "desktop/viewers/edited_pictures.h"

namespace pellumo::desktop {

void prepareViewers() {
  if (QImageReader::allocationLimit() < kImageAllocationLimitMb) QImageReader::setAllocationLimit(kImageAllocationLimitMb);
  removeOldEditedPictures();
}

}  // namespace pellumo::desktop
