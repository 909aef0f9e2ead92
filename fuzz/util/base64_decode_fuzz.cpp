// Any input: no crash and no undefined behaviour; what decodes re-encodes to a text of the
// same length, and every input survives an encode/decode round trip.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/util/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto decoded = pellumo::base64Decode(text)) {
        if (pellumo::base64Encode(*decoded).size() != size)
            std::abort();
    }
    const auto back = pellumo::base64Decode(pellumo::base64Encode(text));
    if (!back || *back != text)
        std::abort();
    return 0;
}
