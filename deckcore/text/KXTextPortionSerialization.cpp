// Text portions on the pasteboard: the portion's stored dictionary is the pasteboard entry, and
// reading it back goes through the property-list coding, which picks the keyed archive of each
// value when our archive format can read it and the cross-platform form otherwise.
#include "deckcore/text/KXTextPortionSerialization.h"

#include "platform/ui/Pasteboard.h"

QUOR_DEFINE_CLASS(KXTextPortionSerialization, "KXTextPortionSerialization", [](plat::Class& c) {
    using T = KXTextPortionSerialization;
    c.adopt(EXKeyValueCoding::protocol());
    c.key<T>(
        "attributedString",
        [](const T& t) { return plat::Value(plat::Ref<plat::AttributedString>(t.attributedString())); },
        [](T& t, const plat::Value& value) { t.setAttributedString(value.asObject<plat::AttributedString>()); });
    // Absent attributes read as an empty value, and writing anything but a dictionary clears them,
    // so the absent state survives being read and written back.
    c.key<T>(
        "attributesDictionary",
        [](const T& t) { return t.attributesDictionary() ? plat::Value(*t.attributesDictionary()) : plat::Value(); },
        [](T& t, const plat::Value& value) {
            if (value.isDictionary())
                t.setAttributesDictionary(value.asDictionary());
            else
                t.setAttributesDictionary(std::nullopt);
        });
})

void KXTextPortionSerialization::setAttributedString(plat::AttributedString* string)
{
    // Compares identity, not content: an equal but separate string still replaces the held one,
    // and null drops it.
    if (attributedString_.get() != string) attributedString_ = plat::Ref<plat::AttributedString>(string);
}

void KXTextPortionSerialization::setAttributesDictionary(std::optional<plat::Dictionary> attributes)
{
    // An empty dictionary is not the same as nullopt: it counts as present and gets its key when
    // the portion is stored.
    attributesDictionary_ = std::move(attributes);
}

std::vector<std::string> KXTextPortionSerialization::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    // Only what the portion holds is listed, so one made from a string alone yields a single key
    // and an untouched portion yields none. The keys must match the names registered in the class
    // table, because values are read and written through them.
    std::vector<std::string> keys;
    if (attributedString_) keys.push_back(extraKeyForMultiRepresentations("attributedString"));
    if (attributesDictionary_) keys.push_back(extraKeyForMultiRepresentations("attributesDictionary"));
    return keys;
}

bool KXTextPortionSerialization::writeToPasteboardType(plat::Pasteboard* pasteboard, const std::string& type) const
{
    // False stands for three cases alike: no pasteboard, a representation that is not a
    // dictionary, and a pasteboard that did not take the entry.
    if (!pasteboard) return false;
    plat::Value entry = extraDictionaryRepresentation(this);
    if (!entry.isDictionary()) return false;
    return pasteboard->setPropertyListForType(entry, type);
}

bool KXTextPortionSerialization::writeAttributedStringToPasteboardType(
    plat::AttributedString* string, plat::Pasteboard* pasteboard, const std::string& type)
{
    // A short-lived portion carries just the string; its attributes stay unset, so their key is
    // left out of the entry.
    auto portion = create();
    portion->setAttributedString(string);
    return portion->writeToPasteboardType(pasteboard, type);
}

bool KXTextPortionSerialization::writeAttributesDictionaryToPasteboardType(
    const plat::Dictionary& attributes, plat::Pasteboard* pasteboard, const std::string& type)
{
    auto portion = create();
    // The portion takes its own copy of the dictionary, and the string key is left out.
    portion->setAttributesDictionary(attributes);
    return portion->writeToPasteboardType(pasteboard, type);
}

plat::Ref<KXTextPortionSerialization> KXTextPortionSerialization::textPortionWithPasteboardType(
    plat::Pasteboard* pasteboard, const std::string& type)
{
    if (!pasteboard) return nullptr;
    plat::Value entry = pasteboard->propertyListForType(type);
    // The type may be missing or hold some other property list, such as a plain string; both end
    // here as null, before the entry is searched as a dictionary.
    if (!entry.isDictionary()) return nullptr;
    // Another program's entry may name any class; only a portion is made from it.
    if (const plat::Value* name = entry.asDictionary().find(EXClassNameKey))
        if (!name->isString() || name->asString() != classObject().name()) return nullptr;
    // Reached only when the entry names exactly this class or no class at all; an entry naming
    // "KXTextObjectData" has already returned null. The name test has to stay ahead of this call,
    // which builds the object from the entry.
    return objectWithExtraDictionary<KXTextPortionSerialization>(entry);
}

plat::Ref<plat::AttributedString> KXTextPortionSerialization::attributedStringWithPasteboardType(
    plat::Pasteboard* pasteboard, const std::string& type)
{
    // Null means either that no portion could be read or that it carried no string. The returned
    // reference is taken while the local portion still exists, so the string outlives it.
    auto portion = textPortionWithPasteboardType(pasteboard, type);
    return portion ? plat::Ref<plat::AttributedString>(portion->attributedString()) : nullptr;
}

std::optional<plat::Dictionary> KXTextPortionSerialization::attributesDictionaryWithPasteboardType(
    plat::Pasteboard* pasteboard, const std::string& type)
{
    // As with the string, nullopt does not tell an unreadable entry from a portion stored without
    // attributes.
    auto portion = textPortionWithPasteboardType(pasteboard, type);
    return portion ? portion->attributesDictionary() : std::nullopt;
}
