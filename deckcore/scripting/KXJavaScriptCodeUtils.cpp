/*
 * Turns text into script string literals and cleans script text before it is evaluated. Quoting
 * walks the UTF-8 bytes, sends the ASCII ones through the escape table and copies longer sequences
 * whole, so only ASCII characters are ever escaped.
 */
#include "deckcore/scripting/KXJavaScriptCodeUtils.h"

#include "platform/text/UTF8.h"

#include <cctype>

std::string KXJavaScriptCodeUtils::escapedStringWithCharacter(char32_t c, bool forSingleQuote)
{
    switch (c) {
    case 0x08:
        return "\\b";
    case 0x09:
        return "\\t";
    case 0x0A:
        return "\\n";
    case 0x0B:
        return "\\v";
    case 0x0C:
        return "\\f";
    case 0x0D:
        return "\\r";
    case '"':
        // Only the delimiting quote needs a backslash: in single-quote mode `"` stays bare and `'`
        // becomes `\'`.
        return forSingleQuote ? "\"" : "\\\"";
    case '\'':
        return forSingleQuote ? "\\'" : "'";
    case '\\':
        return "\\\\";
    default: {
        std::string s;
        plat::appendUTF8(s, c);
        return s;
    }
    }
}

std::string KXJavaScriptCodeUtils::quoteStringWithQuoteChar(const std::string& text, char16_t quote)
{
    bool single = quote != u'"';
    std::string out;
    out.reserve(text.size() + 2);
    plat::appendUTF8(out, quote);
    // Characters are walked as code points; malformed bytes pass through unchanged (the script
    // engine reads them as its replacement character).
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the sequence length; a stray continuation byte counts as
        // 1 and is copied alone below.
        size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
        // A sequence cut off by the end of the text is also taken byte by byte, which keeps
        // `append` and `i` within bounds.
        if (length == 1 || i + length > text.size()) {
            if (b < 0x80)
                out += escapedStringWithCharacter(b, single);
            else
                out += char(b);
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    plat::appendUTF8(out, quote);
    return out;
}

bool KXJavaScriptCodeUtils::isCharacterVisible(char16_t c)
{
    if (c > 0xFF) return false;
    // The C locale: printable ASCII only.
    return c >= 0x20 && c < 0x7F;
}

std::string KXJavaScriptCodeUtils::removeInvalidCharacters(const std::string& text)
{
    // These three bytes start with a UTF-8 lead byte, so in well-formed text a match cannot begin
    // inside another character.
    static const std::string replacement = "\xEF\xBF\xBC"; // U+FFFC
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (size_t at; (at = text.find(replacement, from)) != std::string::npos; from = at + replacement.size())
        out.append(text, from, at - from);
    out.append(text, from, std::string::npos);
    return out;
}
