// Text with attributes by character, counted in UTF-16 units as stored ranges and scripts count
// them. The text objects of the player keep their text in it until the text engine's storage
// replaces it. Attributes are plain dictionaries; the keys the player reads are below.
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/runtime/Value.h"

#include <string>
#include <string_view>
#include <vector>

// The family name of the font (string) and its size in points (real).
inline constexpr const char* KXFontNameTextAttribute = "NSFontName";
inline constexpr const char* KXFontSizeTextAttribute = "NSFontSize";
// A web link (string, a URL).
inline constexpr const char* KXLinkTextAttribute = "NSLink";
// A shadow under the glyphs (any value: present or not).
inline constexpr const char* KXShadowTextAttribute = "NSShadow";

class KXAttributedString {
public:
    KXAttributedString() = default;
    explicit KXAttributedString(std::string_view utf8, const plat::Dictionary& attributes = {});

    // The text as UTF-8.
    std::string string() const;
    const std::u16string& characters() const { return characters_; }
    // In UTF-16 units.
    uint64_t length() const { return characters_.size(); }
    bool empty() const { return characters_.empty(); }

    // The attributes of the character at `index`; empty beyond the end.
    plat::Dictionary attributesAtIndex(uint64_t index) const;
    // Replaces the characters of `range` (clamped to the text) with `text` in `attributes`.
    void replaceCharactersInRange(plat::Range range, std::u16string_view text, const plat::Dictionary& attributes);
    void replaceCharactersInRange(plat::Range range, const KXAttributedString& text);
    // Gives the characters of `range` (clamped) these attributes.
    void setAttributesInRange(plat::Range range, const plat::Dictionary& attributes);
    // Sets (or, for a null value, removes) one attribute on the characters of `range` (clamped).
    void setAttributeInRange(std::string_view key, const plat::Value& value, plat::Range range);
    KXAttributedString substring(plat::Range range) const;

    // The index where the character holding `index` starts: `index` itself unless it falls
    // between the two units of a surrogate pair. Clamped to the length.
    uint64_t characterStartAtOrBefore(uint64_t index) const;
    // The same, moved forward to the end of a pair `index` falls inside.
    uint64_t characterBoundaryAtOrAfter(uint64_t index) const;
    // The range of the whole character (code point) that ends at `index`; empty at 0.
    plat::Range characterRangeBefore(uint64_t index) const;

    // Same characters and, character by character, same attributes.
    bool isExtraEqualToAttributedString(const KXAttributedString& other) const;
    friend bool operator==(const KXAttributedString& a, const KXAttributedString& b)
    {
        return a.isExtraEqualToAttributedString(b);
    }

private:
    struct Run {
        uint64_t length = 0;
        plat::Dictionary attributes;
    };
    plat::Range clamped(plat::Range range) const;
    // Splits runs so that one starts at `index`; answers that run's position.
    size_t splitAt(uint64_t index);
    void mergeRuns();

    std::u16string characters_;
    std::vector<Run> runs_;
};
