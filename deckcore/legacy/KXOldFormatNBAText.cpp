/*
 * Turns parameter texts into numbers and pieces, working byte by byte and keeping no state between
 * calls. The number readers first pass over blanks, then take the longest prefix that fits and
 * ignore what follows it. The double reader is the scanning one with 0 put in for a missing
 * number, and the word splitter is the general splitter with its empty pieces dropped. Results are
 * new strings, so they outlive the text they were made from.
 */
#include "deckcore/legacy/KXOldFormatNBAText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

std::string_view skipBlanks(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(at);
}

} // namespace

int32_t KXOldFormatNBAIntValue(std::string_view text)
{
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // Holding the value at 2147483648, one above INT32_MAX, keeps a long run of digits from
        // overflowing 64 bits and still lets "-2147483648" come out exactly. "99999999999" stops
        // there and the final clamp makes it 2147483647.
        value = std::min<int64_t>(value * 10 + (c - '0'), int64_t(INT32_MAX) + 1);
    }
    if (negative) value = -value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::optional<double> KXOldFormatNBAScanDouble(std::string_view text)
{
    text = skipBlanks(text);
    // The longest prefix of sign, digits, one point and an exponent.
    size_t end = 0;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    const size_t digitsStart = end;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    size_t digits = end - digitsStart;
    if (end < text.size() && text[end] == '.') {
        ++end;
        const size_t fraction = end;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        digits += end - fraction;
    }
    // Digits on either side of the point count, so "5." and ".5" are numbers while "-" and "." are
    // not.
    if (digits == 0) return std::nullopt;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        const size_t exponentDigits = exponent;
        while (exponent < text.size() && std::isdigit(static_cast<unsigned char>(text[exponent]))) ++exponent;
        // An exponent sign without digits is left outside the number: "2e+" reads as 2.
        if (exponent > exponentDigits) end = exponent;
    }
    // from_chars takes a leading minus but refuses a plus, so the plus is cut off here.
    std::string number(text.substr(text[0] == '+' ? 1 : 0, text[0] == '+' ? end - 1 : end));
    double value = 0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec == std::errc::result_out_of_range) return number[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    if (ec != std::errc()) return std::nullopt;
    return value;
}

double KXOldFormatNBADoubleValue(std::string_view text) { return KXOldFormatNBAScanDouble(text).value_or(0); }

std::vector<std::string> KXOldFormatNBASplit(std::string_view text, std::string_view separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        // An empty separator would be found at the same place forever; counting it as not found
        // gives the whole text as one piece. With ",", the text "a,,b" gives "a", "" and "b", and
        // an empty text gives one empty piece.
        const size_t found = separator.empty() ? std::string_view::npos : text.find(separator, start);
        if (found == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
}

std::vector<std::string> KXOldFormatNBAWords(std::string_view text)
{
    std::vector<std::string> words;
    // The split is at the space character alone, so a tab stays inside its word.
    for (std::string& piece : KXOldFormatNBASplit(text, " "))
        if (!piece.empty()) words.push_back(std::move(piece));
    return words;
}

std::string KXOldFormatNBACollapseSpaces(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ') out.push_back(c);
    return out;
}

std::string KXOldFormatNBAUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string KXOldFormatNBALower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string KXOldFormatNBATrim(std::string_view text, std::string_view set)
{
    const size_t start = text.find_first_not_of(set);
    // A text made up wholly of characters from the set ends here, since substr would throw on a
    // start of npos.
    if (start == std::string_view::npos) return {};
    const size_t end = text.find_last_not_of(set);
    return std::string(text.substr(start, end - start + 1));
}

std::string KXOldFormatNBAJoin(const std::vector<std::string>& pieces, std::string_view separator)
{
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) out.append(separator);
        out.append(pieces[i]);
    }
    return out;
}
