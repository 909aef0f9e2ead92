// Shared helpers of the remote tests: one application, scratch folders, an Ed25519 key pair made at
// run time, and zip archives built in memory.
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

#include <openssl/evp.h>

#include <memory>

#include "desktop/remote/signed_payload.h"

namespace pellumo::desktop::test {

inline QApplication& qtApp()
{
    static QApplication* app = [] {
        static int argc = 1;
        static char arg0[] = "pellumo_remote_tests";
        static char* argv[] = {arg0, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A fresh folder under PELLUMO_TEST_TMP.
inline QString scratchDir(const QString& label)
{
    const QString root = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
    const QString dir = root + QStringLiteral("/remote-") + label + QLatin1Char('-')
                        + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QDir().mkpath(dir);
    return dir;
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// An Ed25519 key pair generated for this test run; only its public half is ever handed to the code.
class TestSigner {
public:
    explicit TestSigner(QString kid = QStringLiteral("0a1b2c3d")) : kid_(std::move(kid))
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key_);
        EVP_PKEY_CTX_free(ctx);
    }
    ~TestSigner() { EVP_PKEY_free(key_); }
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    [[nodiscard]] const QString& kid() const { return kid_; }

    [[nodiscard]] QByteArray publicKey() const
    {
        QByteArray raw(32, '\0');
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(raw.data()), &length);
        return raw;
    }

    [[nodiscard]] TrustedKeys keys() const { return {{kid_, publicKey()}}; }

    [[nodiscard]] QString sign(const QString& kind, const QString& payload) const
    {
        const QByteArray message = signedText(kind, payload);
        QByteArray sig(64, '\0');
        size_t length = 64;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(ctx);
        return QString::fromLatin1(sig.toBase64());
    }

    [[nodiscard]] SignedEnvelope envelope(const QString& kind, const QString& payload) const
    {
        return {payload, sign(kind, payload), kid_};
    }

private:
    QString kid_;
    EVP_PKEY* key_ = nullptr;
};

// Entries of a zip: a name ending in "/" is a directory.
using ZipEntries = QList<QPair<QString, QByteArray>>;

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
    writer.close();
    return buffer.data();
}

// Rewrites the uncompressed size that the central directory lists for `name`.
inline QByteArray withListedSize(QByteArray zip, const QByteArray& name, quint32 size)
{
    const QByteArray signature("PK\x01\x02", 4);
    for (int at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
        const int nameLength = uchar(zip[at + 28]) | uchar(zip[at + 29]) << 8;
        if (zip.mid(at + 46, nameLength) != name)
            continue;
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
    QHash<QString, QByteArray> files;
    QDir dir(root);
    const QStringList list = [&] {
        QStringList out;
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
