/*
 * Converts Mac OS Roman bytes to UTF-8 one at a time; the length-prefixed form drops its length
 * byte and uses the same loop.
 */
#include "platform/legacy/MacRomanText.h"

#include "platform/foundation/MacRoman.h"
#include "platform/text/UTF8.h"

#include <algorithm>

namespace plat {

std::string stringFromMacRoman(std::span<const uint8_t> bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (uint8_t byte : bytes) appendUTF8(text, macRomanToUnicode(byte));
    return text;
}

std::string stringFromPascalString(std::span<const uint8_t> bytes)
{
    if (bytes.empty()) return {};
    // A length byte of 5 before only 3 bytes gives 3.
    size_t length = std::min<size_t>(bytes[0], bytes.size() - 1);
    return stringFromMacRoman(bytes.subspan(1, length));
}

} // namespace plat
