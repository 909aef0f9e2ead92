/*
 * Keeps the service's host names in one place, the official web hosts as a list to search and the
 * others as single names.
 */
#include "desktop/channels/invite/service_hosts.h"

#include <QStringList>

namespace pellumo::desktop {

namespace {

const QStringList& ownWebHosts() {
  static const QStringList hosts = {QStringLiteral("pellumo.com"), QStringLiteral("www.pellumo.com"),
                                    QStringLiteral("tessavo.com"), QStringLiteral("www.tessavo.com")};
  return hosts;
}

}  // namespace

QString officialWebSite() { return QStringLiteral("pellumo.com"); }
QString testWebHost() { return QStringLiteral("web-test.pellumo.com"); }
QString testApiHost() { return QStringLiteral("api-test.pellumo.com"); }
QString testSecondHost() { return QStringLiteral("test.pellumo.com"); }
QString productionApiHost() { return QStringLiteral("api.pellumo.com"); }

// The whole name has to match: a subdomain outside the list, such as the test site's, does not
// count.
bool isOwnWebHost(const QString& host) { return ownWebHosts().contains(host.toLower()); }

}  // namespace pellumo::desktop
