/*
 * Encodes a text with qrcodegen and copies the symbol into a plain byte matrix, so its users need
 * no qrcodegen types.
 */
#include "desktop/capture/qr_matrix.h"

#include <qrcodegen.hpp>

#include <exception>
#include <vector>

namespace pellumo::desktop {

QrMatrix qrMatrix(const QString& text, QrLevel level) {
  if (text.isEmpty()) return {};
  const QByteArray utf8 = text.toUtf8();
  const std::vector<std::uint8_t> bytes(utf8.cbegin(), utf8.cend());
  const auto ecc = level == QrLevel::High ? qrcodegen::QrCode::Ecc::HIGH : qrcodegen::QrCode::Ecc::MEDIUM;
  // encodeSegments throws when the bytes don't fit the largest symbol. That becomes the empty
  // matrix here, so callers check size instead of catching.
  try {
    const qrcodegen::QrCode code =
        qrcodegen::QrCode::encodeSegments({qrcodegen::QrSegment::makeBytes(bytes)}, ecc);
    QrMatrix matrix;
    matrix.size = code.getSize();
    matrix.modules = QByteArray(matrix.size * matrix.size, '\0');
    for (int y = 0; y < matrix.size; ++y) {
      // Row by row, the order in which QrMatrix::isDark reads it back.
      for (int x = 0; x < matrix.size; ++x) matrix.modules[x + y * matrix.size] = code.getModule(x, y) ? 1 : 0;
    }
    return matrix;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace pellumo::desktop
