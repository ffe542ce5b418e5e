/*
 * Converts between UTF-8 and UTF-16 one code point at a time, keeping no state between calls.
 * utf16FromUTF8 steps through its input with the index decodeUTF8 hands back, and utf8FromUTF16
 * joins surrogate pairs and passes each code point to appendUTF8. Malformed input in either
 * direction becomes U+FFFD instead of an error.
 */
#include "platform/text/UTF8.h"

#include <cstdint>

namespace plat {

size_t decodeUTF8(std::string_view s, size_t i, char32_t& out)
{
    auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b = byte(i);
    if (b < 0x80) {
        out = b;
        return i + 1;
    }
    size_t need;
    // Narrowing this range for four lead bytes is enough to keep out overlong forms, surrogates
    // and values above U+10FFFF, so the finished cp needs no check. E0 80 80 stops at the first 80
    // and yields three replacements, one per byte.
    uint8_t lo = 0x80, hi = 0xBF; // the allowed range of the first continuation byte
    char32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0; // overlong
        if (b == 0xED) hi = 0x9F; // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        cp = b & 0x07;
        if (b == 0xF0) lo = 0x90; // overlong
        if (b == 0xF4) hi = 0x8F; // above U+10FFFF
    } else {
        // Stray continuation bytes, C0 and C1 (which could only begin overlong forms) and F5 to FF
        // end here.
        out = ReplacementCharacter;
        return i + 1;
    }
    size_t k = i + 1;
    for (size_t n = 0; n < need; ++n, ++k) {
        if (k >= s.size()) {
            out = ReplacementCharacter;
            return k;
        }
        uint8_t c = byte(k);
        uint8_t min = n == 0 ? lo : 0x80, max = n == 0 ? hi : 0xBF;
        if (c < min || c > max) {
            out = ReplacementCharacter;
            // The offending byte is not consumed: in E2 82 41 the first two bytes give one U+FFFD,
            // and 41 is read next as "A".
            return k;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 2, 82, 20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    out = cp;
    return k;
}

void appendUTF8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = ReplacementCharacter;
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        // U+00E9 gives C3 A9: the top bits 3 go into the lead byte, the low six bits 29 into the
        // next.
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

std::u16string utf16FromUTF8(std::string_view text)
{
    std::u16string out;
    // Enough for any input, since no character takes more units than it had bytes.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        i = decodeUTF8(text, i, c);
        if (c >= 0xD800 && c <= 0xDFFF) c = ReplacementCharacter;
        if (c < 0x10000) {
            out.push_back(char16_t(c));
        } else {
            // U+1F600 leaves F600: the upper ten bits 3D give D83D, the lower ten 200 give DE00.
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        }
    }
    return out;
}

std::string utf8FromUTF16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        // A high surrogate at the end, or before anything but a low one, is replaced alone; the
        // unit after it is then read on its own.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            appendUTF8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUTF8(out, ReplacementCharacter);
        } else {
            appendUTF8(out, u);
        }
    }
    return out;
}

} // namespace plat
