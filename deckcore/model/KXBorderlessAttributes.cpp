/*
 * Registers the two settings records with their keys and loads the borderless one from the user
 * defaults. The names returned as extra-storing keys match the registered property names, the
 * colour's with a suffix added, so renaming a property means changing both places. Nothing here
 * writes a record back to the defaults.
 */
#include "deckcore/model/KXBorderlessAttributes.h"

#include "platform/foundation/UserDefaults.h"

QUOR_DEFINE_CLASS(KXBorderlessAttributes, "KXBorderlessAttributes", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.property("needShadow", &KXBorderlessAttributes::needShadow, &KXBorderlessAttributes::setNeedShadow);
    c.property("isOnTop", &KXBorderlessAttributes::isOnTop, &KXBorderlessAttributes::setIsOnTop);
})

QUOR_DEFINE_CLASS(KXFullScreenAttributes, "KXFullScreenAttributes", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.property(
        "backGroundColor", &KXFullScreenAttributes::backGroundColor, &KXFullScreenAttributes::setBackGroundColor);
})

plat::Ref<KXBorderlessAttributes> KXBorderlessAttributes::defaultBorderlessAttributes()
{
    plat::Value stored = plat::UserDefaults::standardUserDefaults()->objectForKey(KXBorderlessAttributesKeyString);
    // Anything but a dictionary there counts as no settings.
    if (!stored.isDictionary()) stored = plat::Value();
    // Absent and rejected settings both arrive here as a null value and take the same path.
    plat::Ref<KXBorderlessAttributes> attributes = objectWithExtraDictionary<KXBorderlessAttributes>(stored);
    // When decoding gives no record, the caller still gets one, with both flags false.
    return attributes ? attributes : plat::make<KXBorderlessAttributes>();
}

std::vector<std::string> KXBorderlessAttributes::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { "needShadow", "isOnTop" };
}

std::vector<std::string> KXFullScreenAttributes::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { extraKeyForMultiRepresentations("backGroundColor") };
}
