// The header walk of a JPEG: its size and decode costs, and the segments and scans of all its data.
#pragma once

#include "desktop/ui/picture_header_bytes.h"
#include "desktop/ui/picture_reader.h"

namespace pellumo::desktop::picture_header {

// The header up to the first scan; the data after it is walked by jpegDataWithinBounds.
[[nodiscard]] PictureInfo probeJpeg(PictureHeaderBytes& bytes);
// Walks the whole JPEG as the decoder will, segments between the scans and after the last one
// included: false when it holds more segments or scans than a decode may take.
[[nodiscard]] bool jpegDataWithinBounds(PictureHeaderBytes& bytes);

}  // namespace pellumo::desktop::picture_header
