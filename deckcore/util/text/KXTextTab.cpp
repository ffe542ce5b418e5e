/*
 * Registers the tab stop class for key-value coding, with "NSTextTab" as an alias; equality needs
 * the same type and exactly the same location.
 */
#include "deckcore/util/text/KXTextTab.h"

QUOR_DEFINE_CLASS(KXTextTab, "KXTextTab", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.alias("NSTextTab");
    c.property("location", &KXTextTab::location, &KXTextTab::setLocation);
    c.property("tabStopType", &KXTextTab::tabStopType, &KXTextTab::setTabStopType);
})

bool KXTextTab::isEqual(const plat::Object* other) const
{
    auto* o = plat::objectCast<KXTextTab>(other);
    return o && o->type_ == type_ && o->location_ == location_;
}
