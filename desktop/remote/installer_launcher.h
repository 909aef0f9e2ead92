// Starts an installer as a process of its own; the program does not wait for it.
#pragma once

#include <QString>
#include <QStringList>

namespace pellumo::desktop {

class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;

    // Starts `program` detached, in the program's own working directory, without asking for a
    // process id; true when it started.
    [[nodiscard]] virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
};

// The operating system's process launcher.
[[nodiscard]] InstallerLauncher& systemInstallerLauncher();

}  // namespace pellumo::desktop
