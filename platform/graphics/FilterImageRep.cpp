/*
 * Wraps a finite filter image as an image representation: `create` copies the extent's size and
 * the pixel counts into the base class, and `draw` scales from the extent to whatever size is set
 * by then.
 */
#include "platform/graphics/FilterImageRep.h"

namespace plat {

Ref<FilterImageRep> FilterImageRep::create(FilterImage* image)
{
    if (!image || image->isEndless()) return nullptr;
    auto rep = make<FilterImageRep>();
    rep->image_ = image;
    rep->setSize(image->extent().size);
    rep->setPixelsWide(int64_t(image->pixelsWide()));
    rep->setPixelsHigh(int64_t(image->pixelsHigh()));
    rep->setBitsPerSample(8);
    rep->setAlpha(true);
    return rep;
}

bool FilterImageRep::draw(GraphicsContext& context) const
{
    if (!image_) return false;
    Size size = this->size();
    const Rect& extent = image_->extent();
    // Written as negations so that a NaN size is turned away too.
    if (!(size.width > 0) || !(size.height > 0)) return false;
    context.saveGState();
    // Drawn at the extent's size, then stretched when the representation's size was changed.
    context.scaleCTM(size.width / extent.size.width, size.height / extent.size.height);
    // Passing the whole extent puts its lower left at zero, even when its origin is negative.
    image_->drawAtPointFromRect(&context, { 0, 0 }, extent);
    context.restoreGState();
    return true;
}

Ref<ImageRep> FilterImageRep::copy() const
{
    auto rep = make<FilterImageRep>();
    copyAttributesTo(*rep);
    rep->image_ = image_;
    return rep;
}

QUOR_DEFINE_CLASS(FilterImageRep, "FilterImageRep")

} // namespace plat
