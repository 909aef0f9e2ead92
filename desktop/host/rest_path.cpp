/*
 * Encodes ids and values for REST URLs and finds dot segments in finished paths.
 */
#include "desktop/host/rest_path.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

namespace pellumo::desktop {

QString restPathSegment(const QString& id) {
  if (id == QLatin1String(".")) return QStringLiteral("%2E");
  if (id == QLatin1String("..")) return QStringLiteral("%2E%2E");
  return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString restQueryValue(const QString& value) {
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

bool hasDotSegment(const QString& path) {
  const QStringList segments = path.split(QLatin1Char('/'));
  for (const QString& segment : segments) {
    // Decoding follows the split, so "%2F" opens no new segment; in "a/%2E./b" the middle one
    // decodes to "..".
    const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
    if (decoded == QLatin1String(".") || decoded == QLatin1String("..")) return true;
  }
  return false;
}

}  // namespace pellumo::desktop
