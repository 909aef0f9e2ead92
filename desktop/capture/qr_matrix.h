// The module matrix of a QR symbol, shared by the plain QR view and the styled card.
#pragma once

#include <QByteArray>
#include <QString>

namespace pellumo::desktop {

enum class QrLevel : int { Medium = 0, High = 1 };

struct QrMatrix {
  int size = 0;  // modules per side; 0 for none
  QByteArray modules;  // size * size bytes, row by row; 1 for a dark module

  [[nodiscard]] bool isDark(int x, int y) const {
    return x >= 0 && y >= 0 && x < size && y < size && modules.at(x + y * size) != 0;
  }
};

// The text's UTF-8 bytes as one byte segment (so U+0000 survives); size 0 for an empty text or one
// too long for the largest symbol at that level.
[[nodiscard]] QrMatrix qrMatrix(const QString& text, QrLevel level);

}  // namespace pellumo::desktop
