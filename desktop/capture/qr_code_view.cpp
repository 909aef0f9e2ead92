/*
 * Shows a text as a black and white QR symbol inside a widget. setText encodes the text and keeps
 * its own copy of the modules, which isDark and paintEvent read by the index x + y * size_. A
 * size_ of 0 stands for no symbol, and modules_ must be replaced together with it.
 */
#include "desktop/capture/qr_code_view.h"

#include <QPainter>

#include "desktop/capture/qr_matrix.h"

namespace pellumo::desktop {

namespace {

constexpr int kQuietModules = 4;

}  // namespace

QrCodeView::QrCodeView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("qrCodeView"));
  setMinimumSize(200, 200);
}

QSize QrCodeView::sizeHint() const { return {200, 200}; }

bool QrCodeView::setText(const QString& text) {
  // Reset before encoding, so both early returns leave an empty symbol rather than the previous
  // one.
  size_ = 0;
  modules_.clear();
  if (text.isEmpty()) {
    update();
    return true;
  }
  const QrMatrix matrix = qrMatrix(text, QrLevel::Medium);
  if (matrix.size == 0) {
    // Too long for the largest symbol.
    update();
    return false;
  }
  size_ = matrix.size;
  modules_ = matrix.modules;
  update();
  return true;
}

void QrCodeView::setPlaceholder(const QString& text) {
  placeholder_ = text;
  update();
}

bool QrCodeView::isDark(int x, int y) const {
  if (x < 0 || y < 0 || x >= size_ || y >= size_) return false;
  return modules_.at(x + y * size_) != 0;
}

void QrCodeView::paintEvent(QPaintEvent*) {
  const int n = size_;
  // Rounded down to whole pixels: 25 modules in 200 pixels give 200 / 33 = 6, a side of 198 and a
  // left edge of 1. With n = 0 the white square is still drawn, 8 units of 25. The floor of 1 lets
  // the square outgrow a tiny widget.
  const int s = std::max(1, std::min(width(), height()) / (n + 2 * kQuietModules));
  const int side = (n + 2 * kQuietModules) * s;
  const int left = (width() - side) / 2;
  const int top = (height() - side) / 2;
  const QRect square(left, top, side, side);

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(square, Qt::white);
  const int origin = kQuietModules * s;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if (modules_.at(x + y * n) != 0) {
        painter.fillRect(left + origin + x * s, top + origin + y * s, s, s, Qt::black);
      }
    }
  }
  if (placeholder_.isEmpty()) return;
  // The veil is about 86% opaque, so the code stays faintly visible behind the text.
  painter.fillRect(square, QColor(255, 255, 255, 220));
  painter.setPen(Qt::black);
  painter.drawText(square, Qt::AlignCenter | Qt::TextWordWrap, placeholder_);
}

}  // namespace pellumo::desktop
