#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellumo {

// Incremental SHA-256 (FIPS 180-4). Feed with update(), read once with finalHex();
// init() starts a new digest.
class Sha256 {
public:
    std::array<std::uint32_t, 8> state{};
    std::array<std::uint8_t, 64> block{};
    std::uint64_t buffered = 0;
    std::uint64_t total = 0;

    Sha256() { init(); }

    void init();
    void update(const void* data, std::size_t length);
    // Compression function over one 64-byte block.
    void transform(const std::uint8_t* data);
    // 64 lowercase hex digits; the context is spent afterwards.
    [[nodiscard]] std::string finalHex();
};

[[nodiscard]] std::string sha256Hex(std::string_view data);

}  // namespace pellumo
