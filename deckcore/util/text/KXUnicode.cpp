#include "deckcore/util/text/KXUnicode.h"

#include <locale.h>
#include <wctype.h>

namespace {

// Decodes one character starting at `i` and answers the index after it. A malformed sequence
// answers U+FFFD for its longest valid beginning (at least one byte), so that the bytes after
// it are read again as the start of the next character.
size_t decodeUTF8(std::string_view s, size_t i, char32_t& out)
{
    auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b = byte(i);
    if (b < 0x80) {
        out = b;
        return i + 1;
    }
    size_t need;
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
        out = KXReplacementCharacter;
        return i + 1;
    }
    size_t k = i + 1;
    for (size_t n = 0; n < need; ++n, ++k) {
        if (k >= s.size()) {
            out = KXReplacementCharacter;
            return k;
        }
        uint8_t c = byte(k);
        uint8_t min = n == 0 ? lo : 0x80, max = n == 0 ? hi : 0xBF;
        if (c < min || c > max) {
            out = KXReplacementCharacter;
            return k;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    out = cp;
    return k;
}

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }


// The C library's case mappings of the built-in UTF-8 locale, made once for the process (a
// function-local static is made once even when several threads ask first).
locale_t unicodeLocale()
{
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

bool KXIsValidUTF8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        size_t next = decodeUTF8(text, i, c);
        if (c == KXReplacementCharacter && !(next - i == 3 && text.substr(i, 3) == "\xEF\xBF\xBD")) return false;
        i = next;
    }
    return true;
}

std::u16string KXUTF16FromUTF8(std::string_view text)
{
    std::u16string out;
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
        if (isHighSurrogate(c) || isLowSurrogate(c)) c = KXReplacementCharacter;
        KXAppendUTF8(out, c);
        i += units;
    }
    return out;
}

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
        c -= 0x10000;
        out.push_back(char16_t(0xD800 + (c >> 10)));
        out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    }
}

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
    if (!locale) return c;
    // Upper then lower case brings variants such as final sigma and the long s together.
    wint_t upper = towupper_l(wint_t(c), locale);
    return char32_t(towlower_l(upper, locale));
}
