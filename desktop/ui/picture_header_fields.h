// What every header walk of an outside picture reads its fields and sizes with.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QtGlobal>

#include "desktop/ui/picture_reader.h"

namespace pellumo::desktop::picture_header {

// Blocks or segments a header walk reads before it gives up on the file.
inline constexpr int kMaxHeaderSteps = 1 << 20;

[[nodiscard]] inline quint32 be16(const QByteArray& b, int i) {
  return (quint32(uchar(b[i])) << 8) | uchar(b[i + 1]);
}
[[nodiscard]] inline quint32 be32(const QByteArray& b, int i) { return (be16(b, i) << 16) | be16(b, i + 2); }
[[nodiscard]] inline quint32 le16(const QByteArray& b, int i) {
  return quint32(uchar(b[i])) | (quint32(uchar(b[i + 1])) << 8);
}
[[nodiscard]] inline quint32 le24(const QByteArray& b, int i) { return le16(b, i) | (quint32(uchar(b[i + 2])) << 16); }
[[nodiscard]] inline quint32 le32(const QByteArray& b, int i) { return le16(b, i) | (le16(b, i + 2) << 16); }

[[nodiscard]] inline qint64 pixelsOf(QSize size) { return qint64(size.width()) * size.height(); }

[[nodiscard]] inline PictureInfo refused(PictureResult result) {
  PictureInfo info;
  info.result = result;
  return info;
}

// A size the header declared, refused when a side is not positive or beyond what any decoder takes.
[[nodiscard]] inline bool plausible(qint64 width, qint64 height) {
  return width > 0 && height > 0 && width <= 65535 && height <= 65535;
}

[[nodiscard]] inline PictureInfo sized(const char* format, qint64 width, qint64 height) {
  if (!plausible(width, height)) return refused(PictureResult::Broken);
  PictureInfo info;
  info.result = PictureResult::Ok;
  info.format = format;
  info.stored = QSize(int(width), int(height));
  info.size = info.stored;
  return info;
}

}  // namespace pellumo::desktop::picture_header
