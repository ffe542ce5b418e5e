/*
 * Registers the text list with the runtime and carries its marker format and options through keyed
 * archives, under keys that differ from the property names registered here.
 */
#include "platform/text/TextList.h"

#include "platform/foundation/ArchivedClassNames.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

namespace plat {

QUOR_DEFINE_CLASS(TextList, "KXTextList", [](Class& c) {
    c.adopt(Coding::protocol());
    c.alias("NSTextList");
    setArchivedClassName(c, "NSTextList");
    c.property("markerFormat", &TextList::markerFormat, &TextList::setMarkerFormat);
    c.property("listOptions", &TextList::listOptions, &TextList::setListOptions);
})

bool TextList::isEqual(const Object* other) const
{
    auto* o = objectCast<TextList>(other);
    return o && o->markerFormat_ == markerFormat_ && o->options_ == options_;
}

void TextList::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeValue(markerFormat_, "NSMarkerFormat");
    coder.encodeInt64(int64_t(options_), "NSListOptions");
}

bool TextList::initWithCoder(KeyedUnarchiver& coder)
{
    Value format = coder.decodeValue("NSMarkerFormat");
    // A null value passes this check. A non-null value of another type is reported to the coder,
    // whose failure state decides the result below.
    if (!format.isNull() && !format.isString()) coder.failWithError("the text list's marker format is not a string");
    markerFormat_ = format.asString();
    // Undoes the cast in encodeWithCoder, so the option bits survive even when the top one is set.
    options_ = uint64_t(coder.decodeInt64("NSListOptions"));
    return !coder.failed();
}

} // namespace plat
