// How this program names itself to the REST server and on the About page.
#pragma once

#include <QString>
#include <QtGlobal>

namespace pellumo::desktop {

// "windows": the platform sent with every build-specific request.
[[nodiscard]] QString platformName();

// This build's number, its date and time as yyyyMMddHHmm.
[[nodiscard]] qint64 appBuildNumber();

// "0.1.16 (202612071125)"; the version alone for a build below 1.
[[nodiscard]] QString formatVersionLabel(const QString& version, qint64 build);

}  // namespace pellumo::desktop
