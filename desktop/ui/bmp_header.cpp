/*
 * Takes a BMP's dimensions from its first 26 bytes without decoding pixels, and refuses a shorter
 * file or an unknown header size as Broken.
 */
#include "desktop/ui/bmp_header.h"

#include <cstdlib>

#include "desktop/ui/picture_header_fields.h"

namespace pellumo::desktop::picture_header {

PictureInfo probeBmp(PictureHeaderBytes& bytes) {
  const QByteArray head = bytes.at(0, 26);
  if (head.size() < 26) return refused(PictureResult::Broken);
  const quint32 headerSize = le32(head, 14);
  PictureInfo info;
  if (headerSize == 12) {
    info = sized("bmp", le16(head, 18), le16(head, 20));
  } else if (headerSize >= 40) {
    const qint32 width = qint32(le32(head, 18));
    const qint32 height = qint32(le32(head, 22));
    // A negative height marks rows stored top down, so the sign is dropped; widening first keeps
    // std::abs defined for -2147483648.
    info = sized("bmp", std::abs(qint64(width)), std::abs(qint64(height)));
  } else {
    return refused(PictureResult::Broken);
  }
  if (!info.ok()) return info;
  info.fullDecodeBytes = pixelsOf(info.stored) * 4;
  return info;
}

}  // namespace pellumo::desktop::picture_header
