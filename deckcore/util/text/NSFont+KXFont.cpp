#include "deckcore/util/text/NSFont+KXFont.h"

using plat::Font;
using plat::Ref;
using plat::Value;

namespace {

// The traits the style words of a font name spell: after the text up to the first hyphen, up
// to two words, each ended by a hyphen or the end; "Bold" and "Italic" count, nothing else
// ("Family-BoldItalic" spells neither).
uint32_t traitsOfName(const std::string& name)
{
    uint32_t traits = 0;
    size_t start = name.find('-');
    if (start == std::string::npos) return 0;
    ++start;
    for (int word = 0; word < 2 && start <= name.size(); ++word) {
        size_t end = name.find('-', start);
        std::string w = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (w == "Bold")
            traits |= plat::FontTraitBold;
        else if (w == "Italic")
            traits |= plat::FontTraitItalic;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return traits;
}

// The font converted to have the traits; the font itself when it has no such face (a font
// manager answers the font it was given when it cannot convert it).
Ref<Font> withTraits(const Ref<Font>& font, uint32_t traits)
{
    if (!font || !traits) return font;
    Ref<Font> converted = font->createCopyWithSymbolicTraits(0, nullptr, traits, traits);
    return converted ? converted : font;
}

} // namespace

Ref<Font> convertedFontWithDictionary(const Value& description, const std::optional<std::string>& replacementFontName)
{
    double size = 11.0;
    uint32_t traits = 0;
    Ref<Font> font;
    if (description.isDictionary()) {
        const Value& pointSize = description[KXFontPointSizeKey];
        if (pointSize.isNumber()) size = pointSize.asDouble();
        const Value& name = description[KXFontNameKey];
        if (name.isString()) traits = traitsOfName(name.asString());
        const Value& family = description[KXFontFamilyNameKey];
        if (family.isString()) font = Font::createWithFamily(family.asString(), 0, size);
    }
    font = withTraits(font, traits);
    if (!font && replacementFontName) font = withTraits(Font::createWithName(KXDefaultFontName, size), traits);
    return font;
}

Ref<Font> convertedFontWithDictionary(const Value& description)
{
    return convertedFontWithDictionary(description, std::nullopt);
}

double systemQuorFontSizeForControlSize(int controlSize)
{
    switch (controlSize) {
    case KXControlSizeRegular:
        return 13;
    case KXControlSizeSmall:
        return 11;
    case KXControlSizeMini:
        return 9;
    default:
        return 0;
    }
}

plat::Ref<plat::Font> KXDefaultTextFont()
{
    static plat::Font* const font = plat::Font::createWithName(KXDefaultFontName, 12).leak();
    return plat::Ref<plat::Font>(font);
}
