/*
 * Computes SHA-256 over data given in pieces and returns the digest as 64 lowercase hex digits.
 * update sends full 64-byte blocks to compress and keeps the remainder for the next call; finalHex
 * pads that remainder and prints the eight state words. compress picks a block function on first
 * use, the one built on SHA instructions where the processor has them and the portable one
 * otherwise, and both leave the same state. After finalHex the object needs init before it can
 * take another message.
 */
#include "core/util/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(PELLUMO_SHA256_PORTABLE_ONLY)
// Needs the target attribute and cpuid.h of GCC or Clang on x86-64. Defining
// PELLUMO_SHA256_PORTABLE_ONLY leaves just the portable function.
#define PELLUMO_SHA_NI 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace pellumo {

namespace {

// Aligned to 16 bytes because shaNiQuad reads four constants at a time with an aligned load, which
// faults on other addresses.
alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t kInitial[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

inline std::uint32_t rotr(std::uint32_t x, int n)
{
    // n must be from 1 to 31; with 0 the left shift would be by 32, which is undefined. The
    // callers pass constants from 2 to 25.
    return (x >> n) | (x << (32 - n));
}

inline std::uint32_t loadBigEndian(const std::uint8_t* p)
{
    // Built from single bytes, so neither host byte order nor alignment matters: 01 02 03 04 gives
    // 0x01020304. Widening first keeps the shift by 24 out of a signed int.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// Portable compression, rounds fully unrolled with the eight working variables rotated by name.
void compressPortable(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks)
{
    for (; blocks > 0; --blocks, data += 64) {
        // A ring of sixteen words stands in for the full schedule of 64, as each new word depends
        // only on the sixteen before it.
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = loadBigEndian(data + 4 * i);
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

// Only d and h change; the next round passes the names shifted by one, so no values are moved. wi
// must be used exactly once, because PELLUMO_SHA_W changes the ring when evaluated.
#define PELLUMO_SHA_ROUND(a, b, c, d, e, f, g, h, i, wi)                                      \
    do {                                                                                      \
        const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) +               \
                                 ((e & f) ^ (~e & g)) + kRound[i] + (wi);                     \
        const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) +                   \
                                 ((a & b) ^ (a & c) ^ (b & c));                               \
        d += t1;                                                                              \
        h = t1 + t2;                                                                          \
    } while (0)
// Replaces the word from sixteen rounds ago in place, so it must run once per round and in order.
// For round 20, w[4] holds word 4 and receives words 18, 13 and 5 from w[2], w[13] and w[5].
#define PELLUMO_SHA_W(i)                                                                      \
    (w[(i) & 15] += (rotr(w[((i) + 14) & 15], 17) ^ rotr(w[((i) + 14) & 15], 19) ^           \
                     (w[((i) + 14) & 15] >> 10)) +                                            \
                    w[((i) + 9) & 15] +                                                       \
                    (rotr(w[((i) + 1) & 15], 7) ^ rotr(w[((i) + 1) & 15], 18) ^               \
                     (w[((i) + 1) & 15] >> 3)))
// After eight rounds the names are back where they started, so the next group can begin with a
// again.
#define PELLUMO_SHA_EIGHT(i, W)                                                               \
    PELLUMO_SHA_ROUND(a, b, c, d, e, f, g, h, (i) + 0, W((i) + 0));                           \
    PELLUMO_SHA_ROUND(h, a, b, c, d, e, f, g, (i) + 1, W((i) + 1));                           \
    PELLUMO_SHA_ROUND(g, h, a, b, c, d, e, f, (i) + 2, W((i) + 2));                           \
    PELLUMO_SHA_ROUND(f, g, h, a, b, c, d, e, (i) + 3, W((i) + 3));                           \
    PELLUMO_SHA_ROUND(e, f, g, h, a, b, c, d, (i) + 4, W((i) + 4));                           \
    PELLUMO_SHA_ROUND(d, e, f, g, h, a, b, c, (i) + 5, W((i) + 5));                           \
    PELLUMO_SHA_ROUND(c, d, e, f, g, h, a, b, (i) + 6, W((i) + 6));                           \
    PELLUMO_SHA_ROUND(b, c, d, e, f, g, h, a, (i) + 7, W((i) + 7))
#define PELLUMO_SHA_W_PLAIN(i) w[(i) & 15]

        PELLUMO_SHA_EIGHT(0, PELLUMO_SHA_W_PLAIN);
        PELLUMO_SHA_EIGHT(8, PELLUMO_SHA_W_PLAIN);
        PELLUMO_SHA_EIGHT(16, PELLUMO_SHA_W);
        PELLUMO_SHA_EIGHT(24, PELLUMO_SHA_W);
        PELLUMO_SHA_EIGHT(32, PELLUMO_SHA_W);
        PELLUMO_SHA_EIGHT(40, PELLUMO_SHA_W);
        PELLUMO_SHA_EIGHT(48, PELLUMO_SHA_W);
        PELLUMO_SHA_EIGHT(56, PELLUMO_SHA_W);

#undef PELLUMO_SHA_W_PLAIN
#undef PELLUMO_SHA_EIGHT
#undef PELLUMO_SHA_W
#undef PELLUMO_SHA_ROUND

        // The block's result is added to the state it began with, which carries the hash on to the
        // next block.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#if defined(PELLUMO_SHA_NI)

// Lets these functions use the instructions without raising the requirements of the whole build,
// so they may run only after cpuHasShaNi has returned true.
#define PELLUMO_SHA_NI_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds of the SHA extensions; the message schedule lives in m[0..3], rotating.
template <int G>
PELLUMO_SHA_NI_TARGET __attribute__((always_inline)) inline void shaNiQuad(__m128i& state0, __m128i& state1, __m128i* m)
{
    // Quad G covers rounds 4G to 4G + 3. Each sha256rnds2 does two rounds with the low two words
    // of msg and swaps the roles of the two state halves, so after both calls state0 is ABEF
    // again.
    __m128i msg = _mm_add_epi32(m[G % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * G)));
    state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
    if constexpr (G >= 3 && G <= 14) {
        // Completes the words for quad G + 1. tmp holds the words seven places back, taken from
        // the previous and current quads, so this must come before the msg1 step below overwrites
        // the previous quad.
        const __m128i tmp = _mm_alignr_epi8(m[G % 4], m[(G + 3) % 4], 4);
        m[(G + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(m[(G + 1) % 4], tmp), m[G % 4]);
    }
    // Moves the upper two words down for the second pair of rounds.
    msg = _mm_shuffle_epi32(msg, 0x0E);
    state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
    // Begins the words for quad G + 3 in the slot that is no longer needed. It stops at G = 12,
    // since quad 15 is the last.
    if constexpr (G >= 1 && G <= 12)
        m[(G + 3) % 4] = _mm_sha256msg1_epu32(m[(G + 3) % 4], m[G % 4]);
}

PELLUMO_SHA_NI_TARGET void compressShaNi(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks)
{
    // Reverses the bytes within each 32-bit word, as the message is big-endian and the processor
    // little-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

    // The instructions want the state as ABEF and CDGH.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    // From the lowest lane up, tmp is b a d c and state1 is h g f e. This takes f e b a, and the
    // blend below then makes h g d c, so state1 must not be overwritten before this line.
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);

    for (; blocks > 0; --blocks, data += 64) {
        // The state stays in registers in this order across all blocks, so the reordering is paid
        // once per call and long runs gain from it.
        const __m128i abefSave = state0;
        const __m128i cdghSave = state1;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        shaNiQuad<0>(state0, state1, m);
        shaNiQuad<1>(state0, state1, m);
        shaNiQuad<2>(state0, state1, m);
        shaNiQuad<3>(state0, state1, m);
        shaNiQuad<4>(state0, state1, m);
        shaNiQuad<5>(state0, state1, m);
        shaNiQuad<6>(state0, state1, m);
        shaNiQuad<7>(state0, state1, m);
        shaNiQuad<8>(state0, state1, m);
        shaNiQuad<9>(state0, state1, m);
        shaNiQuad<10>(state0, state1, m);
        shaNiQuad<11>(state0, state1, m);
        shaNiQuad<12>(state0, state1, m);
        shaNiQuad<13>(state0, state1, m);
        shaNiQuad<14>(state0, state1, m);
        shaNiQuad<15>(state0, state1, m);
        state0 = _mm_add_epi32(state0, abefSave);
        state1 = _mm_add_epi32(state1, cdghSave);
    }

    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    // Undoes the reordering: tmp is a b e f and state1 is g h c d, giving a b c d here and e f g h
    // on the next line.
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

bool cpuHasShaNi()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    // Read before the second query, which overwrites ecx. Both SSE levels are checked because
    // compressShaNi also uses their shuffle, align and blend instructions.
    const bool ssse3 = (ecx & (1u << 9)) != 0;
    const bool sse41 = (ecx & (1u << 19)) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    const bool sha = (ebx & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
}

#endif

using CompressFn = void (*)(std::uint32_t*, const std::uint8_t*, std::size_t);

CompressFn pickCompress()
{
#if defined(PELLUMO_SHA_NI)
    if (cpuHasShaNi())
        return compressShaNi;
#endif
    return compressPortable;
}

void compress(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks)
{
    // Chosen once, on the first call; initialisation of a local static is thread-safe, so hashing
    // may start on several threads.
    static const CompressFn fn = pickCompress();
    fn(state, data, blocks);
}

}  // namespace

// Must run before an object is used again, since finalHex leaves the old state and total in place.
void Sha256::init()
{
    std::memcpy(state.data(), kInitial, sizeof kInitial);
    block.fill(0);
    buffered = 0;
    total = 0;
}

// Runs one 64-byte block straight into the state. It bypasses both the buffer and total, so
// finalHex does not count these bytes in the length.
void Sha256::transform(const std::uint8_t* data)
{
    compress(state.data(), data, 1);
}

void Sha256::update(const void* data, std::size_t length)
{
    // Returns before any memcpy, so a null pointer with length zero is fine.
    if (length == 0)
        return;
    auto bytes = static_cast<const std::uint8_t*>(data);
    total += length;
    if (buffered > 0) {
        // Fills a started block first. With 10 bytes waiting and 200 arriving, 54 complete the
        // block, two whole blocks follow directly and 18 stay buffered.
        const std::size_t take = std::min<std::size_t>(length, 64 - buffered);
        std::memcpy(block.data() + buffered, bytes, take);
        buffered += take;
        bytes += take;
        length -= take;
        if (buffered < 64)
            return;
        compress(state.data(), block.data(), 1);
        buffered = 0;
    }
    // Whole blocks straight from the caller's buffer.
    const std::size_t blocks = length / 64;
    if (blocks > 0) {
        compress(state.data(), bytes, blocks);
        bytes += blocks * 64;
        length -= blocks * 64;
    }
    // The buffer is empty at this point and fewer than 64 bytes remain, so buffered stays below 64
    // between calls.
    if (length > 0) {
        std::memcpy(block.data(), bytes, length);
        buffered = length;
    }
}

std::string Sha256::finalHex()
{
    const std::uint64_t bits = total * 8;
    // There is room for this byte, since update leaves at most 63 in the block.
    block[buffered++] = 0x80;
    // The last eight bytes are reserved for the length. A remainder of 55 bytes still fits in one
    // block; with 56, buffered is now 57 and a second block is needed.
    if (buffered > 56) {
        std::memset(block.data() + buffered, 0, 64 - buffered);
        compress(state.data(), block.data(), 1);
        buffered = 0;
    }
    std::memset(block.data() + buffered, 0, 56 - buffered);
    // The bit count goes in highest byte first: for a three-byte message it is 24, so byte 63 is
    // 0x18 and the seven before it are zero.
    for (int i = 0; i < 8; ++i)
        block[56 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    compress(state.data(), block.data(), 1);
    buffered = 0;

    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(64, '0');
    for (std::size_t i = 0; i < 8; ++i) {
        // Highest four bits of each word first, so a word 0x6a09e667 prints as 6a09e667 on any
        // host.
        for (std::size_t k = 0; k < 8; ++k)
            hex[i * 8 + k] = kHex[(state[i] >> (28 - 4 * k)) & 0x0F];
    }
    return hex;
}

std::string sha256Hex(std::string_view data)
{
    Sha256 context;
    context.update(data.data(), data.size());
    return context.finalHex();
}

}  // namespace pellumo
