// Installers in the download folder: their names, the clean-up of old ones, hashing and the launch.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace pellumo::desktop {

class InstallerLauncher;

// "Pellumo_<build>.exe".
[[nodiscard]] QString installerFileName(qint64 build);

// Deletes installers ("Pellumo_<n>.exe" or ".dmg", finished or ".part") whose build n is not above
// the running build; newer ones stay for reuse. Returns the number of files removed.
int removeStaleInstallers(const QString& folder, qint64 runningBuild);

// The silent-install switches, in the order the installer expects them.
[[nodiscard]] QStringList installerArguments();

// Lower-case hex SHA-256 of the file's whole content, read in pieces; empty when it cannot be read.
[[nodiscard]] QString fileSha256Hex(const QString& path);

// Starts the installer at `path` detached with installerArguments(); false when no file is there or
// it did not start.
[[nodiscard]] bool launchInstaller(const QString& path);
[[nodiscard]] bool launchInstaller(const QString& path, InstallerLauncher& launcher);

}  // namespace pellumo::desktop
