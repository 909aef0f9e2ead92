/*
 * Checks SHA-256 hashing in three ways: against fixed digests, against itself with the input cut
 * into different pieces, and against OpenSSL. sha256Hex hashes a string in one call, while a
 * Sha256 object takes bytes through update, gives the digest through finalHex and is made ready
 * for another message by init. Some tests read its state, buffered and total members directly, so
 * these are part of what the tests hold fixed.
 */
#include "core/util/sha256.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

// Built twice: against the library (hardware path where the CPU has one) and the portable code alone.
#if defined(PELLUMO_SHA256_PORTABLE_ONLY)
#define SHA256_SUITE Sha256Portable
#else
// TEST passes its arguments through another macro before joining them into a class name, so this
// name is expanded first. The two builds therefore report their results under different suite
// names.
#define SHA256_SUITE Sha256
#endif

namespace pellumo {
namespace {

struct DigestCase {
    std::string message;
    std::string digest;
};

// 56 bytes long, so the padding byte and the 8-byte length no longer fit in the first 64-byte
// block (56 + 1 + 8 = 65) and a second one is needed.
const std::string kTwoBlockMessage = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

TEST(SHA256_SUITE, MatchesPublishedExamples)
{
    const std::vector<DigestCase> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {kTwoBlockMessage, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        // Around the padding boundaries: 55 bytes fit one final block, 56 need two.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha256Hex(c.message), c.digest) << c.message.size() << " bytes";
}

TEST(SHA256_SUITE, OneMillionLettersA)
{
    const std::string million(1000000, 'a');
    EXPECT_EQ(sha256Hex(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    // Each call adds 1000 bytes, which is 15 blocks and 40 bytes over, so the leftover has to be
    // carried correctly from one update to the next.
    Sha256 context;
    for (int i = 0; i < 1000; ++i)
        context.update(million.data(), 1000);
    EXPECT_EQ(context.finalHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(SHA256_SUITE, PiecesOfAnySizeGiveTheSameDigest)
{
    std::string data(3000, '\0');
    // The pattern starts 7, 138, 13 and repeats only after 256 bytes, so bytes that are swapped,
    // dropped or read from a wrong nearby offset change the digest.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    const std::string whole = sha256Hex(data);

    std::mt19937 rng(42);
    for (int round = 0; round < 200; ++round) {
        // Every third round uses pieces of at most 3 bytes, which fill the buffer in tiny steps.
        // The others go up to 150 bytes and can span more than two blocks in one call. Zero-length
        // pieces occur in both.
        std::uniform_int_distribution<std::size_t> piece(0, static_cast<std::size_t>(round % 3 == 0 ? 3 : 150));
        Sha256 context;
        std::size_t at = 0;
        while (at < data.size()) {
            // Caps the last piece at what is left, so the total comes to exactly 3000 bytes.
            const std::size_t n = std::min(piece(rng), data.size() - at);
            context.update(data.data() + at, n);
            at += n;
        }
        EXPECT_EQ(context.total, data.size());
        ASSERT_EQ(context.finalHex(), whole) << "round " << round;
    }
}

TEST(SHA256_SUITE, InitStartsANewDigest)
{
    Sha256 context;
    // Leaves a finished digest and used-up state behind, so the later result is right only if init
    // clears everything.
    context.update("junk", 4);
    (void)context.finalHex();
    context.init();
    EXPECT_EQ(context.buffered, 0u);
    EXPECT_EQ(context.total, 0u);
    context.update("abc", 3);
    EXPECT_EQ(context.finalHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SHA256_SUITE, ZeroLengthUpdateChangesNothing)
{
    Sha256 context;
    context.update("ab", 2);
    // A full copy taken with two bytes still buffered, to compare against after the empty update.
    // A null pointer has to be accepted when the length is zero.
    const Sha256 before = context;
    context.update(nullptr, 0);
    EXPECT_EQ(context.state, before.state);
    EXPECT_EQ(context.buffered, before.buffered);
    EXPECT_EQ(context.total, before.total);
}

std::string opensslHex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of each byte goes first, so 0xBA becomes "ba", matching the lowercase form
        // of sha256Hex.
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

TEST(SHA256_SUITE, AgreesWithAnIndependentImplementation)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    // Lengths 0 to 199 are tried one by one and so cross the padding and block boundaries several
    // times. After that the step of 37, which shares no factor with 64, keeps landing at new
    // offsets within a block, up to 570.
    for (std::size_t length = 0; length < 600; length += (length < 200 ? 1 : 37)) {
        std::string data(length, '\0');
        for (char& c : data)
            c = static_cast<char>(byte(rng));
        ASSERT_EQ(sha256Hex(data), opensslHex(data)) << length << " bytes";
    }
}

}  // namespace
}  // namespace pellumo
