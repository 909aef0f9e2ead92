// The header walk of a PNG: its size and decode costs, and what its compressed chunks inflate to.
#pragma once

#include "desktop/ui/picture_header_bytes.h"
#include "desktop/ui/picture_reader.h"

namespace pellumo::desktop::picture_header {

[[nodiscard]] PictureInfo probePng(PictureHeaderBytes& bytes);
// Inflates a PNG's compressed chunks as the decoder will, keeping nothing: false when they stand
// for more than its rows and a little more, or when a chunk runs past the end. The image data is
// inflated only when `imageData` (for a picture decoded at once): inflating it costs as much as the
// decoder's own pass, and a worker decoding a larger file spends no more than a second for each
// megabyte of it.
[[nodiscard]] bool pngDataWithinBounds(PictureHeaderBytes& bytes, bool imageData);

}  // namespace pellumo::desktop::picture_header
