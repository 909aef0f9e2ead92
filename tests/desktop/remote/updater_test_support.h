// Shared helpers of the updater tests: one application, scratch folders, files and launch records.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "desktop/remote/installer_launcher.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {

// The program's one application.
inline QApplication& updaterApp() { return qtApp(); }

// A fresh folder under PELLUMO_TEST_TMP.
inline QString updaterScratch(const QString& label)
{
    const QString root = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
    // Twelve hex digits of a random UUID keep runs and tests with the same label apart. Nothing
    // here deletes the folder afterwards.
    const QString dir = root + QStringLiteral("/updater-") + label + QLatin1Char('-')
                        + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QDir().mkpath(dir);
    return dir;
}

// Replaces what the file held; the folder must exist already. A short write returns false as well.
inline bool putFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A file that can't be opened and an empty one both give an empty array, so check existence
// separately where it matters.
inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden files count, subfolders don't. The sorted result can be compared with a fixed list.
inline QStringList fileNames(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// Gives 64 lower-case hex digits.
inline QString sha256Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Records every start instead of starting anything.
class RecordingLauncher final : public InstallerLauncher {
public:
    struct Start {
        QString program;
        QStringList arguments;
    };

    // The start is recorded even when result is false, so a test can fake a failed launch and
    // still inspect what was asked.
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        starts.append({program, arguments});
        return result;
    }

    QList<Start> starts;
    bool result = true;
};

}  // namespace pellumo::desktop::test
