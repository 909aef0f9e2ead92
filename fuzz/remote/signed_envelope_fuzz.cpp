// Arbitrary bytes as a signed envelope: parse, verify against a fixed key, and read the payload as a
// configuration, a pack-list entry and a sticker manifest.
#include "desktop/remote/config_payload.h"
#include "desktop/remote/hot_resources.h"
#include "desktop/remote/signed_payload.h"
#include "desktop/remote/sticker_pack.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace pellumo::desktop;
    static const TrustedKeys keys = trustedPayloadKeys(QUrl(QStringLiteral("http://127.0.0.1")));
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!bytes.isEmpty() && (uchar(bytes[0]) & 1)) {
        // Odd first byte: "payload\0sig\0kid" wrapped into an envelope, so verification is reached.
        const QList<QByteArray> parts = bytes.mid(1).split('\0');
        const QJsonObject object{{QStringLiteral("payload"), QString::fromUtf8(parts.value(0))},
                                 {QStringLiteral("sig"), QString::fromLatin1(parts.value(1))},
                                 {QStringLiteral("kid"), QString::fromUtf8(parts.value(2))}};
        bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    // The bytes also go straight to the payload readers, which only ever see verified text.
    const QString text = QString::fromUtf8(bytes);
    (void)parseConfigPayload(text);
    (void)HotResources::parsePack(text);
    (void)parseStickerManifest(bytes, nullptr);
    const std::optional<SignedEnvelope> envelope = parseSignedEnvelope(bytes);
    if (!envelope)
        return 0;
    (void)verifySignedPayload(QStringLiteral("config"), *envelope, &keys);
    // A table whose key id matches makes the check reach the signature library.
    const TrustedKeys matching{{envelope->kid, keys.begin().value()}};
    (void)verifySignedPayload(QStringLiteral("resource"), *envelope, &matching);
    (void)parseConfigPayload(envelope->payload);
    (void)HotResources::parsePack(envelope->payload);
    QString error;
    (void)parseStickerManifest(envelope->payload.toUtf8(), &error);
    return 0;
}
