// The QR card's colour styles and its pictures: the styled code with rounded finders and an avatar in
// the middle, the letter avatar, and the 1080 x 1440 picture that "Save image" writes.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

#include "desktop/capture/qr_matrix.h"

namespace pellumo::desktop {

struct QrCardStyle {
  QString key;
  QString nameKey;
  QColor from;
  QColor to;
};

struct QrCardContent {
  QString name;
  QString region;
  QString hint;
  QString brand;
  QImage avatar;
  QrMatrix matrix;
  QrCardStyle style;
  bool rtl = false;
};

[[nodiscard]] const QList<QrCardStyle>& qrCardStyles();
// The style of that key (case-sensitive); the first style for any other key.
[[nodiscard]] QrCardStyle qrCardStyle(const QString& key);
[[nodiscard]] QrMatrix cardQrMatrix(const QString& text);
// The side of the free square in the middle of an n-module code (odd).
[[nodiscard]] int qrLogoModules(int n);
[[nodiscard]] QImage renderStyledQr(const QrMatrix& matrix, int size, const QrCardStyle& style, const QImage& centre);
[[nodiscard]] QImage renderLetterAvatar(const QString& text, const QColor& colour, int size);
[[nodiscard]] QImage paintCardImage(const QrCardContent& content);

}  // namespace pellumo::desktop
