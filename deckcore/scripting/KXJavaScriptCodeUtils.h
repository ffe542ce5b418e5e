// Quoting a text as a script string literal and cleaning a script text before it runs.
#pragma once

#include <string>

class KXJavaScriptCodeUtils {
public:
    // The text between single quotes, escaped.
    static std::string quoteString(const std::string& text) { return quoteStringWithQuoteChar(text, u'\''); }
    // The text between `quote` characters, each character escaped by
    // escapedStringWithCharacter (single-quote mode unless `quote` is the double quote).
    static std::string quoteStringWithQuoteChar(const std::string& text, char16_t quote);
    // Backspace, tab, line feed, vertical tab, form feed and carriage return as their backslash
    // escapes; the quote of the mode and the backslash escaped; every other character itself.
    static std::string escapedStringWithCharacter(char32_t character, bool forSingleQuote);
    // False above U+00FF, else whether the C locale calls the character printable.
    static bool isCharacterVisible(char16_t character);
    // A copy without the object replacement characters (U+FFFC) text views leave for attachments.
    static std::string removeInvalidCharacters(const std::string& text);
};
