/*
 * Paints the QR code card and its parts with QPainter into QImage buffers. paintCardImage lays out
 * the fixed canvas and calls renderStyledQr for the code, passing the avatar as its centre
 * picture. The code is drawn in module units: the dots first, then three finder rings, then the
 * centre over a gap the dots left free. inFinder and qrLogoModules decide which modules the dot
 * loop skips, so they must agree with what is drawn there afterwards.
 */
#include "desktop/capture/qr_card_painting.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <cmath>

#include "desktop/ui/logo_painting.h"

namespace pellumo::desktop {

namespace {

// The layout numbers in paintCardImage are absolute pixels for this canvas, so a change of size
// means moving them too.
constexpr int kCardWidth = 1080;
constexpr int kCardHeight = 1440;
constexpr int kFinder = 7;

// True in three corners of kFinder modules a side. The bottom right is left out because a QR
// symbol has no finder there, so its modules are drawn as dots.
bool inFinder(int x, int y, int n) {
  const bool top = y < kFinder;
  const bool bottom = y >= n - kFinder;
  const bool left = x < kFinder;
  const bool right = x >= n - kFinder;
  return (top && (left || right)) || (bottom && left);
}

void drawCardText(QPainter& painter, const QRectF& box, const QString& text, bool rtl, Qt::Alignment horizontal) {
  QTextOption option(horizontal | Qt::AlignTop);
  // A long name without spaces breaks inside the word instead of running out of its box.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  painter.drawText(box, text, option);
}

QFont cardFont(const QFont& base, int pixelSize, int weight) {
  QFont font = base;
  // Pixels rather than points, so the text keeps its size on the card whatever the screen's DPI.
  font.setPixelSize(pixelSize);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

}  // namespace

const QList<QrCardStyle>& qrCardStyles() {
  // Built on the first call and shared after that. The first entry doubles as the fallback of
  // qrCardStyle, so reordering the list changes the default.
  static const QList<QrCardStyle> styles = {
      {QStringLiteral("ocean"), QStringLiteral("qr.style.ocean"), QColor(0x2f, 0x6b, 0xff), QColor(0x00, 0xa3, 0xe0)},
      {QStringLiteral("sunset"), QStringLiteral("qr.style.sunset"), QColor(0xf2, 0x54, 0x1b), QColor(0xd6, 0x24, 0x6e)},
      {QStringLiteral("mint"), QStringLiteral("qr.style.mint"), QColor(0x00, 0xa0, 0x7a), QColor(0x1e, 0x8f, 0xa8)},
      {QStringLiteral("violet"), QStringLiteral("qr.style.violet"), QColor(0x6a, 0x3d, 0xe8), QColor(0xb0, 0x3b, 0xc9)},
      {QStringLiteral("rose"), QStringLiteral("qr.style.rose"), QColor(0xe0, 0x24, 0x5e), QColor(0xf0, 0x56, 0x7a)},
      {QStringLiteral("classic"), QStringLiteral("qr.style.classic"), QColor(0x11, 0x11, 0x11), QColor(0x3c, 0x3c, 0x3c)},
  };
  return styles;
}

QrCardStyle qrCardStyle(const QString& key) {
  for (const QrCardStyle& style : qrCardStyles()) {
    if (style.key == key) return style;
  }
  return qrCardStyles().first();
}

// High recovery makes up for the modules that the centre picture hides.
QrMatrix cardQrMatrix(const QString& text) { return qrMatrix(text, QrLevel::High); }

int qrLogoModules(int n) {
  // About a quarter of the side, lowered to an odd number. QR sizes are odd, so n - k is then even
  // and the gap sits on whole modules: n = 29 gives 6, then 5, with 12 modules on either side; n =
  // 33 gives 7, with 13.
  int k = static_cast<int>(std::floor(n * 0.24));
  if (k % 2 == 0) k -= 1;
  return k;
}

QImage renderStyledQr(const QrMatrix& matrix, int size, const QrCardStyle& style, const QImage& centre) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  const int n = matrix.size;
  // An empty matrix gives a plain white square; a size of 0 or less gives a null image.
  if (n == 0 || size <= 0) return image;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.setPen(Qt::NoPen);
  // Three modules of white margin on either side: n = 33 in 820 pixels gives c = 820 / 39, about
  // 21.03, and d about 63.1.
  const double c = static_cast<double>(size) / (n + 6);
  const double d = 3 * c;
  // The gradient spans the whole symbol in image coordinates, so separately filled dots and rings
  // still show one continuous blend.
  QLinearGradient gradient(QPointF(d, d), QPointF(size - d, size - d));
  gradient.setColorAt(0, style.from);
  gradient.setColorAt(1, style.to);
  painter.setBrush(gradient);
  const int k = qrLogoModules(n);
  const int g = (n - k) / 2;
  const bool withCentre = !centre.isNull();
  const double dot = 0.86 * c;
  // One small fill per dot: the dots never share a pixel, so this paints what one path of them all
  // would, while the rasteriser's cost for such a path grows far faster than its size.
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if (!matrix.isDark(x, y) || inFinder(x, y, n)) continue;
      // Leaves the middle k x k modules undrawn, but only when there is a picture to put there;
      // without one the symbol stays complete.
      if (withCentre && x >= g && x < g + k && y >= g && y < g + k) continue;
      painter.drawEllipse(QPointF((x + 0.5) * c + d, (y + 0.5) * c + d), dot / 2, dot / 2);
    }
  }
  const QPointF corners[] = {{d, d}, {(n - kFinder) * c + d, d}, {d, (n - kFinder) * c + d}};
  for (const QPointF& corner : corners) {
    QPainterPath ring;
    // Odd-even filling turns the inner rectangle into a hole. Across a finder that makes 1 module
    // of ring, 1 white, 3 of core, 1 white and 1 of ring, 7 in all.
    ring.setFillRule(Qt::OddEvenFill);
    ring.addRoundedRect(QRectF(corner, QSizeF(7 * c, 7 * c)), 2.2 * c, 2.2 * c);
    ring.addRoundedRect(QRectF(corner + QPointF(c, c), QSizeF(5 * c, 5 * c)), 1.4 * c, 1.4 * c);
    painter.drawPath(ring);
    painter.drawRoundedRect(QRectF(corner + QPointF(2 * c, 2 * c), QSizeF(3 * c, 3 * c)), c, c);
  }
  if (!withCentre) return image;
  const double L = k * c;
  // The same place as g * c + d. For n = 33 and k = 7 at 820 pixels, p is about 336.4 and L about
  // 147.2, which centres the square on 410.
  const double p = (n * c - L) / 2 + d;
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(p, p, L, L), 0.22 * L, 0.22 * L);
  const double i = 0.08 * L;
  QPainterPath clip;
  // The white border of 8% of L keeps the picture apart from the dots around it. The picture is
  // stretched to this square.
  const QRectF inner(p + i, p + i, L - 2 * i, L - 2 * i);
  clip.addRoundedRect(inner, 0.16 * L, 0.16 * L);
  painter.setClipPath(clip);
  painter.drawImage(inner, centre);
  return image;
}

QImage renderLetterAvatar(const QString& text, const QColor& colour, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(colour);
  const QString trimmed = text.trimmed();
  // A blank text leaves the plain coloured square.
  if (trimmed.isEmpty()) return image;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setFont(cardFont(painter.font(), size / 2, 700));
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString(trimmed.at(0)).toUpper());
  return image;
}

QImage paintCardImage(const QrCardContent& content) {
  QImage image(kCardWidth, kCardHeight, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  QLinearGradient background(QPointF(0, 0), QPointF(kCardWidth, kCardHeight));
  background.setColorAt(0, content.style.from);
  background.setColorAt(1, content.style.to);
  // Also initialises the buffer, whose pixels are undefined until this fill covers them.
  painter.fillRect(image.rect(), background);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(72, 72, 936, 1178), 48, 48);

  // The right-to-left place mirrors the other one: 794 + 150 = 944 = 1080 - 136.
  const QRectF avatarBox(content.rtl ? 794 : 136, 136, 150, 150);
  // Saved so that the rounded clip ends with the avatar; otherwise it would cut off what is drawn
  // next.
  painter.save();
  QPainterPath avatarClip;
  avatarClip.addRoundedRect(avatarBox, 24, 24);
  painter.setClipPath(avatarClip);
  painter.drawImage(avatarBox, content.avatar);
  painter.restore();

  // The 622 pixel text column keeps 36 pixels from the avatar on either side: 322 to 944 beside
  // 136 to 286, or 136 to 758 beside 794.
  const double textX = content.rtl ? 136 : 322;
  const Qt::Alignment leading = content.rtl ? Qt::AlignRight : Qt::AlignLeft;
  const bool hasRegion = !content.region.isEmpty();
  painter.setFont(cardFont(painter.font(), 54, 700));
  painter.setPen(QColor(0x1a, 0x1a, 0x1a));
  // Without a region the 70 pixel box starts at 176, so its middle, 211, is level with the
  // avatar's.
  drawCardText(painter, QRectF(textX, hasRegion ? 150 : 176, 622, 70), content.name, content.rtl, leading);
  if (hasRegion) {
    painter.setFont(cardFont(painter.font(), 36, 400));
    painter.setPen(QColor(0x8a, 0x8f, 0x99));
    drawCardText(painter, QRectF(textX, 226, 622, 50), content.region, content.rtl, leading);
  }
  painter.drawImage(QPointF(130, 326), renderStyledQr(content.matrix, 820, content.style, content.avatar));
  painter.setFont(cardFont(painter.font(), 34, 400));
  painter.setPen(QColor(0x8a, 0x8f, 0x99));
  drawCardText(painter, QRectF(136, 1170, 808, 90), content.hint, content.rtl, Qt::AlignHCenter);

  const QFont brandFont = cardFont(painter.font(), 38, 700);
  painter.setFont(brandFont);
  const int w = QFontMetrics(brandFont).horizontalAdvance(content.brand);
  // Centres logo and name as one group: 64 for the logo, 20 of gap and w for the text. With w =
  // 276 the group is 360 wide and starts at 360.
  const int x0 = (kCardWidth - (84 + w)) / 2;
  paintLogo(painter, QRectF(x0, 1313, 64, 64), LogoPhases{}, kLogoFull, QColor(), QRectF(0, 0, 120, 120));
  painter.setPen(Qt::white);
  painter.drawText(QRectF(x0 + 84, 1313, w + 4, 64), Qt::AlignLeft | Qt::AlignVCenter, content.brand);
  return image;
}

}  // namespace pellumo::desktop
