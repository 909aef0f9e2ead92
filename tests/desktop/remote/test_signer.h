// An Ed25519 key pair made at run time for signed payloads; tests hand only its public half to the
// code under test.
#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

#include <utility>

#include "desktop/remote/signed_payload.h"

namespace pellumo::desktop::test {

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

}  // namespace pellumo::desktop::test
