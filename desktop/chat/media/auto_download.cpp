/*
 * Compares a byte size with the shared limit; the two tests differ only at 0.
 */
#include "desktop/chat/media/auto_download.h"

namespace pellumo::desktop {

bool shouldAutoDownload(qint64 size) { return size >= 1 && size <= kAutoDownloadLimit; }

bool shouldAutoDownloadPicture(qint64 size) { return size >= 0 && size <= kAutoDownloadLimit; }

}  // namespace pellumo::desktop
