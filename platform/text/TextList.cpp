#include "platform/text/TextList.h"

namespace plat {

QUOR_DEFINE_CLASS(TextList, "KXTextList", [](Class& c) {
    c.adopt(Coding::protocol());
    c.alias("NSTextList");
    c.property("markerFormat", &TextList::markerFormat, &TextList::setMarkerFormat);
    c.property("listOptions", &TextList::listOptions, &TextList::setListOptions);
})

bool TextList::isEqual(const Object* other) const
{
    auto* o = objectCast<TextList>(other);
    return o && o->markerFormat_ == markerFormat_ && o->options_ == options_;
}

void TextList::encodeWithCoder(KeyedArchiver&) const { }

bool TextList::initWithCoder(KeyedUnarchiver&) { return false; }

} // namespace plat
