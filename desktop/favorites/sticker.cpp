/*
 * Turns the server's JSON sticker list into Sticker values and derives a sticker's REST path,
 * error text key and local file name. Parsing is lenient for single fields, where a bad number
 * becomes 0, but strict about the list itself. The functions keep no state apart from a constant
 * extension table.
 */
#include "desktop/favorites/sticker.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

#include "desktop/host/rest_path.h"

namespace pellumo::desktop {

namespace {

// A string as it is; a whole number in decimal; anything else "0".
QString idText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  return QString::number(value.toInteger(0));
}

// Drops the fraction, so 12.7 gives 12. The bound lies just below 2^63 (about 9.22e18), because
// casting a double outside the qint64 range is undefined.
qint64 sizeValue(const QJsonValue& value) {
  if (!value.isDouble()) return 0;
  const double d = value.toDouble();
  if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return 0;
  return static_cast<qint64>(std::trunc(d));
}

// Unlike sizeValue, a fraction is refused rather than cut: 64.5 gives 0, as does 3e9, which does
// not fit an int.
int intValue(const QJsonValue& value) {
  if (!value.isDouble()) return 0;
  const double d = value.toDouble();
  if (d != std::trunc(d) || d > std::numeric_limits<int>::max() || d < std::numeric_limits<int>::min()) return 0;
  return static_cast<int>(d);
}

}  // namespace

std::optional<QList<Sticker>> parseStickers(const QByteArray& json) {
  // Malformed JSON gives an empty object and so ends as no value, while an empty "stickers" array
  // gives an empty list; callers can tell the two apart.
  const QJsonValue list = QJsonDocument::fromJson(json).object().value(QLatin1String("stickers"));
  if (!list.isArray()) return std::nullopt;
  QList<Sticker> out;
  for (const QJsonValue& value : list.toArray()) {
    const QJsonObject object = value.toObject();
    Sticker sticker;
    sticker.id = idText(object.value(QLatin1String("id")));
    sticker.fileId = idText(object.value(QLatin1String("file_id")));
    sticker.mime = object.value(QLatin1String("mime")).toString();
    sticker.size = sizeValue(object.value(QLatin1String("size")));
    sticker.width = intValue(object.value(QLatin1String("width")));
    sticker.height = intValue(object.value(QLatin1String("height")));
    // Catches empty strings; a missing id has already become "0" in idText and passes.
    if (sticker.id.isEmpty() || sticker.fileId.isEmpty()) continue;
    out.append(sticker);
  }
  return out;
}

QString stickerPath(const QString& id) { return QStringLiteral("/v1/stickers/") + restPathSegment(id); }

QString stickerErrorText(const QString& reason) {
  if (reason == QLatin1String("sticker_video_too_long")) return QStringLiteral("stickers.video_too_long");
  if (reason == QLatin1String("sticker_video_too_big")) return QStringLiteral("stickers.video_too_big");
  if (reason == QLatin1String("sticker_convert_failed")) return QStringLiteral("stickers.convert_failed");
  return {};
}

QString stickerFileName(const Sticker& sticker) {
  static const QHash<QString, QString> kExtensions = {
      {QStringLiteral("image/gif"), QStringLiteral("gif")},   {QStringLiteral("image/png"), QStringLiteral("png")},
      {QStringLiteral("image/jpeg"), QStringLiteral("jpg")},  {QStringLiteral("image/webp"), QStringLiteral("webp")},
      {QStringLiteral("video/mp4"), QStringLiteral("mp4")}};
  // File id "7" with "image/webp" gives "sticker_7.webp".
  return QStringLiteral("sticker_") + sticker.fileId + u'.' + kExtensions.value(sticker.mime, QStringLiteral("gif"));
}

}  // namespace pellumo::desktop
