// A resource-pack zip: Qt's zip reader for the listing, with two guards of our own. The stored entry
// names are checked raw (the reader cleans "../" and leading "/" away, which would hide them), and
// entry data is inflated with a ceiling (the reader trusts nothing but the stream, so a lying
// directory size would expand in memory before any comparison).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <QtGui/private/qzipreader_p.h>

#include <memory>

namespace pellumo::desktop {

class PackArchive {
public:
    explicit PackArchive(const QString& path);
    ~PackArchive();
    PackArchive(const PackArchive&) = delete;
    PackArchive& operator=(const PackArchive&) = delete;

    // Readable and the reader reports no error.
    [[nodiscard]] bool isGood() const;

    // The reader's entries, in directory order.
    [[nodiscard]] const QList<QZipReader::FileInfo>& entries() const { return entries_; }

    // The name as stored, for entry i; empty when the raw directory could not be matched.
    [[nodiscard]] QString rawName(int index) const;

    // Index of the first entry whose stored name is absolute, has a drive letter, a backslash or "..",
    // or differs from the reader's cleaned name; -1 when every name is plain.
    [[nodiscard]] int firstUnsafeEntry() const;

    // The data of entry i, inflating at most `limit` + 1 bytes: a result longer than `limit` means
    // the entry holds more than that. Empty on any read error.
    [[nodiscard]] QByteArray read(int index, qint64 limit) const;

private:
    struct RawEntry {
        QByteArray name;
        quint16 flags = 0;
        quint16 method = 0;
        quint32 compressedSize = 0;
        quint32 localOffset = 0;
    };
    void scanRawDirectory();

    std::unique_ptr<QZipReader> reader_;
    QList<QZipReader::FileInfo> entries_;
    QString path_;
    QList<RawEntry> raw_;
};

// True when a relative entry path is plain: not empty, no leading "/", no drive letter, no backslash,
// no "..".
[[nodiscard]] bool isPlainArchivePath(const QString& path);

// Writes data to folder + "/" + relative path through QSaveFile, creating parent folders; refuses any
// path that would leave the folder.
[[nodiscard]] bool writeFileInside(const QString& folder, const QString& relativePath, const QByteArray& data);

// Unpacks every file entry of a checked archive into destDir + ".tmp", then replaces destDir with it.
// Failures: "解开失败：<name>" (the working folder is removed) or "写不进磁盘" (the final rename).
[[nodiscard]] bool unpackArchiveTo(const PackArchive& archive, const QString& destDir, QString* error);

}  // namespace pellumo::desktop
