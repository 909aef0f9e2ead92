#include "desktop/remote/installer_launcher.h"

#include <QProcess>

namespace pellumo::desktop {
namespace {

class DetachedProcessLauncher final : public InstallerLauncher {
public:
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        // An empty working directory: the installer inherits ours.
        return QProcess::startDetached(program, arguments, QString(), nullptr);
    }
};

}  // namespace

InstallerLauncher& systemInstallerLauncher()
{
    static DetachedProcessLauncher launcher;
    return launcher;
}

}  // namespace pellumo::desktop
