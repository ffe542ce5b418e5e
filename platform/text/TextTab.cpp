#include "platform/text/TextTab.h"

namespace plat {

QUOR_DEFINE_CLASS(TextTab, "KXTextTab", [](Class& c) {
    c.adopt(Coding::protocol());
    c.alias("NSTextTab");
    c.property("location", &TextTab::location, &TextTab::setLocation);
    c.property("tabStopType", &TextTab::tabStopType, &TextTab::setTabStopType);
})

bool TextTab::isEqual(const Object* other) const
{
    auto* o = objectCast<TextTab>(other);
    return o && o->type_ == type_ && o->location_ == location_;
}

void TextTab::encodeWithCoder(KeyedArchiver&) const { }

bool TextTab::initWithCoder(KeyedUnarchiver&) { return false; }

} // namespace plat
