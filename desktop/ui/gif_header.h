// The header walk of a GIF: its screen size and its frames, counted from the file's blocks.
#pragma once

#include "desktop/ui/picture_header_bytes.h"
#include "desktop/ui/picture_reader.h"

namespace pellumo::desktop::picture_header {

// Walks every block, and the codes of every frame's data: TooLarge when a frame's codes stand for
// far more pixels than its screen holds.
[[nodiscard]] PictureInfo probeGif(PictureHeaderBytes& bytes);

}  // namespace pellumo::desktop::picture_header
