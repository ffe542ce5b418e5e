/*
 * Converts text between UTF-8, UTF-16 and single code points, folds case one character at a time,
 * and maps Mac OS Roman bytes to Unicode and back. The UTF-8 readers share decodeUTF8, which
 * consumes at least one byte per call, so their loops end on malformed input too. The UTF-16
 * readers step by the unit count that KXCodePointAt or KXCodePointBefore reports. Malformed UTF-8
 * turns into U+FFFD rather than an error; a caller that must tell the difference asks
 * KXIsValidUTF8 first.
 */
#include "deckcore/util/KXUnicode.h"

#include <locale.h>
#include <wctype.h>

namespace {

// Decodes one character starting at `i` and answers the index after it. A malformed sequence
// answers U+FFFD for its longest valid beginning (at least one byte), so that the bytes after
// it are read again as the start of the next character.
size_t decodeUTF8(std::string_view s, size_t i, char32_t& out)
{
    // The cast keeps bytes from 0x80 up positive where char is signed. The first read is
    // unchecked, so i must be less than s.size().
    auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b = byte(i);
    if (b < 0x80) {
        out = b;
        return i + 1;
    }
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF; // the allowed range of the first continuation byte
    char32_t cp;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to the last
    // branch, as do stray continuation bytes and 0xF5 and above.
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
        out = KXReplacementCharacter;
        return i + 1;
    }
    size_t k = i + 1;
    for (size_t n = 0; n < need; ++n, ++k) {
        // Text that ends inside a sequence gives one U+FFFD for the whole remainder, and k then
        // equals s.size().
        if (k >= s.size()) {
            out = KXReplacementCharacter;
            return k;
        }
        uint8_t c = byte(k);
        uint8_t min = n == 0 ? lo : 0x80, max = n == 0 ? hi : 0xBF;
        if (c < min || c > max) {
            out = KXReplacementCharacter;
            // The offending byte is left unread: E2 82 41 gives U+FFFD with k at 41, which the
            // next call decodes as 'A'.
            return k;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    out = cp;
    return k;
}

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Bytes 0x80 to 0xFF of Mac OS Roman (the euro sign at 0xDB, the Apple logo's private-use
// character at 0xF0).
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4,
    0x00C5,
    0x00C7,
    0x00C9,
    0x00D1,
    0x00D6,
    0x00DC,
    0x00E1,
    0x00E0,
    0x00E2,
    0x00E4,
    0x00E3,
    0x00E5,
    0x00E7,
    0x00E9,
    0x00E8,
    0x00EA,
    0x00EB,
    0x00ED,
    0x00EC,
    0x00EE,
    0x00EF,
    0x00F1,
    0x00F3,
    0x00F2,
    0x00F4,
    0x00F6,
    0x00F5,
    0x00FA,
    0x00F9,
    0x00FB,
    0x00FC,
    0x2020,
    0x00B0,
    0x00A2,
    0x00A3,
    0x00A7,
    0x2022,
    0x00B6,
    0x00DF,
    0x00AE,
    0x00A9,
    0x2122,
    0x00B4,
    0x00A8,
    0x2260,
    0x00C6,
    0x00D8,
    0x221E,
    0x00B1,
    0x2264,
    0x2265,
    0x00A5,
    0x00B5,
    0x2202,
    0x2211,
    0x220F,
    0x03C0,
    0x222B,
    0x00AA,
    0x00BA,
    0x03A9,
    0x00E6,
    0x00F8,
    0x00BF,
    0x00A1,
    0x00AC,
    0x221A,
    0x0192,
    0x2248,
    0x2206,
    0x00AB,
    0x00BB,
    0x2026,
    0x00A0,
    0x00C0,
    0x00C3,
    0x00D5,
    0x0152,
    0x0153,
    0x2013,
    0x2014,
    0x201C,
    0x201D,
    0x2018,
    0x2019,
    0x00F7,
    0x25CA,
    0x00FF,
    0x0178,
    0x2044,
    0x20AC,
    0x2039,
    0x203A,
    0xFB01,
    0xFB02,
    0x2021,
    0x00B7,
    0x201A,
    0x201E,
    0x2030,
    0x00C2,
    0x00CA,
    0x00C1,
    0x00CB,
    0x00C8,
    0x00CD,
    0x00CE,
    0x00CF,
    0x00CC,
    0x00D3,
    0x00D4,
    0xF8FF,
    0x00D2,
    0x00DA,
    0x00DB,
    0x00D9,
    0x0131,
    0x02C6,
    0x02DC,
    0x00AF,
    0x02D8,
    0x02D9,
    0x02DA,
    0x00B8,
    0x02DD,
    0x02DB,
    0x02C7,
};

// The C library's case mappings of the built-in UTF-8 locale, made once for the process (a
// function-local static is made once even when several threads ask first).
locale_t unicodeLocale()
{
    // A failed newlocale leaves null here for the rest of the process, as the initializer is not
    // run again.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

bool KXIsValidUTF8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        size_t next = decodeUTF8(text, i, c);
        // U+FFFD may also be properly encoded in the text. The length alone cannot tell, since a
        // four-byte sequence cut after three bytes also advances by 3, so the bytes are compared.
        if (c == KXReplacementCharacter && !(next - i == 3 && text.substr(i, 3) == "\xEF\xBF\xBD")) return false;
        i = next;
    }
    return true;
}

std::u16string KXUTF16FromUTF8(std::string_view text)
{
    std::u16string out;
    // Enough for any input: a sequence of one to three bytes gives one unit, and four bytes give
    // two.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        i = decodeUTF8(text, i, c);
        KXAppendUTF16(out, c);
    }
    return out;
}

std::string KXUTF8FromUTF16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t units;
        char32_t c = KXCodePointAt(text, i, &units);
        // KXCodePointAt hands back an unpaired surrogate as it stands, and UTF-8 cannot encode
        // one.
        if (isHighSurrogate(c) || isLowSurrogate(c)) c = KXReplacementCharacter;
        KXAppendUTF8(out, c);
        i += units;
    }
    return out;
}

// Counts what KXUTF16FromUTF8 would produce, malformed input included, without building the
// string.
size_t KXUTF16Length(std::string_view text)
{
    size_t n = 0;
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        i = decodeUTF8(text, i, c);
        n += c > 0xFFFF ? 2 : 1;
    }
    return n;
}

void KXAppendUTF8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || isHighSurrogate(c) || isLowSurrogate(c)) c = KXReplacementCharacter;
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

void KXAppendUTF16(std::u16string& out, char32_t c)
{
    if (c > 0x10FFFF) c = KXReplacementCharacter;
    if (c < 0x10000) {
        out.push_back(char16_t(c));
    } else {
        // The 20 bits left after the subtraction are split in halves: U+1F600 becomes 0xF600,
        // giving 0xD83D and 0xDE00.
        c -= 0x10000;
        out.push_back(char16_t(0xD800 + (c >> 10)));
        out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    }
}

// A count of 0 units marks a position past the end, which the returned 0 alone does not, as U+0000
// is also 0. A position on the second half of a pair yields that low surrogate alone.
char32_t KXCodePointAt(std::u16string_view text, size_t position, size_t* units)
{
    if (position >= text.size()) {
        if (units) *units = 0;
        return 0;
    }
    char32_t u = text[position];
    if (isHighSurrogate(u) && position + 1 < text.size() && isLowSurrogate(text[position + 1])) {
        if (units) *units = 2;
        return 0x10000 + ((u - 0xD800) << 10) + (char32_t(text[position + 1]) - 0xDC00);
    }
    if (units) *units = 1;
    return u;
}

// Mirrors KXCodePointAt for walking backwards: the character ends just before position, and the
// caller subtracts the units. Between the halves of a pair it yields the high surrogate alone.
char32_t KXCodePointBefore(std::u16string_view text, size_t position, size_t* units)
{
    if (position == 0 || position > text.size()) {
        if (units) *units = 0;
        return 0;
    }
    char32_t u = text[position - 1];
    if (isLowSurrogate(u) && position >= 2 && isHighSurrogate(text[position - 2])) {
        if (units) *units = 2;
        return 0x10000 + ((char32_t(text[position - 2]) - 0xD800) << 10) + (u - 0xDC00);
    }
    if (units) *units = 1;
    return u;
}

char32_t KXFoldCase(char32_t c)
{
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    locale_t locale = unicodeLocale();
    // Without the locale only ASCII is folded.
    if (!locale) return c;
    // Upper then lower case brings variants such as final sigma and the long s together.
    wint_t upper = towupper_l(wint_t(c), locale);
    return char32_t(towlower_l(upper, locale));
}

char32_t KXMacRomanToUnicode(uint8_t byte)
{
    return byte < 0x80 ? char32_t(byte) : char32_t(kMacRomanHigh[byte - 0x80]);
}

// Returns int so that -1 can mean no such character, outside the byte range 0 to 255. U+20AC is
// found at index 0x5B and gives 0xDB.
int KXUnicodeToMacRoman(char32_t c)
{
    if (c < 0x80) return int(c);
    for (int i = 0; i < 128; ++i)
        if (kMacRomanHigh[i] == c) return 0x80 + i;
    return -1;
}
