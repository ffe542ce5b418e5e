/*
 * Reads text attributes out of a plain dictionary, giving the same kind of answers as a styled
 * string would. Each getter looks up its entry on demand and falls back to a null, zero, false or
 * empty result when the entry is missing or of the wrong type. Family, size and traits are all
 * derived from quorFont(), and shadow angle and distance from quorShadowOffset().
 * KXTextAttributesDictionaryOfSource goes the other way, reducing a source of unknown kind to a
 * dictionary.
 */
#include "deckcore/text/NSDictionary+KXCoreTextAttributes.h"
#include "deckcore/util/graphics/KXGradientColor.h"
#include "deckcore/util/graphics/KXShadow.h"
#include "deckcore/util/graphics/NSColor+KXGradientColorSupport.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "platform/graphics/Shadow.h"
#include "platform/runtime/Sel.h"
#include "platform/text/FontManager.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextTableBlock.h"

QUOR_DEFINE_CLASS(KXDictionaryTextAttributes, "KXDictionaryTextAttributes",
    [](plat::Class& c) { c.adopt(KXCoreTextAttributes::protocol()); })

plat::Ref<KXDictionaryTextAttributes> KXDictionaryTextAttributes::create(plat::Dictionary attributes)
{
    return plat::adopt(new KXDictionaryTextAttributes(std::move(attributes)));
}

namespace {

// Tests a bit mask: traits 0b0110 against trait 0b0010 leave 0b0010, hence true. Without a font
// the answer is false.
bool hasTrait(plat::Font* font, uint32_t trait)
{
    return font && (plat::FontManager::shared().traitsOfFont(*font) & trait) != 0;
}

} // namespace

plat::Ref<plat::Font> KXDictionaryTextAttributes::quorFont()
{
    return quorAttributeFromDictionary(plat::FontAttributeName, attributes_).asObject<plat::Font>();
}

std::string KXDictionaryTextAttributes::quorFontFamily()
{
    plat::Ref<plat::Font> font = quorFont();
    return font ? font->familyName() : std::string();
}

float KXDictionaryTextAttributes::quorFontSize()
{
    plat::Ref<plat::Font> font = quorFont();
    return font ? float(font->size()) : 0;
}

bool KXDictionaryTextAttributes::isQuorBold() { return hasTrait(quorFont().get(), plat::FontManager::BoldTrait); }
bool KXDictionaryTextAttributes::isQuorItalic() { return hasTrait(quorFont().get(), plat::FontManager::ItalicTrait); }
bool KXDictionaryTextAttributes::isQuorCondensed()
{
    return hasTrait(quorFont().get(), plat::FontManager::CondensedTrait);
}
bool KXDictionaryTextAttributes::isQuorExpanded()
{
    return hasTrait(quorFont().get(), plat::FontManager::ExpandedTrait);
}

bool KXDictionaryTextAttributes::isQuorUnderlined()
{
    plat::Value style = quorAttributeFromDictionary(plat::UnderlineStyleAttributeName, attributes_);
    // An explicit style of 0 means no underline, so the number's presence is not enough.
    return style.isNumber() && style.asInt() != 0;
}

bool KXDictionaryTextAttributes::isQuorOutlineEnabled()
{
    // Any number counts, even 0: such an entry reports an enabled outline whose quorOutlineWidth()
    // is 0.
    return quorActualAttributeFromDictionary(plat::StrokeWidthAttributeName, attributes_).isNumber();
}

float KXDictionaryTextAttributes::quorOutlineWidth()
{
    plat::Value width = quorActualAttributeFromDictionary(plat::StrokeWidthAttributeName, attributes_);
    return width.isNumber() ? width.asFloat() : 0;
}

plat::Ref<plat::Color> KXDictionaryTextAttributes::quorOutlineColor()
{
    // Without a stroke colour the outline takes the text's foreground colour, returned as stored
    // and not reduced from a gradient as quorTextColor() does.
    if (auto* color
        = quorActualAttributeFromDictionary(plat::StrokeColorAttributeName, attributes_).asObject<plat::Color>())
        return color;
    return quorAttributeFromDictionary(plat::ForegroundColorAttributeName, attributes_).asObject<plat::Color>();
}

bool KXDictionaryTextAttributes::isQuorShadowEnabled()
{
    return quorActualAttributeFromDictionary(plat::ShadowAttributeName, attributes_).asObject<plat::Shadow>()
        != nullptr;
}

plat::Size KXDictionaryTextAttributes::quorShadowOffset()
{
    auto* shadow = quorAttributeFromDictionary(plat::ShadowAttributeName, attributes_).asObject<plat::Shadow>();
    return shadow ? shadow->shadowOffset() : plat::Size();
}

float KXDictionaryTextAttributes::quorShadowAngle()
{
    // Computed from the offset at each call; without a shadow the offset passed is zero.
    return KXShadow::quorShadowAngleWithShadowOffset(quorShadowOffset());
}

float KXDictionaryTextAttributes::quorShadowDistance()
{
    return KXShadow::quorShadowDistanceWithShadowOffset(quorShadowOffset());
}

float KXDictionaryTextAttributes::quorShadowBlurRadius()
{
    auto* shadow = quorAttributeFromDictionary(plat::ShadowAttributeName, attributes_).asObject<plat::Shadow>();
    return shadow ? float(shadow->shadowBlurRadius()) : 0;
}

plat::Ref<plat::Color> KXDictionaryTextAttributes::quorTextColor()
{
    auto* color = quorAttributeFromDictionary(plat::ForegroundColorAttributeName, attributes_).asObject<plat::Color>();
    // A gradient colour is reported by its original plain colour; other colours are returned
    // unchanged.
    if (auto* gradient = plat::objectCast<KXGradientColor>(quorGradientColor(color))) return gradient->originalColor();
    return color;
}

uint64_t KXDictionaryTextAttributes::quorTextAlignment()
{
    auto* style
        = quorAttributeFromDictionary(plat::ParagraphStyleAttributeName, attributes_).asObject<plat::ParagraphStyle>();
    return style ? uint64_t(style->alignment()) : 0;
}

float KXDictionaryTextAttributes::quorSpaceBetweenLines()
{
    auto* style
        = quorAttributeFromDictionary(plat::ParagraphStyleAttributeName, attributes_).asObject<plat::ParagraphStyle>();
    return style ? float(style->lineSpacing()) : 0;
}

float KXDictionaryTextAttributes::quorSpaceBetweenCharacters()
{
    plat::Value kern = quorActualAttributeFromDictionary(plat::KernAttributeName, attributes_);
    // The sign is kept, so a kern of -1.5 gives -1.5.
    return kern.isNumber() ? kern.asFloat() : 0;
}

// The entries are handed over as stored, so a gradient foreground colour is not reduced here.
plat::Dictionary KXDictionaryTextAttributes::quorTextAttributesDictionary() { return attributes_; }

// An empty dictionary and nullopt differ: the first is a source without attributes, the second
// something that is no attribute source.
std::optional<plat::Dictionary> KXTextAttributesDictionaryOfSource(const plat::Value& source)
{
    if (source.isDictionary()) return source.asDictionary();
    plat::Object* object = source.asObject();
    if (!object) return std::nullopt;
    if (auto* string = plat::objectCast<plat::AttributedString>(object)) {
        plat::Dictionary attributes;
        // An empty string is asked for { 0, 0 } and still gives a dictionary, not nullopt.
        getQuorAttributesDictionaryInRangeMultipleValues(*string, attributes, { 0, string->length() }, nullptr);
        return attributes;
    }
    if (auto* attributes = plat::query<KXCoreTextAttributes>(object)) return attributes->quorTextAttributesDictionary();
    static const plat::Sel textStorage("textStorage");
    if (object->respondsToSelector(textStorage)) {
        plat::Value storage = object->perform(textStorage);
        // Checking the class first limits the recursion to one step, since the nested call returns
        // from the attributed-string branch.
        if (plat::objectCast<plat::AttributedString>(storage.asObject()))
            return KXTextAttributesDictionaryOfSource(storage);
    }
    return std::nullopt;
}
