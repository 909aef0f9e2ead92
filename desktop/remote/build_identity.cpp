#include "desktop/remote/build_identity.h"

namespace pellumo::desktop {

QString platformName()
{
    // The program is the Windows client; servers keep offering Windows builds and packs.
    return QStringLiteral("windows");
}

qint64 appBuildNumber()
{
    return Q_INT64_C(202612071125);
}

QString formatVersionLabel(const QString& version, qint64 build)
{
    if (build < 1)
        return version;
    return QStringLiteral("%1 (%2)").arg(version).arg(build);
}

}  // namespace pellumo::desktop
