#include "deckcore/model/KXButtonObjectBackground.h"

#include "deckcore/model/KXButtonObjectData.h"
#include "deckcore/model/KXObjectDataSupport.h"
#include "deckcore/util/geometry/KXGeometryText.h"

QUOR_DEFINE_CLASS(KXButtonObjectBackground, "KXButtonObjectBackground", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.property("sizeAsString", &KXButtonObjectBackground::sizeAsString, &KXButtonObjectBackground::setSizeAsString);
})

QUOR_DEFINE_CLASS(KXButtonObjectSystemBackground, "KXButtonObjectSystemBackground", [](plat::Class& c) {
    using B = KXButtonObjectSystemBackground;
    c.key<B>(
        "systemButtonType", [](const B& b) { return b.systemButtonType(); },
        [](B& b, const std::string& type) { b.setSystemButtonType(type); });
    c.property("ignoreTintColor", &B::ignoreTintColor, &B::setIgnoreTintColor);
    c.property("tintColor", &B::tintColor, &B::setTintColor);
})

QUOR_DEFINE_CLASS(KXButtonObjectShapeBackground, "KXButtonObjectShapeBackground", [](plat::Class& c) {
    using B = KXButtonObjectShapeBackground;
    c.property("shapeButtonType", &B::shapeButtonType, &B::setShapeButtonType);
    c.property("isBorderless", &B::isBorderless, &B::setIsBorderless);
})

KXButtonObjectData* KXButtonObjectBackground::owner() const
{
    return plat::objectCast<KXButtonObjectData>(owner_.get());
}

void KXButtonObjectBackground::setOwner(KXButtonObjectData* owner) { owner_ = owner; }

std::string KXButtonObjectBackground::sizeAsString() const { return KXStringFromSize(size_); }

void KXButtonObjectBackground::setSizeAsString(const std::string& text) { size_ = KXSizeFromString(text); }

KXNode* KXButtonObjectBackground::buttonObject() const
{
    KXButtonObjectData* data = owner();
    return data ? data->buttonObjectForButtonObjectBackground(this) : nullptr;
}

void KXButtonObjectSystemBackground::setSize(plat::Size size)
{
    if (size.width == size_.width && size.height == size_.height) return;
    size_ = size;
}

std::vector<std::string> KXButtonObjectSystemBackground::keysForExtraStoringWithCodingContext(
    const EXCodingContext*) const
{
    return { "ignoreTintColor", extraKeyForMultiRepresentations("tintColor"), "systemButtonType", "sizeAsString" };
}

void KXButtonObjectShapeBackground::setSize(plat::Size size)
{
    if (KXNearlyEqualSizes(size, size_)) return;
    size_ = size;
}

std::vector<std::string> KXButtonObjectShapeBackground::keysForExtraStoringWithCodingContext(
    const EXCodingContext*) const
{
    return { "shapeButtonType", "isBorderless", "sizeAsString" };
}
