/*
 * Decides whether a remote document was signed by the holder of a trusted Ed25519 key. A JSON
 * object becomes an envelope of three strings, and the envelope's key id picks a key from the
 * table chosen by server host. The check rebuilds the signed message from a tag, the kind and the
 * payload text. Reading an envelope proves nothing by itself, so callers verify before they parse
 * the payload.
 */
#include "desktop/remote/signed_payload.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <openssl/evp.h>

#include <memory>

namespace pellumo::desktop {
namespace {

// Shared with the signing side; changing it invalidates every signature.
constexpr char kSignedTextTag[] = "pellumo-sig-v1\n";
// sizeof also counts the closing zero byte, which is not part of the signed text.
static_assert(sizeof(kSignedTextTag) - 1 == 15, "the domain tag is 15 bytes");

constexpr char kProductionHostA[] = "api.pellumo.com";
constexpr char kProductionHostB[] = "api.tessavo.com";

// Public keys only: the private halves live with the server's signing service.
constexpr char kProductionKeyId[] = "5da171f7";
constexpr char kProductionKey[] = "2LbiaLSYpPkb8WX3E4y5vcXArWx+xs2TvL+Qgr8lWNw=";
constexpr char kOtherKeyId[] = "1f03ee53";
constexpr char kOtherKey[] = "aKUugCShIN7Xa0JDLz4sh+OX8hS/lnVRz0cMKhcB+No=";

constexpr int kPublicKeyBytes = 32;
constexpr int kSignatureBytes = 64;

// These deleters let unique_ptr release the OpenSSL objects on every return path.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

QString stringMember(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    return value.isString() ? value.toString() : QString();
}

// Without the abort flag Qt skips characters outside the alphabet, and many spellings would decode
// to the same signature. A bad text gives an empty array, which fails the length check later.
QByteArray decodeSignature(const QString& sig)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        sig.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

}  // namespace

SignedEnvelope signedEnvelopeFromJson(const QJsonObject& object)
{
    // A missing member is not reported here; an empty signature or unknown key id makes
    // verifySignedPayload() fail.
    return {stringMember(object, "payload"), stringMember(object, "sig"), stringMember(object, "kid")};
}

std::optional<SignedEnvelope> parseSignedEnvelope(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return signedEnvelopeFromJson(doc.object());
}

// The kind "config" with the payload "{}" gives 15 + 6 + 1 + 2 = 24 bytes. The kind is part of the
// message, so a signature made for one kind does not verify for another. The payload is taken as
// text, since writing the JSON anew could change its bytes.
QByteArray signedText(const QString& kind, const QString& payload)
{
    QByteArray text(kSignedTextTag, sizeof(kSignedTextTag) - 1);
    text += kind.toUtf8();
    text += '\n';
    text += payload.toUtf8();
    return text;
}

bool verifySignedPayload(const QString& kind, const SignedEnvelope& envelope, const TrustedKeys* keys)
{
    const QByteArray key = keys ? keys->value(envelope.kid) : QByteArray();
    const QByteArray sig = decodeSignature(envelope.sig);
    // A null table, an unknown key id and a badly encoded signature all arrive as empty arrays and
    // stop here. The lengths are settled before any pointer goes to OpenSSL.
    if (key.size() != kPublicKeyBytes || sig.size() != kSignatureBytes)
        return false;

    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size())));
    if (!pkey)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx)
        return false;
    // The digest argument stays null because Ed25519 hashes internally, and OpenSSL refuses a
    // digest for it.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    const QByteArray message = signedText(kind, envelope.payload);
    // Only 1 means a valid signature; 0 and negative values are a mismatch or an error, so the
    // result must not be tested as a plain truth value.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.constData()), size_t(sig.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size())) == 1;
}

bool isOfficialApiHost(const QUrl& apiUrl)
{
    const QString host = apiUrl.host(QUrl::FullyDecoded).toLower();
    // The whole host is compared, so a subdomain or a longer name that merely contains one does
    // not match.
    return host == QLatin1String(kProductionHostA) || host == QLatin1String(kProductionHostB);
}

TrustedKeys trustedPayloadKeys(const QUrl& apiUrl)
{
    // The table holds one key, so a document signed with the other key fails on its unknown id.
    const bool official = isOfficialApiHost(apiUrl);
    const char* id = official ? kProductionKeyId : kOtherKeyId;
    const char* key = official ? kProductionKey : kOtherKey;
    return {{QString::fromLatin1(id), QByteArray::fromBase64(QByteArray(key))}};
}

}  // namespace pellumo::desktop
