/*
 * Registers the list class for key-value coding, with "NSTextList" as an alias, and makes two
 * lists equal when marker format and options both match.
 */
#include "deckcore/util/text/KXTextList.h"

QUOR_DEFINE_CLASS(KXTextList, "KXTextList", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.alias("NSTextList");
    c.property("markerFormat", &KXTextList::markerFormat, &KXTextList::setMarkerFormat);
    c.property("listOptions", &KXTextList::listOptions, &KXTextList::setListOptions);
})

bool KXTextList::isEqual(const plat::Object* other) const
{
    auto* o = plat::objectCast<KXTextList>(other);
    return o && o->markerFormat_ == markerFormat_ && o->options_ == options_;
}
