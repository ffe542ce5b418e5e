#include "deckcore/pictures/KXCurrentImageDrawing.h"

#include "basekit/graphics/CGEBitmapContext.h"
#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/model/KXImageObjectAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/render/KXGenericVisualization.h"
#include "deckcore/util/graphics/NSImage+KXImageSize.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>

namespace {

double area(plat::Size size) { return size.width * size.height; }

// A side of a rendering in pixels: ceil of the size, 0 for a non-positive one; nothing for a
// side that is not a number or larger than any bitmap a layer makes.
std::optional<size_t> pixelSide(double side)
{
    if (std::isnan(side) || side > KXCurrentImageDrawing::MaxPixelSide) return std::nullopt;
    return side > 0 ? size_t(std::ceil(side)) : 0;
}

} // namespace

plat::Ref<KXCurrentImageDrawing> KXCurrentImageDrawing::drawingForImageObject(plat::Object* imageObjectAttributes)
{
    return plat::make<KXCurrentImageDrawing>(imageObjectAttributes);
}

KXCurrentImageDrawing::KXCurrentImageDrawing(plat::Object* imageObjectAttributes)
    : attributesObject_(imageObjectAttributes)
{
}

void KXCurrentImageDrawing::setImageObjectAtributes(plat::Object* imageObjectAttributes)
{
    if (imageObjectAttributes != attributesObject_.get()) attributesObject_ = imageObjectAttributes;
}

KXImageObjectAttributes* KXCurrentImageDrawing::attributes() const
{
    return attributesObject_ ? plat::query<KXImageObjectAttributes>(attributesObject_.get()) : nullptr;
}

KXGenericRenderer* KXCurrentImageDrawing::renderer()
{
    if (renderer_ || !attributesObject_) return renderer_.get();
    plat::Object* visualization
        = attributesObject_->queryQuorInterface(KXImageObjectCropVisualizationInterface::protocol());
    if (!visualization) visualization = attributesObject_->queryQuorInterface(KXVisualization::protocol());
    if (auto* generic = plat::objectCast<KXGenericVisualization>(visualization)) renderer_ = generic->queryRenderer();
    return renderer_.get();
}

plat::Rect KXCurrentImageDrawing::objectBoundingRect()
{
    plat::Object* geometry
        = attributesObject_ ? attributesObject_->queryQuorInterface(KXGeometryAttributes::protocol()) : nullptr;
    auto* attributes = plat::query<KXGeometryAttributes>(geometry);
    return attributes ? attributes->boundingRect() : plat::Rect {};
}

plat::Rect KXCurrentImageDrawing::imageBoundingRect()
{
    KXGenericRenderer* drawer = renderer();
    plat::Ref<KXRegion> region = drawer ? drawer->boundingRegion() : nullptr;
    return region ? region->boundingRect() : plat::rectNull();
}

plat::Rect KXCurrentImageDrawing::currentImageAndObjectBoundsUnionRect()
{
    plat::Rect object = objectBoundingRect();
    plat::Rect image = imageBoundingRect();
    plat::Rect rect = plat::rectUnion(image, object);
    if (delegate_)
        if (std::optional<plat::Rect> replaced
            = delegate_->imageObjectDrawingImageBoundsForObjectBoundingRect(this, rect))
            rect = *replaced;
    return rect;
}

plat::Size KXCurrentImageDrawing::currentEffectRelativeExtent()
{
    plat::Rect object = plat::rectStandardize(objectBoundingRect());
    plat::Rect image = plat::rectStandardize(imageBoundingRect());
    if (plat::rectIsNull(image)) return { 1, 1 };
    auto ratio = [](double drawn, double own) {
        double r = own > 0 ? drawn / own : 1;
        return std::isfinite(r) ? std::max(r, 1.0) : 1.0;
    };
    return { ratio(image.size.width, object.size.width), ratio(image.size.height, object.size.height) };
}

plat::Size KXCurrentImageDrawing::requiredSizeForNotOptimizedNotVectorImage()
{
    KXImageObjectAttributes* attributes = this->attributes();
    plat::PlatformImage* image = attributes ? attributes->image() : nullptr;
    plat::Size pixels = image ? quorPixelsSize(*image) : plat::Size {};
    plat::Size relative
        = attributes && !attributes->isEnabledCacheImage() ? attributes->relativeImageRect().size : plat::Size { 1, 1 };
    plat::Size extent = currentEffectRelativeExtent();
    // A picture without a place in the object gives no size on that axis.
    return { relative.width > 0 ? pixels.width / relative.width * extent.width : 0,
        relative.height > 0 ? pixels.height / relative.height * extent.height : 0 };
}

plat::Size KXCurrentImageDrawing::requiredSizeForNotOptimizedImage()
{
    plat::Size size = requiredSizeForNotOptimizedNotVectorImage();
    KXImageObjectAttributes* attributes = this->attributes();
    plat::PlatformImage* image = attributes ? attributes->image() : nullptr;
    if (image && isQuorVectorImage(*image)) {
        plat::Size own = plat::rectStandardize(currentImageAndObjectBoundsUnionRect()).size;
        if (area(own) >= area(size)) return own;
    }
    return size;
}

plat::Size KXCurrentImageDrawing::requiredSizeForOptimizedImage()
{
    plat::Size size = plat::rectStandardize(currentImageAndObjectBoundsUnionRect()).size;
    KXImageObjectAttributes* attributes = this->attributes();
    plat::PlatformImage* image = attributes ? attributes->image() : nullptr;
    if (!image || !isQuorVectorImage(*image)) {
        plat::Size bitmap = requiredSizeForNotOptimizedNotVectorImage();
        if (area(bitmap) <= area(size)) return bitmap;
    }
    return size;
}

plat::Ref<CVEPixelBuffer> KXCurrentImageDrawing::currentCVPixelBufferWithPixelSize(
    plat::Size pixelSize, bool flippedHorizontally, bool flippedVertically)
{
    plat::Rect u = currentImageAndObjectBoundsUnionRect();
    if (plat::rectIsEmpty(u) || !plat::rectIsFinite(u)) return nullptr;
    plat::Ref<KXRegion> region = KXRegion::regionWithRect(u);
    if (!region || region->isEmpty()) return nullptr;
    KXGenericRenderer* drawer = renderer();

    std::optional<size_t> width = pixelSide(pixelSize.width), height = pixelSide(pixelSize.height);
    if (!width || !height) return nullptr;
    plat::Ref<CVEPixelBuffer> buffer = CVEPixelBuffer::create(*width, *height, CVEPixelFormatType32ARGB);
    if (!buffer) return nullptr;
    buffer->setAttachment(kCVEPixelBufferAlphaInfoKey, 1);
    plat::Ref<plat::BitmapContext> context = CGEBitmapContextCreateWithPixelBuffer(buffer.get(), 0);
    if (!context) return nullptr;
    {
        plat::AutoreleasePool pool;
        plat::CurrentGraphicsContextScope scope(context.get());
        plat::setCurrentGraphicsContextFlipped(true);
        context->saveGState();
        if (delegate_) delegate_->imageObjectDrawingWillDrawImageInContext(this, context.get());
        double pw = pixelSize.width, ph = pixelSize.height;
        context->clearRect(plat::rectInset(plat::rectIntegral({ 0, 0, pw, ph }), -1, -1));

        double sx = u.size.width != 0 ? pw / u.size.width : 1;
        double sy = u.size.height != 0 ? ph / u.size.height : 1;
        plat::AffineTransform m { sx, 0, 0, sy, -u.origin.x * sx, -u.origin.y * sy };
        if (flippedHorizontally) m = { -sx, 0, 0, sy, pw + u.origin.x * sx, -u.origin.y * sy };
        // The buffer's first row is the top of the device: without a vertical flip the side of
        // U with the smallest y goes there, as a flipped view shows it.
        if (!flippedVertically) {
            m.d = -m.d;
            m.ty = ph - m.ty;
        }
        context->concatCTM(m);
        if (drawer) drawer->drawRegionWithDelegate(region.get(), nullptr);
        context->restoreGState();
    }
    context = nullptr;
    return buffer;
}

plat::Ref<CVEPixelBuffer> KXCurrentImageDrawing::currentCVPixelBufferOfSize(
    plat::Size* size, bool flippedHorizontally, bool flippedVertically)
{
    plat::Ref<CVEPixelBuffer> buffer
        = currentCVPixelBufferWithPixelSize(requiredSizeForNotOptimizedImage(), flippedHorizontally, flippedVertically);
    if (buffer && size) *size = plat::rectStandardize(currentImageAndObjectBoundsUnionRect()).size;
    return buffer;
}

static plat::Ref<plat::Image> imageOfBuffer(CVEPixelBuffer* buffer)
{
    if (!buffer) return nullptr;
    return CGEImageCreateWithPixelBuffer(
        buffer, CVEPixelBuffer::LockReadOnly, nullptr, true, plat::RenderingIntent::Default);
}

plat::Ref<plat::Image> KXCurrentImageDrawing::currentCGImageWithPixelSize(plat::Size pixelSize)
{
    return imageOfBuffer(currentCVPixelBufferWithPixelSize(pixelSize).get());
}

plat::Ref<plat::Image> KXCurrentImageDrawing::currentCGImageOfSize(
    plat::Size* size, bool flippedHorizontally, bool flippedVertically)
{
    return imageOfBuffer(currentCVPixelBufferOfSize(size, flippedHorizontally, flippedVertically).get());
}

plat::Data KXCurrentImageDrawing::currentImagePNGRepresentationWithPixelSize(plat::Size pixelSize)
{
    return pngRepresentationOfImage(currentCGImageWithPixelSize(pixelSize).get());
}

plat::Data KXCurrentImageDrawing::currentImagePNGRepresentationOfSize(plat::Size* size)
{
    return pngRepresentationOfImage(currentCGImageOfSize(size).get());
}

plat::Data KXCurrentImageDrawing::optimizedCurrentImagePNGRepresentationOfSize(plat::Size* size)
{
    plat::Size s = requiredSizeForOptimizedImage();
    plat::Data data = currentImagePNGRepresentationWithPixelSize({ std::ceil(s.width), std::ceil(s.height) });
    if (!data.empty() && size) *size = s;
    return data;
}

plat::Data KXCurrentImageDrawing::pngRepresentationOfImage(const plat::Image* image)
{
    if (!image) return {};
    return image->encode(plat::ImageFileType::PNG);
}

QUOR_DEFINE_CLASS(KXCurrentImageDrawing, "KXCurrentImageDrawing")
