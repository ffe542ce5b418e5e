#include "deckcore/legacy/KXOldFormatText.h"

#include "platform/foundation/MacRoman.h"

#include <cstring>

namespace {

void appendUTF8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

std::string KXOldFormatMacRomanString(const uint8_t* bytes, size_t length)
{
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < length; ++i) appendUTF8(text, plat::macRomanToUnicode(bytes[i]));
    return text;
}

std::string KXOldFormatPascalString(const uint8_t* characters, size_t length)
{
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < length; ++i)
        appendUTF8(text, characters[i] < 32 ? char32_t(' ') : plat::macRomanToUnicode(characters[i]));
    return text;
}

std::string KXOldFormatASCIIString(const uint8_t* bytes, size_t length)
{
    return KXOldFormatMacRomanString(bytes, length);
}

const uint8_t* p2cstrcpyMy(uint8_t* destination, const uint8_t* source)
{
    const size_t length = source[0];
    if (length == 0) {
        destination[0] = 0;
        return source;
    }
    // memmove: the characters move one place down when both are the same buffer.
    std::memmove(destination, source + 1, length);
    for (size_t i = 0; i < length; ++i)
        if (destination[i] < 32) destination[i] = ' ';
    destination[length] = 0;
    return source + 1 + length;
}
