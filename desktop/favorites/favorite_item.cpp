/*
 * Turns the server's favourite JSON into records and answers questions about one record: its place
 * in the order, its search text, whether it can become a note. Reading reports no failure; a
 * missing or mistyped field falls back to zero, "0" or empty. Times, version and type go through
 * one tolerant number reader, while ids and sequences stay text.
 */
#include "desktop/favorites/favorite_item.h"

#include <QJsonArray>
#include <QSet>

#include <cmath>
#include <limits>

namespace pellumo::desktop {

namespace {

qint64 truncatedInt64(double value) {
  if (!std::isfinite(value)) return 0;
  // Out-of-range doubles would make the conversion undefined; clamp them instead.
  constexpr double kMax = 9223372036854774784.0;
  // kMax is 2^63 - 1024, the largest double below 2^63, so a value that passes both checks fits a
  // qint64 and the cast is defined.
  if (value >= kMax) return std::numeric_limits<qint64>::max();
  if (value <= -kMax) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(std::trunc(value));
}

}  // namespace

qint64 favoriteInt64(const QJsonValue& value) {
  // Text must be a whole decimal number: "12.7" or an overflowing string gives 0, whereas the JSON
  // number 12.7 gives 12 and an overflowing number is clamped.
  if (value.isString()) {
    bool ok = false;
    const qint64 parsed = value.toString().toLongLong(&ok, 10);
    return ok ? parsed : 0;
  }
  if (!value.isDouble()) return 0;
  return truncatedInt64(value.toDouble());
}

QString favoriteIdText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  // toInteger falls back to 0 unless the number is whole: 12 gives "12", while 12.5, null or a
  // missing value gives "0".
  return QString::number(value.toInteger(0));
}

FavoriteItem favoriteFromJson(const QJsonObject& object) {
  FavoriteItem item;
  item.id = favoriteIdText(object.value(QLatin1String("id")));
  item.convId = object.value(QLatin1String("conv_id")).toString();
  item.seq = favoriteIdText(object.value(QLatin1String("seq")));
  item.type = static_cast<qint32>(favoriteInt64(object.value(QLatin1String("type"))));
  item.message = object.value(QLatin1String("message")).toObject();
  item.version = favoriteInt64(object.value(QLatin1String("version")));
  item.createdMs = favoriteInt64(object.value(QLatin1String("created_ms")));
  item.updatedMs = favoriteInt64(object.value(QLatin1String("updated_ms")));
  const QJsonArray tags = object.value(QLatin1String("tags")).toArray();
  item.tags.reserve(tags.size());
  for (const QJsonValue& tag : tags) item.tags.append(tag.toString());
  return item;
}

bool favoriteNewerFirst(const FavoriteItem& a, const FavoriteItem& b) {
  // Records with equal time and id compare false both ways, as the standard sorts require.
  if (a.createdMs != b.createdMs) return a.createdMs > b.createdMs;
  return a.id > b.id;
}

QString favoriteSearchText(const FavoriteItem& item) {
  const QString text = item.message.value(QLatin1String("text")).toObject().value(QLatin1String("text")).toString();
  if (!text.isEmpty()) return text;
  if (item.message.value(QLatin1String("type")).toString() == QLatin1String("MSG_FILE"))
    return item.message.value(QLatin1String("media")).toObject().value(QLatin1String("name")).toString();
  return {};
}

bool favoriteCanBecomeNote(const FavoriteItem& item) {
  // Built on the first call. A missing or unlisted type is refused, MSG_NOTE among them.
  static const QSet<QString> kTypes = {
      QStringLiteral("MSG_TEXT"),  QStringLiteral("MSG_IMAGE"), QStringLiteral("MSG_VIDEO"),
      QStringLiteral("MSG_GIF"),   QStringLiteral("MSG_VOICE"), QStringLiteral("MSG_FILE"),
      QStringLiteral("MSG_LINK"),  QStringLiteral("MSG_LOCATION"), QStringLiteral("MSG_MERGED")};
  return kTypes.contains(item.message.value(QLatin1String("type")).toString());
}

}  // namespace pellumo::desktop
