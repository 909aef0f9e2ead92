// The header walk of a WebP: its size, and the frames of an animation counted from its chunks.
#pragma once

#include "desktop/ui/picture_header_bytes.h"
#include "desktop/ui/picture_reader.h"

namespace pellumo::desktop::picture_header {

[[nodiscard]] PictureInfo probeWebp(PictureHeaderBytes& bytes);

}  // namespace pellumo::desktop::picture_header
