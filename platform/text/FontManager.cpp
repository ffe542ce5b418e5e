#include "platform/text/FontManager.h"

#include "platform/text/FontFace.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>

namespace plat {

namespace {

// The traits a family's faces are told apart by; monospace belongs to the whole family.
constexpr uint32_t kStyleTraits = FontTraitItalic | FontTraitBold | FontTraitExpanded | FontTraitCondensed;

// OS/2 weight classes on the 0–15 scale: 400 (regular) is 5 and 700 (bold) is 9; classes between
// the table's entries take the nearer one.
int weightOfClass(int weightClass)
{
    static constexpr std::pair<int, int> table[] = { { 100, 2 }, { 200, 3 }, { 300, 4 }, { 400, 5 }, { 500, 6 },
        { 600, 8 }, { 700, 9 }, { 800, 10 }, { 900, 11 }, { 950, 12 } };
    int best = 5, distance = INT_MAX;
    for (auto [cls, weight] : table) {
        if (std::abs(weightClass - cls) < distance) {
            distance = std::abs(weightClass - cls);
            best = weight;
        }
    }
    return best;
}

std::string lowercase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The faces of a family, read once per family: the converters ask for the same few families run
// after run, and fontconfig's listing is far slower than a look-up.
std::vector<std::shared_ptr<const FontFace>> facesOf(std::string_view family)
{
    static std::mutex* lock = new std::mutex;
    static auto* cache = new std::map<std::string, std::vector<std::shared_ptr<const FontFace>>>;
    std::string key = lowercase(family);
    {
        std::lock_guard guard(*lock);
        if (auto it = cache->find(key); it != cache->end()) return it->second;
    }
    std::vector<std::shared_ptr<const FontFace>> faces;
    for (const FontLocation& location : facesOfFamily(family))
        if (auto face = fontFaceAt(location.path, location.index)) faces.push_back(std::move(face));
    std::lock_guard guard(*lock);
    return cache->emplace(std::move(key), std::move(faces)).first->second;
}

Ref<Font> fontOfFace(const FontFace& face, double size, const AffineTransform* matrix)
{
    auto graphicsFont = GraphicsFont::createWithFile(face.path, face.index);
    return Font::createWithGraphicsFont(graphicsFont.get(), FontManager::usableFontSize(size), matrix);
}

Ref<Font> same(const Font& font) { return Ref<Font>(const_cast<Font*>(&font)); }

// The face fontconfig answers for a generic family ("sans-serif", "monospace"), found once.
Ref<GraphicsFont> genericFace(std::string_view generic, uint32_t traits)
{
    auto location = findSubstituteFont(generic, traits);
    return location ? GraphicsFont::createWithFile(location->path, location->index) : nullptr;
}

Ref<Font> genericFont(const Ref<GraphicsFont>& face, double size)
{
    return Font::createWithGraphicsFont(face.get(), FontManager::usableFontSize(size));
}

} // namespace

FontManager& FontManager::shared()
{
    static FontManager manager;
    return manager;
}

uint32_t FontManager::traitsOfFont(const Font& font) const
{
    return font.symbolicTraits() & (kStyleTraits | FontTraitMonoSpace);
}

int FontManager::weightOfFont(const Font& font) const
{
    const FontFace& face = font.graphicsFont()->face();
    // A substitute standing in for a bold name is as heavy as the name says.
    if (font.graphicsFont()->isSubstitute() && (font.symbolicTraits() & FontTraitBold) && face.weightClass < 600)
        return 9;
    return weightOfClass(face.weightClass);
}

Ref<Font> FontManager::fontWithFamily(std::string_view family, uint32_t traits, int weight, double size) const
{
    if (family.empty() || (!refusedFamily_.empty() && lowercase(family) == lowercase(refusedFamily_))) return {};
    // Weights outside the scale (callers that have no hint pass 0) ask for a regular face.
    if (weight < 1 || weight > 15) weight = 5;
    const uint32_t wanted = traits & kStyleTraits;
    const bool wantsMonospace = traits & FontTraitMonoSpace;
    std::shared_ptr<const FontFace> best;
    int bestDistance = INT_MAX;
    for (const auto& face : facesOf(family)) {
        if ((face->traits & kStyleTraits) != wanted) continue;
        if (wantsMonospace && !(face->traits & FontTraitMonoSpace)) continue;
        int distance = std::abs(weightOfClass(face->weightClass) - weight);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = face;
        }
    }
    return best ? fontOfFace(*best, size, nullptr) : nullptr;
}

std::vector<std::string> FontManager::availableFontFamilies() const { return installedFontFamilies(); }

Ref<Font> FontManager::convertFontToFamily(const Font& font, std::string_view family) const
{
    if (family.empty() || lowercase(family) == lowercase(font.familyName())) return same(font);
    Ref<Font> converted = fontWithFamily(family, traitsOfFont(font), weightOfFont(font), font.size());
    if (converted) return Font::createWithGraphicsFont(converted->graphicsFont(), font.size(), &font.matrix());
    // No face with every trait: the family's face closest to them.
    if (!refusedFamily_.empty() && lowercase(family) == lowercase(refusedFamily_)) return same(font);
    converted = Font::createWithFamily(family, traitsOfFont(font) & kStyleTraits, font.size(), &font.matrix());
    return converted ? converted : same(font);
}

Ref<Font> FontManager::convertFontToSize(const Font& font, double size) const
{
    if (!std::isfinite(size) || size <= 0) return same(font);
    size = usableFontSize(size);
    if (size == font.size()) return same(font);
    if (font.hasStoredNames())
        return Font::createWithStoredNames(
            font.graphicsFont(), font.fontName(), font.familyName(), font.displayName(), size);
    return Font::createWithGraphicsFont(font.graphicsFont(), size, &font.matrix());
}

namespace {

// The traits of `traits` with `mask`'s applied: an added width trait replaces the other one.
uint32_t withTraits(uint32_t traits, uint64_t mask)
{
    if (mask & FontManager::ExpandedTrait) traits &= ~uint32_t(FontTraitCondensed);
    if (mask & FontManager::CondensedTrait) traits &= ~uint32_t(FontTraitExpanded);
    return traits | (uint32_t(mask) & kStyleTraits);
}

// The font of the same family with `traits` (the font itself when the family has no such face).
Ref<Font> convertFontToTraits(const FontManager& manager, const Font& font, uint32_t traits)
{
    const uint32_t current = manager.traitsOfFont(font);
    if ((traits & kStyleTraits) == (current & kStyleTraits)) return same(font);
    const GraphicsFont& graphicsFont = *font.graphicsFont();
    if (graphicsFont.isSubstitute()) {
        // A name the machine lacks changes the style its name spells; widths it cannot spell.
        constexpr uint32_t styleBits = FontTraitBold | FontTraitItalic;
        if ((traits & ~styleBits & kStyleTraits) != (current & ~styleBits & kStyleTraits)) return same(font);
        Ref<Font> converted = font.createCopyWithSymbolicTraits(0, nullptr, traits, styleBits);
        return converted ? converted : same(font);
    }
    // When boldness changes, the weight of the new face is a bold or a regular one; otherwise
    // the font's own weight chooses between faces the traits leave tied.
    int weight = manager.weightOfFont(font);
    if ((traits ^ current) & FontTraitBold) weight = (traits & FontTraitBold) ? 9 : 5;
    Ref<Font> converted = manager.fontWithFamily(
        font.familyName(), (traits & kStyleTraits) | (current & FontTraitMonoSpace), weight, font.size());
    if (!converted) return same(font);
    return Font::createWithGraphicsFont(converted->graphicsFont(), font.size(), &font.matrix());
}

} // namespace

Ref<Font> FontManager::convertFontToHaveTrait(const Font& font, uint64_t trait) const
{
    return convertFontToTraits(*this, font, withTraits(traitsOfFont(font), trait));
}

Ref<Font> FontManager::convertFontToNotHaveTrait(const Font& font, uint64_t trait) const
{
    return convertFontToTraits(*this, font, traitsOfFont(font) & ~(uint32_t(trait) & kStyleTraits));
}

Ref<Font> FontManager::convertFontWithTraitMask(const Font& font, uint64_t mask) const
{
    uint32_t traits = withTraits(traitsOfFont(font), mask & (ItalicTrait | BoldTrait | ExpandedTrait | CondensedTrait));
    if (mask & UnboldTrait) traits &= ~uint32_t(FontTraitBold);
    if (mask & UnitalicTrait) traits &= ~uint32_t(FontTraitItalic);
    return convertFontToTraits(*this, font, traits);
}

Ref<Font> FontManager::userFontOfSize(double size) const
{
    static Ref<GraphicsFont> face = genericFace("sans-serif", 0);
    return genericFont(face, size);
}

Ref<Font> FontManager::userFixedPitchFontOfSize(double size) const
{
    static Ref<GraphicsFont> face = genericFace("monospace", 0);
    return genericFont(face, size);
}

Ref<Font> FontManager::systemFontOfSize(double size) const { return userFontOfSize(size); }

Ref<Font> FontManager::boldSystemFontOfSize(double size) const
{
    static Ref<GraphicsFont> face = genericFace("sans-serif", FontTraitBold);
    return genericFont(face, size);
}

double FontManager::usableFontSize(double size)
{
    if (!std::isfinite(size) || size <= 0) return 12;
    return std::min(size, 100000.0);
}

} // namespace plat
