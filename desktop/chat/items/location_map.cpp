#include "desktop/chat/items/location_map.h"

#include <QUrlQuery>

namespace pellumo::desktop {

QUrl locationMapUrl(double latitude, double longitude) {
  const QString lat = QString::number(latitude, 'f', 6);
  const QString lon = QString::number(longitude, 'f', 6);
  QUrl url(QStringLiteral("https://www.openstreetmap.org/"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("mlat"), lat);
  query.addQueryItem(QStringLiteral("mlon"), lon);
  url.setQuery(query);
  url.setFragment(QStringLiteral("map=17/%1/%2").arg(lat, lon));
  return url;
}

}  // namespace pellumo::desktop
