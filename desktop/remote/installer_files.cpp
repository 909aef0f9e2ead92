/*
 * Names, hashes and starts installers, and clears old ones out of a folder. The file name built
 * here and the pattern used by the clean-up have to agree, or old installers would be left behind.
 */
#include "desktop/remote/installer_files.h"

#include "desktop/remote/installer_launcher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace pellumo::desktop {

QString installerFileName(qint64 build)
{
    return QStringLiteral("Pellumo_%1%2").arg(build).arg(QStringLiteral(".exe"));
}

int removeStaleInstallers(const QString& folder, qint64 runningBuild)
{
    // Anchored to the whole name, so "Pellumo_12.exe.bak" is left alone.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("Pellumo_(\\d+)\\.(exe|dmg)(\\.part)?")));
    const QDir dir(folder);
    int removed = 0;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Unsorted)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        qint64 build = match.captured(1).toLongLong(&ok, 10);
        // A number too large for 64 bits counts as build 0, which any non-negative running build
        // covers.
        if (!ok)
            build = 0;
        // With build 120 running, 119 and 120 go and 121 stays; a file that cannot be removed is
        // not counted.
        if (runningBuild >= build && QFile::remove(dir.filePath(name)))
            ++removed;
    }
    return removed;
}

QStringList installerArguments()
{
    return {QStringLiteral("/SILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART"),
            QStringLiteral("/CLOSEAPPLICATIONS"), QStringLiteral("/autoupdate=1")};
}

QString fileSha256Hex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // An empty file still hashes to 64 digits, so an empty result means a failed open or read.
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

bool launchInstaller(const QString& path)
{
    return launchInstaller(path, systemInstallerLauncher());
}

bool launchInstaller(const QString& path, InstallerLauncher& launcher)
{
    if (!QFileInfo(path).isFile())
        return false;
    return launcher.startDetached(path, installerArguments());
}

}  // namespace pellumo::desktop
