// Which media download by themselves when a row shows them, and which wait for a click.
#pragma once

#include <QtGlobal>

namespace pellumo::desktop {

// 20 MiB: larger files, pictures and link thumbnails are fetched only when the user asks.
inline constexpr qint64 kAutoDownloadLimit = 20971520;

// Files and videos: a known size from 1 byte up to the limit.
[[nodiscard]] bool shouldAutoDownload(qint64 size);

// Pictures and link thumbnails: anything up to the limit; 0 means the size is not known yet.
[[nodiscard]] bool shouldAutoDownloadPicture(qint64 size);

}  // namespace pellumo::desktop
