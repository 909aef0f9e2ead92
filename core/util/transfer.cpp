/*
 * Turns UTF-8 text into native paths, hands out request ids, hashes files block by block and
 * reduces an HTTP reply to one result code. sha256File opens its file through utf8Path, so a badly
 * encoded path throws instead of returning false. apiErrorCode parses the reply body and moves its
 * "data" member out on code 0. The request counter is the state shared between calls, and it is
 * atomic.
 */
#include "core/util/transfer.h"

#include <atomic>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include "core/util/json.h"
#include "core/util/sha256.h"

namespace pellumo {

namespace {

constexpr std::size_t kReadBlock = 1048576;

std::atomic<std::uint64_t> requestCounter{1};

// Length of the well-formed UTF-8 sequence at `p` (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0 when it is not one.
std::size_t utf8SequenceLength(const unsigned char* p, std::size_t left)
{
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // Bounds for the second byte alone; later bytes may use the full 0x80 to 0xBF. ED A0 80 would
    // encode the surrogate U+D800: lead 0xED lowers `high` to 0x9F, 0xA0 exceeds it, and the
    // result is 0.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Must precede the reads of p[1] and beyond, or a sequence cut off at the end of the text
    // would be read past its last byte.
    if (left < length)
        return 0;
    if (p[1] < low || p[1] > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (p[k] < 0x80 || p[k] > 0xBF)
            return 0;
    }
    return length;
}

bool isUtf8(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t left = text.size();
    while (left > 0) {
        const std::size_t n = utf8SequenceLength(p, left);
        if (n == 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// The last member named `key`, moved out of `object`; null when absent.
JsonValue takeMember(JsonValue& object, const std::string& key)
{
    for (auto it = object.members.rbegin(); it != object.members.rend(); ++it) {
        if (it->first == key)
            return std::move(it->second);
    }
    return JsonValue();
}

// Status 502 gives -1, while 404, or 200 with a body that is not JSON, gives -3.
std::int32_t malformedReplyCode(std::int32_t status)
{
    return status > 499 ? -1 : -3;
}

}  // namespace

std::filesystem::path utf8Path(const std::string& text)
{
    // The POSIX standard library takes any bytes as a path; the Windows client refuses these.
    if (!isUtf8(text))
        throw std::filesystem::filesystem_error("Cannot convert character sequence",
                                                std::make_error_code(std::errc::illegal_byte_sequence));
    // The char8_t string makes the path constructor read the bytes as UTF-8; from a plain
    // std::string, Windows would apply its narrow code page.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::uint64_t nextRequestId()
{
    return requestCounter.fetch_add(1, std::memory_order_seq_cst);
}

bool sha256File(const std::string& path, std::string& digest, std::uint64_t& size)
{
    std::ifstream in(utf8Path(path), std::ios::in | std::ios::binary);
    if (!in.is_open())
        return false;
    Sha256 context;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kReadBlock);
    size = 0;
    for (;;) {
        in.read(buffer.get(), static_cast<std::streamsize>(kReadBlock));
        // The last, short read sets eofbit and failbit yet still delivers bytes, so they are
        // hashed before the stream state is tested. A file of 1,500,000 bytes arrives as 1,048,576
        // and then 451,424.
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0)
            break;
        context.update(buffer.get(), got);
        size += got;
        if (!in)
            break;
    }
    // End of file also sets failbit, so bad() is what tells a real read error. In that case `size`
    // already holds a partial count, while `digest` is unchanged.
    if (in.bad())
        return false;
    digest = context.finalHex();
    return true;
}

std::int32_t apiErrorCode(const HttpResponse& response, JsonValue& data)
{
    if (response.status == 0)
        return -1;
    std::optional<JsonValue> reply = parseJson(response.body);
    if (!reply)
        return malformedReplyCode(response.status);
    const JsonValue& code = reply->get("code");
    if (code.kind != JsonKind::Number)
        return malformedReplyCode(response.status);
    const auto result = static_cast<std::int32_t>(static_cast<std::uint32_t>(code.intValue));
    // On any other code `data` keeps its former value; on success without a "data" member it
    // becomes null.
    if (result == 0)
        data = takeMember(*reply, "data");
    return result;
}

}  // namespace pellumo
