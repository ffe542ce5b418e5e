/*
 * Lets an object that draws itself through BTCGImage or BTCocoaImage serve as an ordinary platform
 * image. The object is asked for the interface, and null is returned when it has none; otherwise a
 * representation holds the object and passes drawing on to it. The size is taken once, at
 * initialisation, whereas the content is drawn afresh by the object at every draw.
 */
#include "paintkit/core/BTImage.h"
#include "paintkit/core/NSImageRep+BTImage.h"
#include "platform/graphics/CurrentContext.h"

#include <cmath>

namespace {

void takeImageSize(plat::ImageRep& rep, plat::Size size)
{
    rep.setSize(size);
    // Pixel counts round up so that a partly covered pixel still counts: a width of 10.2 gives 11,
    // and a negative width gives 0.
    rep.setPixelsWide(int64_t(std::ceil(std::max(size.width, 0.0))));
    rep.setPixelsHigh(int64_t(std::ceil(std::max(size.height, 0.0))));
    rep.setBitsPerSample(8);
    rep.setAlpha(true);
}

} // namespace

class NSImageRep_BTImage_BTCGImageRep : public plat::ImageRep {
    QUOR_OBJECT(NSImageRep_BTImage_BTCGImageRep, plat::ImageRep)
public:
    NSImageRep_BTImage_BTCGImageRep() = default;
    void initWithBTCGImage(plat::Object* object, BTCGImage* image)
    {
        object_ = object;
        image_ = image;
        takeImageSize(*this, image->imageSize());
    }
    bool draw(plat::GraphicsContext& context) const override
    {
        // Needs initWithBTCGImage to have run, since image_ is null until then. Drawing is at the
        // origin, so any offset must already be in the context.
        image_->drawInCGContextAtPoint(context, plat::Point());
        return true;
    }

protected:
    ~NSImageRep_BTImage_BTCGImageRep() override = default;

private:
    // Keeps the object alive for as long as image_, a plain pointer to its interface, is in use.
    // Both must therefore come from the same object.
    plat::Ref<plat::Object> object_;
    BTCGImage* image_ = nullptr;
};

class NSImageRep_BTImage_BTCocoaImageRep : public plat::ImageRep {
    QUOR_OBJECT(NSImageRep_BTImage_BTCocoaImageRep, plat::ImageRep)
public:
    NSImageRep_BTImage_BTCocoaImageRep() = default;
    void initWithBTCocoaImage(plat::Object* object, BTCocoaImage* image)
    {
        object_ = object;
        image_ = image;
        takeImageSize(*this, image->imageSize());
    }
    bool draw(plat::GraphicsContext& context) const override
    {
        // The image draws into the current context: the one drawn into is made current.
        plat::CurrentGraphicsContextScope scope(&context);
        image_->drawInCurrentNSGraphicsContextAtPoint(plat::Point());
        return true;
    }

protected:
    ~NSImageRep_BTImage_BTCocoaImageRep() override = default;

private:
    // Owns the object behind image_, which holds no reference itself.
    plat::Ref<plat::Object> object_;
    BTCocoaImage* image_ = nullptr;
};

QUOR_DEFINE_CLASS(NSImageRep_BTImage_BTCGImageRep, "NSImageRep_BTImage_BTCGImageRep")
QUOR_DEFINE_CLASS(NSImageRep_BTImage_BTCocoaImageRep, "NSImageRep_BTImage_BTCocoaImageRep")

plat::Ref<plat::ImageRep> BT_imageRepWithBTCGImage(plat::Object* image)
{
    auto* cgImage = plat::query<BTCGImage>(image);
    if (!cgImage) return nullptr;
    auto rep = plat::make<NSImageRep_BTImage_BTCGImageRep>();
    rep->initWithBTCGImage(image, cgImage);
    return rep;
}

plat::Ref<plat::ImageRep> BT_imageRepWithBTCocoaImage(plat::Object* image)
{
    // The interface pointer and the object are both handed on: one to draw with, the other to own.
    auto* cocoaImage = plat::query<BTCocoaImage>(image);
    if (!cocoaImage) return nullptr;
    auto rep = plat::make<NSImageRep_BTImage_BTCocoaImageRep>();
    rep->initWithBTCocoaImage(image, cocoaImage);
    return rep;
}

namespace {

plat::Ref<plat::PlatformImage> imageHolding(plat::Ref<plat::ImageRep> rep)
{
    if (!rep) return nullptr;
    // The size has to be read before the representation is moved into the image, as `rep` is empty
    // afterwards.
    auto image = plat::PlatformImage::create(rep->size());
    image->addRepresentation(std::move(rep));
    return image;
}

} // namespace

plat::Ref<plat::PlatformImage> BT_imageWithBTCGImage(plat::Object* image)
{
    return imageHolding(BT_imageRepWithBTCGImage(image));
}

plat::Ref<plat::PlatformImage> BT_imageWithBTCocoaImage(plat::Object* image)
{
    return imageHolding(BT_imageRepWithBTCocoaImage(image));
}
