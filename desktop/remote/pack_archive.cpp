/*
 * Lists a zip through Qt's reader, but walks the central directory a second time and reads entry
 * data by itself. The two lists are parallel: index i has to mean the same entry in both, and the
 * search for an unsafe entry is what confirms it, so it belongs before any read. Unpacking builds
 * a complete working folder first and only then swaps it in for the old one.
 */
#include "desktop/remote/pack_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <zlib.h>

namespace pellumo::desktop {
namespace {

// Signatures as they read in little-endian order: the bytes "PK" 05 06 on disk give 0x06054b50.
// The sizes cover only the fixed part of each record, without names, extra fields or comments.
constexpr quint32 kEndOfDirectorySig = 0x06054b50;
constexpr quint32 kCentralHeaderSig = 0x02014b50;
constexpr quint32 kLocalHeaderSig = 0x04034b50;
constexpr int kEndOfDirectorySize = 22;
constexpr int kCentralHeaderSize = 46;
constexpr int kLocalHeaderSize = 30;
// The length of the archive comment is a 16-bit field, so the end record cannot start further back
// than this plus its own size.
constexpr int kMaxCommentScan = 65535;
constexpr quint16 kEncryptedFlag = 0x0001;
constexpr quint16 kMethodStored = 0;
constexpr quint16 kMethodDeflated = 8;

quint16 u16(const QByteArray& b, int at)
{
    // Going through uchar keeps bytes above 127 from being sign-extended. The caller makes sure
    // that both bytes exist.
    return quint16(uchar(b[at])) | quint16(uchar(b[at + 1])) << 8;
}

quint32 u32(const QByteArray& b, int at)
{
    // The high half is widened before the shift; as a promoted int, a value from 0x8000 up would
    // overflow.
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

QByteArray inflateBounded(const QByteArray& compressed, qint64 limit)
{
    // Negative window bits select raw deflate, the form zip entries use, with no zlib header or
    // checksum.
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return {};
    // The extra byte tells an entry that fills the limit from one that exceeds it. With a limit of
    // 20000 the ceiling is 20001, filled by one chunk of 16384 and one of 3617.
    const qint64 ceiling = limit + 1;
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    char chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK && out.size() < ceiling) {
        const qint64 room = qMin<qint64>(sizeof(chunk), ceiling - out.size());
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = uInt(room);
        rc = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, int(room - stream.avail_out));
        if (rc == Z_BUF_ERROR && stream.avail_in == 0)
            break;  // truncated stream
    }
    inflateEnd(&stream);
    // Output cut at the ceiling is returned, so that the caller sees it is too long; a broken or
    // truncated stream below it gives nothing.
    if (rc != Z_STREAM_END && out.size() < ceiling)
        return {};
    return out;
}

}  // namespace

PackArchive::PackArchive(const QString& path) : reader_(std::make_unique<QZipReader>(path)), path_(path)
{
    // Both lists stay empty here, and the search for an unsafe entry then finds none, so callers
    // have to ask isGood() first.
    if (!isGood())
        return;
    entries_ = reader_->fileInfoList();
    scanRawDirectory();
}

PackArchive::~PackArchive() = default;

bool PackArchive::isGood() const
{
    return reader_->isReadable() && reader_->status() == QZipReader::NoError;
}

// Walks the central directory the same way the Qt reader does, so index i names the same entry.
void PackArchive::scanRawDirectory()
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const qint64 size = file.size();
    QByteArray eod;
    // Searches backwards from the end, where "back" is the length of the trailing comment: 0 finds
    // the record of an archive without one.
    for (int back = 0;; ++back) {
        const qint64 pos = size - kEndOfDirectorySize - back;
        if (pos < 0 || back > kMaxCommentScan)
            return;
        file.seek(pos);
        eod = file.read(kEndOfDirectorySize);
        if (eod.size() == kEndOfDirectorySize && u32(eod, 0) == kEndOfDirectorySig)
            break;
    }
    const int count = u16(eod, 10);
    file.seek(u32(eod, 16));
    for (int i = 0; i < count; ++i) {
        const QByteArray header = file.read(kCentralHeaderSize);
        // Stopping early leaves raw_ shorter than entries_, and firstUnsafeEntry() reports the
        // first entry without a partner.
        if (header.size() < kCentralHeaderSize || u32(header, 0) != kCentralHeaderSig)
            break;
        RawEntry entry;
        entry.flags = u16(header, 8);
        entry.method = u16(header, 10);
        entry.compressedSize = u32(header, 20);
        entry.localOffset = u32(header, 42);
        const int nameLength = u16(header, 28);
        entry.name = file.read(nameLength);
        if (entry.name.size() != nameLength)
            break;
        // The extra field and the comment follow the name; reading past them leaves the file at
        // the next header.
        const int skip = u16(header, 30) + u16(header, 32);
        if (file.read(skip).size() != skip)
            break;
        raw_.append(entry);
    }
}

QString PackArchive::rawName(int index) const
{
    if (index < 0 || index >= raw_.size())
        return {};
    return QString::fromUtf8(raw_.at(index).name);
}

int PackArchive::firstUnsafeEntry() const
{
    for (int i = 0; i < entries_.size(); ++i) {
        if (i >= raw_.size())
            return i;
        QString name = rawName(i);
        if (!isPlainArchivePath(name))
            return i;
        // A folder stored as "img/" is compared as "img".
        while (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        if (name != entries_.at(i).filePath)
            return i;
    }
    return -1;
}

QByteArray PackArchive::read(int index, qint64 limit) const
{
    if (index < 0 || index >= raw_.size() || limit < 0)
        return {};
    const RawEntry& entry = raw_.at(index);
    if (entry.flags & kEncryptedFlag)
        return {};
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(entry.localOffset))
        return {};
    const QByteArray local = file.read(kLocalHeaderSize);
    if (local.size() < kLocalHeaderSize || u32(local, 0) != kLocalHeaderSig)
        return {};
    // The local header has its own name and extra lengths, which may differ from the directory's.
    // With a name of 10 bytes and no extra field, the data starts 40 bytes after the header's
    // start.
    if (!file.seek(qint64(entry.localOffset) + kLocalHeaderSize + u16(local, 26) + u16(local, 28)))
        return {};
    if (entry.method == kMethodStored)
        return file.read(qMin<qint64>(entry.compressedSize, limit + 1));
    if (entry.method != kMethodDeflated)
        return {};
    const QByteArray compressed = file.read(entry.compressedSize);
    if (compressed.size() != qint64(entry.compressedSize))
        return {};
    return inflateBounded(compressed, limit);
}

bool isPlainArchivePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))
        || path.contains(QLatin1String("..")))
        return false;
    // Catches "C:x.png" as well, which has no slash at all.
    const bool driveLetter = path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter();
    return !driveLetter;
}

bool writeFileInside(const QString& folder, const QString& relativePath, const QByteArray& data)
{
    if (!isPlainArchivePath(relativePath))
        return false;
    const QString root = QDir::cleanPath(folder);
    const QString target = QDir::cleanPath(root + QLatin1Char('/') + relativePath);
    // The slash matters: without it "/packs/12" would also accept "/packs/123/a.png".
    if (!target.startsWith(root + QLatin1Char('/')))
        return false;
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    // The target is replaced only by commit(); an earlier return leaves an existing file as it
    // was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(data) != data.size())
        return false;
    return out.commit();
}

bool unpackArchiveTo(const PackArchive& archive, const QString& destDir, QString* error)
{
    const QString work = destDir + QStringLiteral(".tmp");
    // Leftovers of an interrupted run would otherwise end up in the new folder.
    QDir(work).removeRecursively();
    const auto& entries = archive.entries();
    for (int i = 0; i < entries.size(); ++i) {
        const QZipReader::FileInfo& entry = entries.at(i);
        // Parent folders are made as files are written, so an empty folder in the archive is not
        // recreated.
        if (entry.isDir)
            continue;
        const QByteArray data = archive.read(i, entry.size);
        if (data.size() != entry.size || !writeFileInside(work, entry.filePath, data)) {
            QDir(work).removeRecursively();
            if (error)
                *error = QStringLiteral("解开失败：") + entry.filePath;
            return false;
        }
    }
    // The old folder stays until every file has been written, and must go before the rename, which
    // cannot replace a folder with content.
    QDir(destDir).removeRecursively();
    if (!QDir().rename(work, destDir)) {
        QDir(work).removeRecursively();
        if (error)
            *error = QStringLiteral("写不进磁盘");
        return false;
    }
    return true;
}

}  // namespace pellumo::desktop
