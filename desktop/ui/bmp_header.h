// The header walk of a BMP: its size.
#pragma once

#include "desktop/ui/picture_header_bytes.h"
#include "desktop/ui/picture_reader.h"

namespace pellumo::desktop::picture_header {

[[nodiscard]] PictureInfo probeBmp(PictureHeaderBytes& bytes);

}  // namespace pellumo::desktop::picture_header
