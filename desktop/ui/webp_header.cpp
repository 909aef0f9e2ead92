/*
 * Reads a WebP's size from its first 30 bytes, laid out differently for each of three kinds of
 * first chunk, and walks the later chunks only when the animation flag is set. An unknown layout
 * is refused as Broken, and a size that sized() refuses is returned as it stands.
 */
#include "desktop/ui/webp_header.h"

#include <algorithm>

#include "desktop/ui/picture_header_fields.h"

namespace pellumo::desktop::picture_header {

PictureInfo probeWebp(PictureHeaderBytes& bytes) {
  const QByteArray head = bytes.at(0, 30);
  // The furthest field read below ends at byte 29.
  if (head.size() < 30) return refused(PictureResult::Broken);
  const QByteArray chunk = head.mid(12, 4);
  PictureInfo info;
  if (chunk == "VP8 ") {
    if (uchar(head[23]) != 0x9D || uchar(head[24]) != 0x01 || uchar(head[25]) != 0x2A)
      return refused(PictureResult::Broken);
    // The low 14 bits are the size; the top two hold a scaling hint.
    info = sized("webp", le16(head, 26) & 0x3FFF, le16(head, 28) & 0x3FFF);
  } else if (chunk == "VP8L") {
    if (uchar(head[20]) != 0x2F) return refused(PictureResult::Broken);
    const quint32 bits = le32(head, 21);
    // Both sides are stored less one, so zero bits mean 1 x 1.
    info = sized("webp", (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  } else if (chunk == "VP8X") {
    info = sized("webp", qint64(le24(head, 24)) + 1, qint64(le24(head, 27)) + 1);
    if (info.ok() && (uchar(head[20]) & 0x02)) {
      // Count the animation's frames from the chunks.
      int frames = 0;
      qint64 at = 12;
      for (int step = 0;; ++step) {
        // Frames past the last chunk walked would be played uncounted.
        if (step == kMaxHeaderSteps) return refused(PictureResult::TooLarge);
        const QByteArray header = bytes.at(at, 8);
        if (header.size() < 8) break;
        if (header.left(4) == "ANMF") ++frames;
        // Chunks are padded to even length: a payload of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + qint64(le32(header, 4)) + (le32(header, 4) & 1);
      }
      info.frames = std::max(1, frames);
      info.animated = frames > 1;
    }
  } else {
    return refused(PictureResult::Broken);
  }
  if (!info.ok()) return info;
  // The decoder works on a whole picture and its own buffers.
  info.fullDecodeBytes = pixelsOf(info.stored) * 8;
  return info;
}

}  // namespace pellumo::desktop::picture_header
