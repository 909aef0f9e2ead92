// The web map of a shared location.
#pragma once

#include <QUrl>

namespace pellumo::desktop {

// OpenStreetMap at zoom 17 with a marker: "mlat"/"mlon" and the "map=17/lat/lon" fragment, 6 decimals.
[[nodiscard]] QUrl locationMapUrl(double latitude, double longitude);

}  // namespace pellumo::desktop
