// Own SHA-256 against OpenSSL's EVP_sha256 over the same 64 MiB.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstdint>
#include <string>

#include "core/util/sha256.h"

namespace {

// Must stay a multiple of 1 MiB: both loops pass full 1,048,576-byte pieces, here 64 of them, and
// do not shorten a last one.
constexpr std::size_t kSize = 64u * 1024u * 1024u;

// Filled once from a fixed non-zero seed, before either timed loop starts, so both hashes read
// identical bytes in every run.
const std::string& data()
{
    static const std::string bytes = [] {
        std::string out(kSize, '\0');
        std::uint32_t x = 2463534242u;
        for (char& c : out) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // Keeps the low 8 bits of each 32-bit state, one generator step per byte.
            c = static_cast<char>(x);
        }
        return out;
    }();
    return bytes;
}

void BM_OwnSha256(benchmark::State& state)
{
    const std::string& bytes = data();
    for (auto _ : state) {
        // 1 MiB pieces, the way files are hashed.
        pellumo::Sha256 context;
        for (std::size_t at = 0; at < bytes.size(); at += 1048576)
            context.update(bytes.data() + at, 1048576);
        benchmark::DoNotOptimize(context.finalHex());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_OwnSha256)->Unit(benchmark::kMillisecond);

void BM_OpenSslSha256(benchmark::State& state)
{
    const std::string& bytes = data();
    // One context serves all passes, so its allocation is not timed; EVP_DigestInit_ex starts it
    // afresh for each digest.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        // Sized for the largest digest OpenSSL has; SHA-256 fills 32 bytes of it.
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        for (std::size_t at = 0; at < bytes.size(); at += 1048576)
            EVP_DigestUpdate(ctx, bytes.data() + at, 1048576);
        EVP_DigestFinal_ex(ctx, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_OpenSslSha256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
