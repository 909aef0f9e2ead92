/*
 * Draws the object blocks of a note as card images and keeps finished cards in a cache.
 * renderNoteObject first finds the local file of a photo, then builds a key from the block and its
 * surroundings, and on a miss lets mediaCard or fileCard paint. The cache and the render counter
 * are shared by all callers and have no lock.
 */
#include "desktop/notes/note_object_card.h"

#include <QCache>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

#include "core/util/format.h"
#include "desktop/host/file_names.h"
#include "desktop/host/text_bounds.h"
#include "desktop/notes/note_block_names.h"
#include "desktop/notes/note_pictures.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/ui/time_format.h"

namespace pellumo::desktop {
namespace {

int gRenders = 0;

QCache<QString, QImage>& cardCache() {
  // Cost in kilobytes: about 64 MB of cards.
  static QCache<QString, QImage> cache(64 * 1024);
  return cache;
}

// Accepts a number stored as a JSON number or as text: "123" gives 123, while "12a", a missing
// value or another type gives 0.
qint64 numberOf(const QJsonValue& value) {
  if (value.isDouble()) return static_cast<qint64>(value.toDouble());
  if (value.isString()) {
    bool ok = false;
    const qint64 n = value.toString().toLongLong(&ok);
    return ok ? n : 0;
  }
  return 0;
}

// Callers draw in logical units while the image holds device pixels: 360 by 64 at ratio 1.5 makes
// 540 by 96 pixels. The fill is needed because a new QImage starts with undefined content.
QImage blankCard(int width, int height, qreal dpr) {
  QImage image(qRound(width * dpr), qRound(height * dpr), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  return image;
}

// `waiting` tells that the picture is still being decoded: the card is drawn again after.
QImage mediaCard(const QJsonObject& block, const QString& type, int width, qreal dpr, const ThemePalette& colors,
                 const QString& path, bool* waiting) {
  QImage picture;
  if (type == kNoteBlockImage && !path.isEmpty())
    picture = NotePictures::instance()->picture(path, block.value(QStringLiteral("file_id")).toString(),
                                                qMax(1, qRound(width * dpr)), waiting);
  // The decoded picture's own shape wins over the sizes in the block, and 0.6 serves when neither
  // is known. At width 300, a block of 400 by 300 gives a height of 225, and one without sizes
  // gives 180.
  double ratio = 0.6;
  if (!picture.isNull()) {
    ratio = double(picture.height()) / qMax(1, picture.width());
  } else {
    const double w = block.value(QStringLiteral("width")).toDouble();
    const double h = block.value(QStringLiteral("height")).toDouble();
    if (w > 0 && h >= 1) ratio = h / w;
  }
  const int raw = static_cast<int>(width * ratio);
  const int height = qMax(40, raw);
  QImage image = blankCard(width, height, dpr);
  image.fill(colors.bgInput);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (!picture.isNull()) {
    painter.drawImage(QRectF(0, 0, width, height), picture);
    return image;
  }
  // Low cards get a smaller icon: a raw height of 80 gives 40, one of 180 gives 48.
  const int size = raw < 96 ? height / 2 : 48;
  const QPixmap icon = renderLineIcon(type == kNoteBlockVideo ? 32 : 27, size, colors.textTertiary, dpr, false);
  painter.drawPixmap(QRect((width - size) / 2, (height - size) / 2, size, size), icon);
  return image;
}

QImage fileCard(const QJsonObject& block, const QString& type, int width, qreal dpr, const ThemePalette& colors,
                const QFont& hostFont, const I18n& i18n) {
  const int cardWidth = qMin(width, 360);
  QImage image = blankCard(cardWidth, 64, dpr);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(0.5, 0.5, cardWidth - 1, 63), 12, 12);
  painter.fillPath(path, colors.bgInput);
  QString title = displayFileName(block.value(QStringLiteral("name")).toString());
  // A negative size is raised to 0 first, as the unsigned cast would turn it into a huge number.
  QString sub = QString::fromStdString(formatBytes(static_cast<std::uint64_t>(qMax<qint64>(0, numberOf(block.value(QStringLiteral("size")))))));
  int icon = 25;
  if (type == kNoteBlockVoice) {
    title = i18n.tr(QStringLiteral("fav.cat_voice"));
    // 65432 ms are 65 whole seconds, shown as 1:05.
    const qint64 seconds = numberOf(block.value(QStringLiteral("duration_ms"))) / 1000;
    sub = QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    icon = 45;
  } else if (type == kNoteBlockLocation) {
    sub = block.value(QStringLiteral("address")).toString();
    icon = 24;
  }
  painter.drawPixmap(QRect(12, 16, 32, 32), renderLineIcon(icon, 32, colors.brand, dpr, false));
  QFont font = hostFont;
  font.setPixelSize(14);
  painter.setFont(font);
  painter.setPen(colors.textPrimary);
  // Matches the text rectangles below: on a card 360 wide they span 56 to 347, which is 292 units.
  const int textWidth = cardWidth - 68;
  painter.drawText(QRect(QPoint(56, 12), QPoint(cardWidth - 13, 37)), Qt::AlignLeft | Qt::AlignVCenter,
                   elidedPreview(QFontMetrics(font), title, textWidth, Qt::ElideMiddle));
  font.setPixelSize(12);
  painter.setFont(font);
  painter.setPen(colors.textSecondary);
  painter.drawText(QRect(QPoint(56, 32), QPoint(cardWidth - 13, 57)), Qt::AlignLeft | Qt::AlignVCenter,
                   elidedPreview(QFontMetrics(font), sub, textWidth));
  return image;
}

}  // namespace

// The date follows the app's language; the time is in the local zone and keeps its 24-hour form in
// all languages.
QString formatNoteTime(qint64 epochMs, const I18n& i18n) {
  const QDateTime time = QDateTime::fromMSecsSinceEpoch(epochMs);
  const QLocale locale = localeForLanguage(i18n.language);
  return locale.toString(time.date(), QLocale::LongFormat) + QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm"));
}

QImage renderNoteObject(const QJsonObject& block, int width, const QWidget* host, const I18n& i18n,
                        const std::function<QString(const QString& fileId)>& resolver) {
  const QString type = block.value(QStringLiteral("type")).toString();
  const bool dark = host && host->palette().color(QPalette::Window).lightness() <= 127;
  const qreal dpr = host ? host->devicePixelRatioF() : 1.0;
  QString path;
  if (type == kNoteBlockImage && resolver) {
    const QString fileId = block.value(QStringLiteral("file_id")).toString();
    if (!fileId.isEmpty()) path = resolver(fileId);
    // A path without a file counts as no path. The key then changes when the file arrives, so the
    // placeholder card is not reused for it.
    if (!path.isEmpty() && !QFileInfo::exists(path)) path.clear();
  }
  const QString key = QString::fromUtf8(QJsonDocument(block).toJson(QJsonDocument::Compact)) + QLatin1Char('|') +
                      QString::number(width) + QLatin1Char('|') + QString::number(dpr) + QLatin1Char('|') +
                      QString::number(dark) + QLatin1Char('|') + path + QLatin1Char('|') + i18n.language;
  if (const QImage* cached = cardCache().object(key)) return *cached;
  ++gRenders;
  const ThemePalette colors = themeColor(dark);
  bool waiting = false;
  const QImage image = (type == kNoteBlockImage || type == kNoteBlockVideo)
                           ? mediaCard(block, type, width, dpr, colors, path, &waiting)
                           : fileCard(block, type, width, dpr, colors, host ? host->font() : QFont(), i18n);
  // A card still waiting for its picture stays out of the cache, or the placeholder would be
  // returned for this key after decoding. The cost is in kilobytes, at least 1: a file card of 360
  // by 64 at ratio 1 takes 92160 bytes, so 90.
  if (!waiting) cardCache().insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
  return image;
}

int noteCardRenderCount() { return gRenders; }

}  // namespace pellumo::desktop
