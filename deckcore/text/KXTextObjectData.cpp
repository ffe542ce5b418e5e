#include "deckcore/text/KXTextObjectData.h"

QUOR_DEFINE_CLASS(KXTextObjectData, "KXTextObjectData", [](plat::Class& c) {
    c.property("widthSetByUser", &KXTextObjectData::widthSetByUser, &KXTextObjectData::setWidthSetByUser);
    c.property("heightSetByUser", &KXTextObjectData::heightSetByUser, &KXTextObjectData::setHeightSetByUser);
})

KXCoreText* KXTextObjectData::text()
{
    if (!text_) text_ = plat::make<KXCoreText>();
    return text_.get();
}

std::vector<std::string> KXTextObjectData::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNodeData::keysForExtraStoringWithCodingContext(context);
    keys.insert(keys.end(), { "widthSetByUser", "heightSetByUser" });
    return keys;
}
