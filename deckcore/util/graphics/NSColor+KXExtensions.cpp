/*
 * Writes a colour as four decimals, parses such texts back, and builds colours from dictionaries
 * of numbers. Tokens go through one small parser, which settles unreadable ones as zero. A round
 * trip does not keep the colour space: the components of any RGB space are written, but reading
 * makes a device RGB colour.
 */
#include "deckcore/util/graphics/NSColor+KXExtensions.h"
#include "platform/graphics/ColorSpace.h"

#include <charconv>
#include <cmath>

using plat::Color;
using plat::Ref;
using plat::Value;

namespace {

std::string fixed6(double value)
{
    char buf[64];
    auto [end, error] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    // Fixed notation spells out every integer digit, so a value such as 1e60 needs 68 characters,
    // does not fit the buffer and is written as zero.
    if (error != std::errc()) return "0.000000";
    std::string text(buf, end);
    // A value such as -0.0000001 rounds to a negative zero; dropping the sign gives it the same
    // text as plain zero.
    return text == "-0.000000" ? "0.000000" : text;
}

// A number at the start of the token, as a string's float value reads it: leading blanks
// skipped, a sign, digits with a decimal point and an exponent; 0 when there is none.
double floatValue(std::string_view token)
{
    size_t i = 0;
    while (i < token.size() && (token[i] == ' ' || token[i] == '\t' || token[i] == '\n')) ++i;
    token.remove_prefix(i);
    bool negative = false;
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        negative = token[0] == '-';
        token.remove_prefix(1);
    }
    double value = 0;
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value, std::chars_format::general);
    if (error != std::errc() || !std::isfinite(value)) return 0;
    return negative ? -value : value;
}

} // namespace

std::string quorStringRepresentation(const Color& color)
{
    double r, g, b, a;
    plat::ColorSpace* space = color.colorSpace();
    if (space && space->model() == plat::ColorSpaceModel::RGB && color.numberOfComponents() == 4) {
        auto c = color.components();
        r = c[0], g = c[1], b = c[2], a = c[3];
    } else {
        plat::RGBA drawn = color.rgba();
        r = drawn.red, g = drawn.green, b = drawn.blue, a = drawn.alpha;
    }
    return fixed6(r) + " " + fixed6(g) + " " + fixed6(b) + " " + fixed6(a);
}

Ref<Color> quorColorWithString(const std::optional<std::string>& text)
{
    if (!text) return {};
    double slots[4] = { 0, 0, 0, 1 };
    size_t slot = 0;
    std::string_view rest = *text;
    bool first = true;
    for (;;) {
        size_t blank = rest.find(' ');
        std::string_view token = rest.substr(0, blank);
        if (first && !token.empty() && token[0] == 'g') {
            double level = floatValue(token.substr(1));
            slots[0] = slots[1] = slots[2] = level;
            // For "g0.5 0.25" the level 0.5 fills slots 0 to 2, and the jump to slot 3 makes the
            // next token, 0.25, the alpha.
            slot = 3;
        } else if (slot < 4) {
            slots[slot++] = floatValue(token);
        }
        first = false;
        // The end must be tested before the cut: npos + 1 wraps to 0, so nothing would be removed
        // and the loop would not end.
        if (blank == std::string_view::npos) break;
        rest.remove_prefix(blank + 1);
    }
    return Color::createDeviceRGB(slots[0], slots[1], slots[2], slots[3]);
}

float quorValueForColorComponentName(const std::string& key, const Value& dictionary)
{
    if (!dictionary.isDictionary()) return 0;
    const Value& value = dictionary[key];
    return value.isNumber() ? value.asFloat() : 0.0f;
}

Ref<Color> quorColorWithDictionary(const Value& dictionary)
{
    auto component = [&](const char* key) { return double(quorValueForColorComponentName(key, dictionary)); };
    // Only the presence of "w" decides: one that is no number still gives a grey, of level 0.
    if (dictionary.isDictionary() && dictionary.asDictionary().contains("w")) {
        double c[] = { component("w"), component("a") };
        return Color::create(plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericGray), c);
    }
    double c[] = { component("r"), component("g"), component("b"), component("a") };
    return Color::create(plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB), c);
}
