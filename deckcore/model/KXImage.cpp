#include "deckcore/model/KXImage.h"

#include "deckcore/model/KXBackgroundAttributes.h"

QUOR_DEFINE_CLASS(KXImage, "KXImage", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(KXMutableImageInterface());
})

void KXImage::quorDrawInRectOfBounds(plat::GraphicsContext& context, const plat::Rect& rect, const plat::Rect& bounds)
{
    if (!image_) return;
    context.saveGState();
    context.clipToRect(rect);
    image_->drawInRect(context, bounds);
    context.restoreGState();
}

size_t KXImage::hash() const { return KXGraphics::hash() + std::hash<const void*>()(image_.get()); }

bool KXImage::isEqual(const plat::Object* other) const
{
    if (!KXGraphics::isEqual(other)) return false;
    auto* image = static_cast<const KXImage*>(other);
    if (image->image_ != image_) return false;
    if (!imageUID_ || !image->imageUID_) return !imageUID_ && !image->imageUID_;
    return imageUID_->isEqual(image->imageUID_.get());
}

plat::Ref<plat::Object> KXImage::copyObject() const
{
    plat::Ref<plat::Object> made = KXGraphics::copyObject();
    if (auto* copy = plat::objectCast<KXImage>(made.get())) {
        copy->image_ = image_;
        copy->imageUID_ = imageUID_;
    }
    return made;
}
