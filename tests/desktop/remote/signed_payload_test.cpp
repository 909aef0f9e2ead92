/*
 * Checks the signed text format, the verification of signed envelopes, the parsing of envelopes
 * and the choice of keys by host. Most tests make a key pair at run time, sign a payload with it
 * and pass the envelope and the public key table to the verifier. The rejection tests then change
 * one aspect, such as the kind, the payload bytes, the key id or the signature, and expect a
 * refusal. The last two tests use the built-in key tables instead and sign nothing with them.
 */
#include "desktop/remote/signed_payload.h"

#include "tests/desktop/remote/remote_test_support.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

using test::TestSigner;

// The member order, the missing spaces and the unescaped "Hi" all matter: the cases below rewrite
// this text without changing what it means as JSON.
const QString kPayload = QStringLiteral(R"({"revision":3,"texts":{"a.b":"Hi"}})");

TEST(SignedPayload, SignedTextIsTagKindLineFeedPayload)
{
    const QByteArray text = signedText("config", kPayload);
    // The tag has 14 characters and its line feed makes 15, so the kind starts at offset 15.
    EXPECT_EQ(text.left(15), QByteArray("pellumo-sig-v1\n"));
    EXPECT_EQ(text.mid(15), "config\n" + kPayload.toUtf8());
    // An empty payload still leaves the line feed after the kind.
    EXPECT_EQ(signedText("resource", QString()), QByteArray("pellumo-sig-v1\nresource\n"));
}

TEST(SignedPayload, VerifiesOnlyTheExactPayloadKindAndKey)
{
    const TestSigner signer;
    const TrustedKeys keys = signer.keys();
    const SignedEnvelope good = signer.envelope("config", kPayload);
    // The untouched envelope has to pass first, or the refusals below would prove nothing.
    EXPECT_TRUE(verifySignedPayload("config", good, &keys));

    struct Case {
        const char* what;
        QString kind;
        SignedEnvelope envelope;
    };
    // This copy and the next two parse to the same JSON as the original but differ in bytes. They
    // must fail because the signature covers the text, not the parsed value.
    SignedEnvelope reordered = good;
    reordered.payload = QStringLiteral(R"({"texts":{"a.b":"Hi"},"revision":3})");
    SignedEnvelope spaced = good;
    spaced.payload = QStringLiteral(R"({"revision": 3,"texts":{"a.b":"Hi"}})");
    SignedEnvelope escaped = good;
    // In a raw string the escape reaches the payload as six characters; a JSON parser would turn
    // it back into "i".
    escaped.payload = QStringLiteral(R"({"revision":3,"texts":{"a.b":"H\u0069"}})");
    SignedEnvelope urlSafe = good;
    urlSafe.sig.replace('+', '-').replace('/', '_');
    SignedEnvelope junk = good;
    // A lenient Base64 decoder skips the asterisk and recovers the same 64 bytes, so this case
    // demands strict decoding.
    junk.sig.insert(4, QLatin1Char('*'));
    SignedEnvelope unknownKid = good;
    unknownKid.kid = "ffffffff";
    SignedEnvelope caseKid = good;
    // The signer's default id contains letters, so the upper-case form is a different string and
    // must not match the table.
    caseKid.kid = signer.kid().toUpper();
    SignedEnvelope flipped = good;
    QByteArray raw = QByteArray::fromBase64(good.sig.toLatin1());
    // Flips the lowest bit of one byte, which keeps the length at 64 and leaves the contents
    // wrong.
    raw[10] = char(raw[10] ^ 1);
    flipped.sig = QString::fromLatin1(raw.toBase64());
    SignedEnvelope shortSig = good;
    shortSig.sig = QString::fromLatin1(raw.left(63).toBase64());
    SignedEnvelope longSig = good;
    longSig.sig = QString::fromLatin1((raw + 'x').toBase64());
    SignedEnvelope empty = good;
    empty.sig.clear();

    const std::vector<Case> cases = {
        {"other kind", "resource", good},       {"members reordered", "config", reordered},
        {"whitespace", "config", spaced},       {"escaped differently", "config", escaped},
        {"url-safe alphabet", "config", urlSafe}, {"foreign character", "config", junk},
        {"unknown kid", "config", unknownKid},  {"kid in other case", "config", caseKid},
        {"flipped bit", "config", flipped},     {"63-byte signature", "config", shortSig},
        {"65-byte signature", "config", longSig}, {"empty signature", "config", empty},
    };
    for (const Case& c : cases) {
        // Without a plus or slash the replacement changes nothing, and the envelope would rightly
        // verify.
        if (c.what == std::string("url-safe alphabet") && urlSafe.sig == good.sig)
            continue;  // this signature happened to use neither character
        EXPECT_FALSE(verifySignedPayload(c.kind, c.envelope, &keys)) << c.what;
    }
}

TEST(SignedPayload, ResourceSignatureDoesNotPassAsConfig)
{
    const TestSigner signer;
    const TrustedKeys keys = signer.keys();
    // The same key signs the same payload in both lines; the kind inside the signed text is what
    // separates them.
    EXPECT_TRUE(verifySignedPayload("resource", signer.envelope("resource", kPayload), &keys));
    EXPECT_FALSE(verifySignedPayload("config", signer.envelope("resource", kPayload), &keys));
}

TEST(SignedPayload, EmptyPayloadSignsLikeAnyOther)
{
    const TestSigner signer;
    const TrustedKeys keys = signer.keys();
    EXPECT_TRUE(verifySignedPayload("config", signer.envelope("config", QString()), &keys));
}

TEST(SignedPayload, NullOrWrongSizedKeyRejects)
{
    const TestSigner signer;
    const SignedEnvelope good = signer.envelope("config", kPayload);
    EXPECT_FALSE(verifySignedPayload("config", good, nullptr));
    // The id is the right one, so the lookup finds an entry and the refusal has to come from the
    // 31-byte key.
    const TrustedKeys shortKey{{signer.kid(), signer.publicKey().left(31)}};
    EXPECT_FALSE(verifySignedPayload("config", good, &shortKey));
    // Same id but a freshly generated key pair: the lookup succeeds and the signature itself must
    // fail.
    const TestSigner other(signer.kid());
    const TrustedKeys otherKey = other.keys();
    EXPECT_FALSE(verifySignedPayload("config", good, &otherKey));
}

TEST(SignedPayload, EnvelopeReadsOnlyStringMembers)
{
    // A member of the wrong type reads as empty instead of failing the parse, and an unknown
    // member is ignored. A top-level array or truncated JSON gives no envelope at all.
    const auto envelope = parseSignedEnvelope(R"({"payload":"{}","sig":7,"kid":"ab","extra":1})");
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->payload, "{}");
    EXPECT_TRUE(envelope->sig.isEmpty());
    EXPECT_EQ(envelope->kid, "ab");
    EXPECT_FALSE(parseSignedEnvelope(R"(["payload"])"));
    EXPECT_FALSE(parseSignedEnvelope(R"({"payload":"{}","sig":"AAAA)"));  // truncated
}

TEST(SignedPayload, ProductionHostsPickTheProductionKey)
{
    const TrustedKeys production = trustedPayloadKeys(QUrl("https://api.pellumo.com/"));
    const TrustedKeys other = trustedPayloadKeys(QUrl("http://127.0.0.1:8080/"));
    ASSERT_EQ(production.size(), 1);
    ASSERT_EQ(other.size(), 1);
    EXPECT_NE(production.keys().first(), other.keys().first());
    for (const TrustedKeys& table : {production, other}) {
        // An Ed25519 public key is 32 bytes long, and the ids are eight lower-case hex digits.
        EXPECT_EQ(table.begin().value().size(), 32);
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}$").match(table.begin().key()).hasMatch());
    }

    // Scheme, port, path and letter case do not affect the match. The host must match as a whole,
    // so a subdomain in front or a longer domain behind is refused.
    for (const char* url : {"https://api.pellumo.com", "https://API.PELLUMO.COM/v1", "http://api.tessavo.com:8443/x"})
        EXPECT_TRUE(isOfficialApiHost(QUrl(url))) << url;
    for (const char* url : {"https://eu.api.pellumo.com", "https://api.pellumo.com.evil.net", "https://localhost"})
        EXPECT_FALSE(isOfficialApiHost(QUrl(url))) << url;
    EXPECT_EQ(trustedPayloadKeys(QUrl("https://Api.Tessavo.com:443")), production);
}

TEST(SignedPayload, OtherKeyFailsOnProductionHost)
{
    const TrustedKeys production = trustedPayloadKeys(QUrl("https://api.pellumo.com"));
    const TrustedKeys other = trustedPayloadKeys(QUrl("https://staging.example"));
    // Whatever the signature, a kid the table does not hold never verifies.
    SignedEnvelope envelope{"{}", QString::fromLatin1(QByteArray(64, 'a').toBase64()), other.keys().first()};
    EXPECT_FALSE(verifySignedPayload("config", envelope, &production));
}

}  // namespace
}  // namespace pellumo::desktop
