#include "deckcore/util/text/KXAttributedStringReplacements.h"

#include "platform/text/AttributedString.h"

QUOR_DEFINE_CLASS(KXAttributeDictionaryReplacements, "KXAttributeDictionaryReplacements")
QUOR_DEFINE_CLASS(KXAttributedStringReplacements, "KXAttributedStringReplacements")

plat::Ref<KXAttributeDictionaryReplacements> KXAttributeDictionaryReplacements::create(size_t)
{
    return plat::adopt(new KXAttributeDictionaryReplacements());
}
plat::Value KXAttributeDictionaryReplacements::replacementValueForAttributeName(std::string_view) const { return {}; }
std::vector<std::string> KXAttributeDictionaryReplacements::attributeNames() const { return {}; }
plat::Dictionary KXAttributeDictionaryReplacements::applyToDictionary(
    const plat::Dictionary& attributes, bool* changed) const
{
    if (changed) *changed = false;
    return attributes;
}
void KXAttributeDictionaryReplacements::registerValueForAttributeName(const plat::Value&, std::string_view) { }
bool KXAttributeDictionaryReplacements::containsValueForAttributeName(std::string_view) const { return false; }
void KXAttributeDictionaryReplacements::addAttributeReplacements(const KXAttributeDictionaryReplacements*) { }
std::string KXAttributeDictionaryReplacements::description() const { return "<KXAttributeDictionaryReplacements>"; }

plat::Ref<KXAttributedStringReplacements> KXAttributedStringReplacements::createWithRangeInAttributedString(
    plat::Range, const plat::AttributedString&)
{
    return plat::adopt(new KXAttributedStringReplacements());
}
plat::Range KXAttributedStringReplacements::affectedRangeAtReplacementIndex(size_t) const { return {}; }
std::vector<std::string> KXAttributedStringReplacements::attributeNamesAtReplacementIndex(size_t) const { return {}; }
plat::Value KXAttributedStringReplacements::replacementValueForAttributeNameAtReplacementIndex(
    std::string_view, size_t) const
{
    return {};
}
bool KXAttributedStringReplacements::isEmpty() const { return true; }
std::vector<std::string> KXAttributedStringReplacements::allIncludedAttributes() const { return {}; }
const plat::Dictionary& KXAttributedStringReplacements::actualAttributesAtReplacementIndex(size_t) const
{
    static const plat::Dictionary empty;
    return empty;
}
void KXAttributedStringReplacements::registerValueForAttributeNameAtReplacementIndex(
    const plat::Value&, std::string_view, size_t)
{
}
bool KXAttributedStringReplacements::containsValueForAttributeNameAtReplacementIndex(std::string_view, size_t) const
{
    return false;
}
void KXAttributedStringReplacements::addAttributeReplacementsAtReplacementIndex(
    const KXAttributeDictionaryReplacements*, size_t)
{
}
const KXAttributeDictionaryReplacements* KXAttributedStringReplacements::replacementsAtIndex(size_t) const
{
    return nullptr;
}
void KXAttributedStringReplacements::cleanupAuxiliaryData() { }
std::vector<plat::Range> KXAttributedStringReplacements::attributeRangesInAttributedString(
    const plat::AttributedString&, plat::Range, std::vector<plat::Dictionary>*)
{
    return {};
}
std::string KXAttributedStringReplacements::description() const { return "<KXAttributedStringReplacements>"; }
KXAttributeDictionaryReplacements* KXAttributedStringReplacements::replacementsAtReplacementIndex(size_t)
{
    return nullptr;
}
