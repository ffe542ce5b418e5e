#include "deckcore/audio/CAException.h"

#include <string>

namespace {

// A status of four printable characters reads as them ('what'), any other as its number.
std::string describe(int32_t status)
{
    const uint32_t code = uint32_t(status);
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) return std::to_string(status);
        text += c;
    }
    return "'" + text + "'";
}

} // namespace

CAException::CAException(int32_t status)
    : plat::Exception("CAException", "audio error " + describe(status),
        plat::Dictionary { { "status", plat::Value(int64_t(status)) } })
    , status_(status)
{
}
