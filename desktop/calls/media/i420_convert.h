// RGB images to I420 planes and back, in integer BT.601 studio-range arithmetic.
#pragma once

#include <QImage>

#include <cstdint>

namespace pellumo::desktop {

// Writes the top-left width x height part of the image (at least that large) into the planes.
// An odd last row or column contributes to luma only.
void imageToI420(const QImage& image, int width, int height, uint8_t* y, int yStride, uint8_t* u, int uStride,
                 uint8_t* v, int vStride);

// A Format_RGB32 image of width x height; null for an empty size.
[[nodiscard]] QImage i420ToImage(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v,
                                 int vStride, int width, int height);

}  // namespace pellumo::desktop
