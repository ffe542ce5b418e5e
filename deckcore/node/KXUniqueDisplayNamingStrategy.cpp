/*
 * Splits a wanted name into a prefix and a first number by reading the integer after the last
 * separator. The caller appends consecutive numbers and checks which are free; nothing here looks
 * at other names. The strategy keeps no state, so one leaked instance can be shared.
 */
#include "deckcore/node/KXUniqueDisplayNamingStrategy.h"

#include <cstdint>

QUOR_DEFINE_CLASS(KXUniqueDisplayNamingStrategy, "KXUniqueDisplayNamingStrategy",
    [](plat::Class& c) { c.adopt(KXUniqueNaming::protocol()); })

namespace {

// A text's integer value as the platform's text classes gave it.
int64_t integerValue(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping just past 2147483648 keeps `value` far from 64-bit overflow however many digits
        // follow, yet lets -2147483648 through exactly.
        if (value > int64_t(INT32_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return value;
}

} // namespace

KXUniqueDisplayNamingStrategy* KXUniqueDisplayNamingStrategy::defaultNamingStrategy()
{
    static KXUniqueDisplayNamingStrategy* shared = plat::make<KXUniqueDisplayNamingStrategy>().leak();
    return shared;
}

std::optional<KXUniqueNaming::Series> KXUniqueDisplayNamingStrategy::candidateSeries(
    const std::string& name, const std::string& separator) const
{
    int64_t base = 1;
    size_t lastPart = std::string::npos;
    if (!separator.empty()) {
        size_t at = name.rfind(separator);
        if (at != std::string::npos) {
            lastPart = at;
            base = integerValue(std::string_view(name).substr(at + separator.size()));
        }
    }
    // A number above 1 is continued: the name loses it and its separator.
    std::string stem = base > 1 ? name.substr(0, lastPart) : name;
    // With "_", "Card_007" reads as 7 and gives "Card_" and 8, while "Card_x" reads as 0, stays
    // whole and starts at "Card_x_1".
    return Series { stem + separator, base + 1 };
}
