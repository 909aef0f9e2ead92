// The host names of the service's web sites and API servers, production and test.
#pragma once

#include <QString>

namespace pellumo::desktop {

// The bare main domain: the site that shared links point to.
[[nodiscard]] QString officialWebSite();
// The web site of the test environment.
[[nodiscard]] QString testWebHost();
// The API host of the test environment and its second name.
[[nodiscard]] QString testApiHost();
[[nodiscard]] QString testSecondHost();
// The production API host of the main domain.
[[nodiscard]] QString productionApiHost();

// One of the four official web hosts (both domains, bare and "www."), compared in lower case.
[[nodiscard]] bool isOwnWebHost(const QString& host);

}  // namespace pellumo::desktop
