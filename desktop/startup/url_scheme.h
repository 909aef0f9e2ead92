// The "pellumo" URL scheme: registration for the current user and the link on the command line.
#pragma once

#include <QString>
#include <QStringList>

namespace pellumo::desktop {

// Makes the system start `executablePath` with "pellumo://" links; true when it wrote something
// and every write succeeded, false when all was already in place or a write failed.
bool registerUrlScheme(const QString& executablePath);

// The first argument after the program that starts with "pellumo://" (any case), trimmed; or empty.
[[nodiscard]] QString linkArgument(const QStringList& arguments);

}  // namespace pellumo::desktop
