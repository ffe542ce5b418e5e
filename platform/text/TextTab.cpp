/*
 * Registers the tab stop with the runtime, compares it by value and carries it through keyed
 * archives, refusing on reading a stop that layout could not use.
 */
#include "platform/text/TextTab.h"

#include "platform/foundation/ArchivedClassNames.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(TextTab, "KXTextTab", [](Class& c) {
    c.adopt(Coding::protocol());
    c.alias("NSTextTab");
    setArchivedClassName(c, "NSTextTab");
    c.property("location", &TextTab::location, &TextTab::setLocation);
    c.property("tabStopType", &TextTab::tabStopType, &TextTab::setTabStopType);
})

bool TextTab::isEqual(const Object* other) const
{
    auto* o = objectCast<TextTab>(other);
    // Exact comparison of the same two fields that hash() mixes, so equal stops hash alike.
    return o && o->type_ == type_ && o->location_ == location_;
}

void TextTab::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeFloat(location_, "NSLocation");
    coder.encodeInt64(type_, "NSTabStopType");
}

bool TextTab::initWithCoder(KeyedUnarchiver& coder)
{
    // Both fields are overwritten before the check below, so a refused load leaves the values just
    // read in the object.
    location_ = coder.decodeFloat("NSLocation");
    type_ = coder.decodeInt64("NSTabStopType");
    // Layout places text at the stop: a stop nowhere, or of no known kind, cannot be one.
    return !coder.failed() && std::isfinite(location_) && type_ >= LeftTab && type_ <= DecimalTab;
}

} // namespace plat
