#include "desktop/capture/qr_code_view.h"

#include <QPainter>

#include <qrcodegen.hpp>

#include <exception>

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
  size_ = 0;
  modules_.clear();
  if (text.isEmpty()) {
    update();
    return true;
  }
  const QByteArray utf8 = text.toUtf8();
  try {
    const qrcodegen::QrCode code =
        qrcodegen::QrCode::encodeText(utf8.constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    const int n = code.getSize();
    QByteArray modules(n * n, '\0');
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) modules[x + y * n] = code.getModule(x, y) ? 1 : 0;
    }
    size_ = n;
    modules_ = modules;
  } catch (const std::exception&) {
    // Too long for the largest symbol (or a text with an embedded NUL the encoder cannot take).
    update();
    return false;
  }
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
  painter.fillRect(square, QColor(255, 255, 255, 220));
  painter.setPen(Qt::black);
  painter.drawText(square, Qt::AlignCenter | Qt::TextWordWrap, placeholder_);
}

}  // namespace pellumo::desktop
