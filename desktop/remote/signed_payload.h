// Signed remote documents: the envelope, the exact signed bytes, the trusted Ed25519 keys and the check.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace pellumo::desktop {

// Key id -> raw 32-byte Ed25519 public key.
using TrustedKeys = QHash<QString, QByteArray>;

struct SignedEnvelope {
    QString payload;  // verified and parsed exactly as received
    QString sig;      // standard Base64 of the 64-byte signature
    QString kid;
};

// Reads "payload", "sig" and "kid"; a missing member or one of another type reads as empty.
[[nodiscard]] SignedEnvelope signedEnvelopeFromJson(const QJsonObject& object);

// The envelope of a JSON text; no value when the text is not a JSON object.
[[nodiscard]] std::optional<SignedEnvelope> parseSignedEnvelope(const QByteArray& json);

// Domain tag, kind, line feed, payload: the message given to Ed25519.
[[nodiscard]] QByteArray signedText(const QString& kind, const QString& payload);

// True only when the signature verifies for this kind with the key its kid names. A null table is empty.
[[nodiscard]] bool verifySignedPayload(const QString& kind, const SignedEnvelope& envelope, const TrustedKeys* keys);

// The REST server is one of the two production API hosts (host only, any case, any port).
[[nodiscard]] bool isOfficialApiHost(const QUrl& apiUrl);

// One entry: the production key on the production hosts, the other key everywhere else.
[[nodiscard]] TrustedKeys trustedPayloadKeys(const QUrl& apiUrl);

}  // namespace pellumo::desktop
