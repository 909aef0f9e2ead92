// Shared helpers of the remote tests: the program's one application (qtApp), scratch folders, an
// Ed25519 key pair made at run time, and zip archives built in memory.
#pragma once

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

#include <QtGui/private/qzipwriter_p.h>

#include <memory>

#include "desktop/remote/signed_payload.h"
#include "tests/desktop/remote/test_signer.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {

// A fresh folder under PELLUMO_TEST_TMP.
inline QString scratchDir(const QString& label)
{
    // The environment variable wins when it is set; otherwise the folder lands under the system's
    // temporary directory.
    const QString root = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
    // Twelve hex digits of a random UUID keep two folders with the same label apart. The Id128
    // form has no braces or dashes, so the twelve characters are plain hex.
    const QString dir = root + QStringLiteral("/remote-") + label + QLatin1Char('-')
                        + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QDir().mkpath(dir);
    return dir;
}

inline QByteArray readFile(const QString& path)
{
    // A file that cannot be opened and an empty file give the same empty result, so a test that
    // must tell them apart has to check for existence separately.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    // Drops the last segment and creates the rest: for "x/g1/a.png" the folder "x/g1" is made
    // first, since opening a file for writing does not create its folders.
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Entries of a zip: a name ending in "/" is a directory.
using ZipEntries = QList<QPair<QString, QByteArray>>;

// Entries are written in list order and repeated names are kept, so a test can build an archive
// that holds the same name twice.
inline QByteArray buildZip(const ZipEntries& entries, bool compress = true)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QZipWriter writer(&buffer);
    writer.setCompressionPolicy(compress ? QZipWriter::AlwaysCompress : QZipWriter::NeverCompress);
    for (const auto& [name, data] : entries) {
        if (name.endsWith(QLatin1Char('/')))
            writer.addDirectory(name);
        else
            writer.addFile(name, data);
    }
    // Closing writes the central directory. Taking the bytes before this would give an archive
    // that readers cannot list.
    writer.close();
    return buffer.data();
}

// Rewrites the uncompressed size that the central directory lists for `name`.
inline QByteArray withListedSize(QByteArray zip, const QByteArray& name, quint32 size)
{
    // Marks the start of a central directory header. From that point the name length sits at
    // offset 28, the name at 46 and the uncompressed size at 24. The local header and the data
    // stay as they were, so a one-byte entry can claim any size.
    const QByteArray signature("PK\x01\x02", 4);
    for (int at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
        const int nameLength = uchar(zip[at + 28]) | uchar(zip[at + 29]) << 8;
        if (zip.mid(at + 46, nameLength) != name)
            continue;
        // Low byte first: 10000000 is 0x989680 and is stored as 80 96 98 00.
        for (int i = 0; i < 4; ++i)
            zip[at + 24 + i] = char((size >> (8 * i)) & 0xff);
    }
    return zip;
}

inline QString writeZip(const QString& dir, const ZipEntries& entries, const QString& name = QStringLiteral("p.zip"))
{
    const QString path = dir + QLatin1Char('/') + name;
    writeFile(path, buildZip(entries));
    return path;
}

// A folder tree: relative path -> bytes.
inline QHash<QString, QByteArray> folderFiles(const QString& root)
{
    // Folders themselves are not recorded, so an empty folder leaves no trace in the result, and a
    // missing root gives an empty hash.
    QHash<QString, QByteArray> files;
    QDir dir(root);
    const QStringList list = [&] {
        QStringList out;
        // A std::function, because the lambda has to call itself for each subfolder. The path
        // passed down is relative to the root and empty for the root itself.
        std::function<void(const QString&)> walk = [&](const QString& rel) {
            const QDir here(root + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel));
            for (const QString& f : here.entryList(QDir::Files | QDir::Hidden))
                out.append(rel.isEmpty() ? f : rel + QLatin1Char('/') + f);
            for (const QString& d : here.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
                walk(rel.isEmpty() ? d : rel + QLatin1Char('/') + d);
        };
        walk(QString());
        return out;
    }();
    for (const QString& rel : list)
        files.insert(rel, readFile(root + QLatin1Char('/') + rel));
    return files;
}

}  // namespace pellumo::desktop::test
