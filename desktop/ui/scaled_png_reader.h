// Decodes a PNG straight into a smaller picture one row at a time, for the pictures the general
// decoder would also scale while reading (8-bit RGB or RGBA, not interlaced). It inflates no more
// than the picture's rows, without the stream's Adler-32 (each chunk's CRC is still checked), and
// shrinks the rows as they come, without converting them first.
#pragma once

#include <QImage>
#include <QSize>

class QIODevice;

namespace pellumo::desktop {

class ScaledPngReader {
 public:
  enum class Outcome : int {
    Decoded = 0,  // the picture, at the size asked
    Other = 1,    // left to the general decoder (another kind of PNG, or a size that does not
                  // shrink it); the device is where it stood
    Broken = 2,   // the file is not a valid PNG of the kind it reads
  };
  struct Result {
    Outcome outcome = Outcome::Other;
    QImage image;
  };

  // Reads the PNG at the device's position into `size` (no larger than the picture): RGB32, or
  // ARGB32 (not premultiplied) for a picture with transparency.
  [[nodiscard]] static Result read(QIODevice* device, QSize size);
};

}  // namespace pellumo::desktop
