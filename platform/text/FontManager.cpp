#include "platform/text/FontManager.h"

#include <cmath>

namespace plat {

FontManager& FontManager::shared()
{
    static FontManager manager;
    return manager;
}

uint32_t FontManager::traitsOfFont(const Font& font) const { return font.symbolicTraits(); }

int FontManager::weightOfFont(const Font&) const { return 5; }

Ref<Font> FontManager::fontWithFamily(std::string_view family, uint32_t traits, int, double size) const
{
    return Font::createWithFamily(family, traits, usableFontSize(size));
}

std::vector<std::string> FontManager::availableFontFamilies() const { return {}; }

Ref<Font> FontManager::convertFontToFamily(const Font& font, std::string_view) const
{
    return Ref<Font>(const_cast<Font*>(&font));
}

Ref<Font> FontManager::convertFontToSize(const Font& font, double) const { return Ref<Font>(const_cast<Font*>(&font)); }

Ref<Font> FontManager::convertFontToHaveTrait(const Font& font, uint64_t) const
{
    return Ref<Font>(const_cast<Font*>(&font));
}

Ref<Font> FontManager::convertFontToNotHaveTrait(const Font& font, uint64_t) const
{
    return Ref<Font>(const_cast<Font*>(&font));
}

Ref<Font> FontManager::convertFontWithTraitMask(const Font& font, uint64_t) const
{
    return Ref<Font>(const_cast<Font*>(&font));
}

Ref<Font> FontManager::userFontOfSize(double size) const
{
    return Font::createWithName("DejaVu Sans", usableFontSize(size));
}

Ref<Font> FontManager::userFixedPitchFontOfSize(double size) const
{
    return Font::createWithName("DejaVu Sans Mono", usableFontSize(size));
}

Ref<Font> FontManager::systemFontOfSize(double size) const { return userFontOfSize(size); }

Ref<Font> FontManager::boldSystemFontOfSize(double size) const
{
    return Font::createWithName("DejaVu Sans Bold", usableFontSize(size));
}

double FontManager::usableFontSize(double size)
{
    if (!std::isfinite(size) || size <= 0) return 12;
    return std::min(size, 100000.0);
}

} // namespace plat
