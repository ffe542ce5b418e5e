#include "deckcore/util/text/NSAttributedString+EXAttributedString.h"

const std::vector<std::string>& quorAcceptableStringAttributesForStoring()
{
    static const std::vector<std::string> names;
    return names;
}

bool quorIsStorableStringAttribute(std::string_view) { return false; }

plat::Value extraDictionaryWithAttributedString(const plat::AttributedString*) { return {}; }

plat::Ref<plat::AttributedString> attributedStringWithExtraDictionary(const plat::Value&)
{
    return plat::AttributedString::create();
}

plat::Array quorArrayRepresentation(const plat::AttributedString&) { return {}; }

bool isExtraEqualToAttributedString(const plat::AttributedString&, const plat::AttributedString* other)
{
    return other != nullptr;
}

plat::Dictionary quorDictionaryRepresentationFromAttributes(const plat::Dictionary&) { return {}; }

plat::Dictionary quorAttributesFromDictionaryRepresentation(const plat::Value&) { return {}; }

plat::Ref<plat::AttributedString> extraAttributedStringWithImage(const plat::Image*) { return {}; }

void replaceOccurencesOfString(plat::MutableAttributedString&, std::u16string_view, std::u16string_view) { }

void replaceOccurencesOfString(plat::MutableAttributedString&, std::string_view, std::string_view) { }
