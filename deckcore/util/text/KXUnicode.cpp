/*
 * Converts text between UTF-8 and UTF-16, walks UTF-16 by code point and folds case for
 * comparison. Whole-string conversion is handed to the platform's UTF-8 functions; surrogate
 * arithmetic is done here. KXFoldedString ties the parts together: it converts to UTF-16, steps
 * through it with KXCodePointAt and folds each character with KXFoldCase. The one piece of shared
 * state is the locale behind the non-ASCII case mappings, made on first use.
 */
#include "deckcore/util/text/KXUnicode.h"

#include "platform/text/UTF8.h"

#include <locale.h>
#include <wctype.h>

namespace {

using plat::decodeUTF8;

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
        // The decoder marks a bad sequence with U+FFFD, which a text may also hold as a real
        // character. Its proper three-byte encoding tells the two apart.
        if (c == KXReplacementCharacter && !(next - i == 3 && text.substr(i, 3) == "\xEF\xBF\xBD")) return false;
        i = next;
    }
    return true;
}

std::u16string KXUTF16FromUTF8(std::string_view text) { return plat::utf16FromUTF8(text); }

std::string KXUTF8FromUTF16(std::u16string_view text) { return plat::utf8FromUTF16(text); }

size_t KXUTF16Length(std::string_view text)
{
    size_t n = 0;
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        i = decodeUTF8(text, i, c);
        // Characters above U+FFFF need a surrogate pair, so they count twice.
        n += c > 0xFFFF ? 2 : 1;
    }
    return n;
}

void KXAppendUTF8(std::string& out, char32_t c) { plat::appendUTF8(out, c); }

void KXAppendUTF16(std::u16string& out, char32_t c)
{
    if (c > 0x10FFFF) c = KXReplacementCharacter;
    if (c < 0x10000) {
        out.push_back(char16_t(c));
    } else {
        c -= 0x10000;
        // The 20 bits left are split in two halves of ten. U+1F600 leaves 0xF600, giving 0xD800 +
        // 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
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
    // A low surrogate at index 0 has nothing before it; testing position >= 2 first keeps the
    // index from wrapping.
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
    // Without the locale, characters beyond ASCII stay unfolded and still compare by exact value.
    if (!locale) return c;
    // Upper then lower case brings variants such as final sigma and the long s together.
    wint_t upper = towupper_l(wint_t(c), locale);
    return char32_t(towlower_l(upper, locale));
}

std::u32string KXFoldedString(std::string_view text)
{
    const std::u16string units = KXUTF16FromUTF8(text);
    std::u32string out;
    for (size_t i = 0; i < units.size();) {
        size_t used = 1;
        out.push_back(KXFoldCase(KXCodePointAt(units, i, &used)));
        i += used ? used : 1;
    }
    return out;
}
