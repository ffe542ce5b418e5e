/*
 * Turns the old format's one-byte characters into UTF-8, or copies them as bytes into a zero-ended
 * string.
 */
#include "deckcore/legacy/KXOldFormatText.h"

#include "platform/foundation/MacRoman.h"
#include "platform/legacy/MacRomanText.h"
#include "platform/text/UTF8.h"

#include <cstring>

std::string KXOldFormatMacRomanString(const uint8_t* bytes, size_t length)
{
    return plat::stringFromMacRoman({ bytes, length });
}

std::string KXOldFormatPascalString(const uint8_t* characters, size_t length)
{
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < length; ++i)
        plat::appendUTF8(text, characters[i] < 32 ? char32_t(' ') : plat::macRomanToUnicode(characters[i]));
    return text;
}

std::string KXOldFormatASCIIString(const uint8_t* bytes, size_t length)
{
    return KXOldFormatMacRomanString(bytes, length);
}

const uint8_t* p2cstrcpyMy(uint8_t* destination, const uint8_t* source)
{
    // Read before the move, which overwrites this byte when both buffers are the same. A length of
    // 3 answers source + 4.
    const size_t length = source[0];
    if (length == 0) {
        destination[0] = 0;
        return source;
    }
    // memmove: the characters move one place down when both are the same buffer.
    std::memmove(destination, source + 1, length);
    for (size_t i = 0; i < length; ++i)
        if (destination[i] < 32) destination[i] = ' ';
    // The greatest length, 255, puts the zero at index 255, the last of the 256 bytes.
    destination[length] = 0;
    return source + 1 + length;
}
