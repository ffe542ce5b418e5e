// Fonts by family and traits, and font conversions, over fontconfig: what the text layers ask when
// they make text bold, change its family or size, or need the user's font.
//
//   plat::FontManager& fonts = plat::FontManager::shared();
//   plat::Ref<plat::Font> bold = fonts.convertFontToHaveTrait(*font, plat::FontManager::BoldTrait);
//
// Traits (traitsOfFont): italic 1, bold 2, expanded 32, condensed 64, monospace 1024. Weights are
// 0–15 (400 → 5, 700 → 9). Sizes that are not positive and finite mean 12; sizes above 100,000
// points are laid out and drawn at 100,000. The converters answer the font itself when they cannot
// convert (the family has no face with those traits), so a conversion never loses a font.
#pragma once

#include "platform/text/Font.h"

#include <string>
#include <vector>

namespace plat {

class FontManager {
public:
    // Trait masks of applyFontTraits and the converters.
    enum TraitMask : uint64_t {
        ItalicTrait = 0x00000001,
        BoldTrait = 0x00000002,
        UnboldTrait = 0x00000004,
        ExpandedTrait = 0x00000020,
        CondensedTrait = 0x00000040,
        FixedPitchTrait = 0x00000400,
        UnitalicTrait = 0x01000000,
    };

    static FontManager& shared();

    uint32_t traitsOfFont(const Font& font) const;
    int weightOfFont(const Font& font) const;
    // The family's face with exactly `traits` (weight only breaking ties); null when the family
    // has no such face.
    Ref<Font> fontWithFamily(std::string_view family, uint32_t traits, int weight, double size) const;
    std::vector<std::string> availableFontFamilies() const;

    Ref<Font> convertFontToFamily(const Font& font, std::string_view family) const;
    Ref<Font> convertFontToSize(const Font& font, double size) const;
    Ref<Font> convertFontToHaveTrait(const Font& font, uint64_t trait) const;
    Ref<Font> convertFontToNotHaveTrait(const Font& font, uint64_t trait) const;
    // One of applyFontTraits's masks (bold, unbold, italic, unitalic, expanded, condensed).
    Ref<Font> convertFontWithTraitMask(const Font& font, uint64_t mask) const;

    // The user's font: the face fontconfig matches for "sans-serif".
    Ref<Font> userFontOfSize(double size) const;
    Ref<Font> userFixedPitchFontOfSize(double size) const;
    Ref<Font> systemFontOfSize(double size) const;
    Ref<Font> boldSystemFontOfSize(double size) const;
    static double systemFontSize() { return 13; }
    static double smallSystemFontSize() { return 11; }
    // A size as laid out: not positive or not finite → 12; above 100,000 → 100,000.
    static double usableFontSize(double size);

    // For tests only: while set, fontWithFamily and the name lookups of the stored-font reader
    // act as if `family` were not installed.
    void setRefusedFamilyForTesting(std::string family) { refusedFamily_ = std::move(family); }
    const std::string& refusedFamilyForTesting() const { return refusedFamily_; }

private:
    FontManager() = default;
    std::string refusedFamily_;
};

// Something that converts fonts when text is reformatted (the font panel's choice); the default
// converts nothing.
class FontConverter {
public:
    virtual ~FontConverter() = default;
    virtual Ref<Font> convertFont(const Font& font) const { return Ref<Font>(const_cast<Font*>(&font)); }
};

} // namespace plat
