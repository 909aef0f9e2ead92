// Arbitrary bytes as a resource-pack archive of every kind. Whatever the bytes, nothing may be written
// outside the scratch destination.
#include "desktop/remote/i18n_pack.h"
#include "desktop/remote/pack_archive.h"
#include "desktop/remote/preset_pack.h"
#include "desktop/remote/sticker_pack.h"
#include "desktop/remote/theme_pack.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtGui/private/qzipwriter_p.h>

namespace {

// Odd first byte: the rest is "name\0data\0name\0data..." packed into a well-formed zip, so that the
// checks behind the directory (manifests, names, unpacking) are reached too.
QByteArray archiveBytes(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (input.isEmpty() || (uchar(input[0]) & 1) == 0)
        return input;
    const QList<QByteArray> parts = input.mid(1).split('\0');
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QZipWriter writer(&buffer);
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = QString::fromUtf8(parts[i]);
        if (name.endsWith(QLatin1Char('/')))
            writer.addDirectory(name);
        else
            writer.addFile(name, parts[i + 1]);
    }
    writer.close();
    return buffer.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace pellumo::desktop;
    static QTemporaryDir scratch;
    const QString zip = scratch.path() + QStringLiteral("/in.zip");
    const QString dest = scratch.path() + QStringLiteral("/box/dest");
    {
        QFile file(zip);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(archiveBytes(data, size));
    }
    QString error;
    (void)validateThemePack(zip, &error);
    (void)validateI18nPack(zip, &error);
    (void)validatePresetPack(zip, dest, &error);
    (void)unpackStickerPack(zip, dest, &error);

    const PackArchive archive(zip);
    for (int i = 0; i < archive.entries().size() && i < 64; ++i)
        (void)archive.read(i, 1 << 20);

    // Only the scratch folder's "box" and the input may exist next to each other.
    const QStringList top = QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : top) {
        if (name != QLatin1String("in.zip") && name != QLatin1String("box"))
            std::abort();
    }
    QDir(scratch.path() + QStringLiteral("/box")).removeRecursively();
    return 0;
}
