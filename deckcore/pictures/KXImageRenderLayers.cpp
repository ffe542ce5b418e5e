/*
 * Draws an object's picture, background and border as three separate render layers. Each layer's
 * make function asks the object for the interfaces it needs and gives null when one is missing, so
 * the drawing methods can use them directly. A layer names the attributes its look and its region
 * depend on, computes that region, and paints into the current graphics context when asked to
 * predraw. A picture may first lose its transparent colour, then has its bitmap swapped for a
 * faster one inside the picture itself, and is drawn through a vertical flip. Steps that fail on
 * the way fall back to the picture as it was.
 */
#include "deckcore/pictures/KXImageRenderLayers.h"

#include "deckcore/model/KXBackgroundAttributes.h"
#include "deckcore/model/KXCelMovieObjectAttributes.h"
#include "deckcore/model/KXEditableImageAttributes.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/node/KXBitmapColorRemoval.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "deckcore/render/KXCoreGraphicsImageRep.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/graphics/NSImage+KXImageSize.h"
#include "paintkit/core/BTImage.h"
#include "paintkit/core/NSImageRep+BTImage.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/graphics/Path.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

QUOR_DEFINE_CLASS(KXGenericImageRenderLayer, "KXGenericImageRenderLayer")
QUOR_DEFINE_CLASS(KXGenericBackgroundRenderLayer, "KXGenericBackgroundRenderLayer")
QUOR_DEFINE_CLASS(KXImageBorderRenderLayer, "KXImageBorderRenderLayer")

namespace {

// The tolerance with which painted pictures lose their transparent colour.
constexpr double kEditableImageTolerance = 0.13;
// The largest side of a bitmap made here, as for every other bitmap cache.
constexpr int64_t kMaxBitmapSide = 32768;

plat::Object* implementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

// The finite test comes first, since an infinite width would pass the comparison with zero.
bool isDrawableRect(const plat::Rect& r) { return plat::rectIsFinite(r) && r.size.width > 0 && r.size.height > 0; }

// Maps y to 2·R.y + R.height − y: R onto itself upside down.
void flipAboutRect(plat::GraphicsContext& context, const plat::Rect& r)
{
    // With R.y = 10 and height 20 this is y' = 40 − y, so 10 and 30 change places. Applying it
    // twice gives the identity, which lets the background layer convert its rectangle with the
    // same formula.
    context.concatCTM({ 1, 0, 0, -1, 0, 2 * r.origin.y + r.size.height });
}

// Clamps before scaling, so 1.2 gives 255 and 0.5 gives 128 (127.5 rounded up). fmax returns its
// other argument for a NaN, which therefore becomes 0.
uint8_t colorByte(double component) { return uint8_t(std::lround(std::fmin(1, std::fmax(0, component)) * 255)); }

bool isDrawablePixelSize(double width, double height)
{
    // The sizes are compared as doubles, before a caller casts them to integers. A NaN fails the
    // comparisons, and 0.5 is refused because it would be cut to 0.
    return width >= 1 && height >= 1 && width <= double(kMaxBitmapSide) && height <= double(kMaxBitmapSide);
}

// A platform image of `size` holding only a representation of `image` stretched to that size.
plat::Ref<plat::PlatformImage> pictureWithImage(plat::Image* image, plat::Size size)
{
    auto rep = plat::GraphicsImageRep::create(image);
    // The size is in points and need not match the pixel count, so a replaced picture keeps the
    // size of the one it stands for.
    rep->setSize(size);
    auto picture = plat::PlatformImage::create(size);
    picture->addRepresentation(rep);
    return picture;
}

} // namespace

namespace {

KXTransparentColorRemover& transparentColorRemover()
{
    // One slot for the whole process, null until KXSetTransparentColorRemover fills it. While it
    // is null, pictureRemovingColor leaves editable pictures unchanged unless the object is a cel
    // movie.
    static KXTransparentColorRemover remover = nullptr;
    return remover;
}

} // namespace

void KXSetTransparentColorRemover(KXTransparentColorRemover remover) { transparentColorRemover() = remover; }

// Returns the representation to draw, replacing a bitmap in the picture by a converted one when
// that works. The change stays in the picture, so the pixels are converted for the picture and not
// for one drawing. The result is held by the picture, which must be kept while it is in use.
plat::ImageRep* KXImageRenderLayerFastRepresentation(plat::PlatformImage* picture)
{
    plat::ImageRep* best = picture ? picture->bestRepresentation() : nullptr;
    // Only bitmaps gain from the conversion; drawing anything else (a PDF page) at one pixel per
    // point into the model's picture would blur it at every other scale.
    if (!best || !objectCast<plat::BitmapImageRep>(best)) return best;
    const int64_t width = best->pixelsWide(), height = best->pixelsHigh();
    if (!isDrawablePixelSize(double(width), double(height))) return best;
    // Rounds the row up to a multiple of 16 bytes: 5 pixels take 20 bytes and get 32. The result
    // also divides evenly by 4, as the stride in words below requires.
    const size_t bytesPerRow = (size_t(width) * 4 + 15) & ~size_t(15);
    // The bitmap's pixels are converted into the words straight: what drawing it at its pixel size
    // onto a clear bitmap leaves, without a converted copy drawn through the flip and the drawn
    // bitmap copied again.
    plat::Ref<plat::Image> image;
    // The pixel counts must match exactly, because this way copies pixel for pixel and can't
    // scale. Any mismatch is left to the drawing below.
    if (plat::Ref<plat::Image> pixels = static_cast<plat::BitmapImageRep*>(best)->graphicsImage();
        pixels && pixels->width() == size_t(width) && pixels->height() == size_t(height)) {
        const size_t size = bytesPerRow * size_t(height), used = size_t(width) * 4;
        // The memory is taken without throwing, so a failed allocation ends in the fallback and
        // not in an exception.
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size]);
        if (block && pixels->readPremultipliedPixels(reinterpret_cast<uint32_t*>(block.get()), bytesPerRow / 4)) {
            // The block isn't initialised, so the unused tail of each row is cleared. For 5 pixels
            // that is bytes 20 to 31; the loop doesn't run when rows have no tail.
            for (size_t y = 0; used < bytesPerRow && y < size_t(height); ++y)
                std::memset(block.get() + y * bytesPerRow + used, 0, bytesPerRow - used);
            // Ownership of the block passes to the data here, and its callback must match the
            // array form of new.
            plat::Data words = plat::Data::noCopy(
                block.release(), size, [](const void* bytes) { delete[] static_cast<const uint8_t*>(bytes); });
            image
                = plat::Image::create(size_t(width), size_t(height), 8, 32, bytesPerRow, plat::ColorSpace::deviceRGB(),
                    plat::BitmapInfo::Native, plat::DataProvider::createWithData(std::move(words)));
        }
    }
    // Fallback when the pixels couldn't be read directly: the representation is drawn into a
    // bitmap of the same format. Each failure returns the old representation with the picture
    // still unchanged.
    if (!image) {
        auto bitmap = plat::BitmapContext::create(nullptr, size_t(width), size_t(height), 8, bytesPerRow,
            plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
        if (!bitmap) return best;
        if (!best->drawInRect(*bitmap, { 0, 0, double(width), double(height) })) return best;
        image = bitmap->createImage();
    }
    if (!image) return best;
    auto converted = KXCoreGraphicsImageRep::create(image.get());
    // Keeps the size in points, so the picture is laid out as before. It has to be read before the
    // removal below, which may free the old representation.
    converted->setSize(best->size());
    picture->removeRepresentation(best);
    picture->addRepresentation(converted);
    return converted.get();
}

// MARK: Image layer

plat::Ref<KXGenericImageRenderLayer> KXGenericImageRenderLayer::make(plat::Object* quorObject, int32_t cachingPolicy)
{
    // An editable picture takes precedence, and the plain one is looked up only without it, so
    // exactly one of the two is passed on. An implementation that doesn't answer the typed query
    // counts as missing. The transparent colour is optional and may be null.
    plat::Object* editable = implementationOf(quorObject, KXEditableImageAttributes::protocol());
    if (editable && !plat::query<KXEditableImageAttributes>(editable)) editable = nullptr;
    plat::Object* image = editable ? nullptr : implementationOf(quorObject, KXImageAttributes::protocol());
    if (image && !plat::query<KXImageAttributes>(image)) image = nullptr;
    if (!editable && !image) return nullptr;
    plat::Object* transparent = implementationOf(quorObject, KXTransparentColorAttributes::protocol());
    return plat::make<KXGenericImageRenderLayer>(quorObject, cachingPolicy, image, editable, transparent);
}

KXGenericImageRenderLayer::KXGenericImageRenderLayer(plat::Object* quorObject, int32_t cachingPolicy,
    plat::Object* imageImplementation, plat::Object* editableImplementation,
    plat::Object* transparentColorImplementation)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , imageImplementation_(imageImplementation)
    , editableImplementation_(editableImplementation)
    , transparentColorImplementation_(transparentColorImplementation)
{
    // The typed pointers are resolved once. The other methods test editableImageAttributes_ first
    // to tell which kind of picture they deal with.
    if (imageImplementation) imageAttributes_ = plat::query<KXImageAttributes>(imageImplementation);
    if (editableImplementation)
        editableImageAttributes_ = plat::query<KXEditableImageAttributes>(editableImplementation);
    if (transparentColorImplementation)
        transparentColorAttributes_ = plat::query<KXTransparentColorAttributes>(transparentColorImplementation);
}

plat::Rect KXGenericImageRenderLayer::KXGenericImageRenderLayer_imageRect()
{
    if (editableImageAttributes_) return editableImageAttributes_->imageRect();
    return imageAttributes_ ? imageAttributes_->imageRect() : plat::Rect {};
}

plat::Size KXGenericImageRenderLayer::KXGenericImageRenderLayer_imageSize()
{
    // An editable picture is asked for with no required protocols, since its size is all that's
    // wanted. Without a picture the size is empty, which the caller computing a scale has to allow
    // for.
    if (editableImageAttributes_) {
        auto* image = plat::query<BTImage>(editableImageAttributes_->queryImageWithRequiredProtocols({}));
        return image ? image->imageSize() : plat::Size {};
    }
    plat::PlatformImage* image = imageAttributes_ ? imageAttributes_->image() : nullptr;
    return image ? image->size() : plat::Size {};
}

// The colour and its tolerances are listed beside the picture and its rectangle because the
// painted result depends on all of them. The bounding region depends on the rectangle alone.
void KXGenericImageRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    plat::Object* object = quorObject();
    for (const plat::Protocol* attribute : { &KXImageAttribute::protocol(), &KXImageRectAttribute::protocol(),
             &KXTransparentColorEnabledAttribute::protocol(), &KXTransparentColorAttribute::protocol(),
             &KXTransparentColorHueToleranceAttribute::protocol(),
             &KXTransparentColorChromaToleranceAttribute::protocol(),
             &KXTransparentColorLightnessToleranceAttribute::protocol() })
        set->addAttributeForObject(attribute, object);
}

void KXGenericImageRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXImageRectAttribute::protocol(), quorObject());
}

plat::Ref<KXRegion> KXGenericImageRenderLayer::calculateBoundingRegion()
{
    return KXRegion::regionWithRect(KXGenericImageRenderLayer_imageRect());
}

bool KXGenericImageRenderLayer::requiresTransparencyLayer()
{
    // Only a plain picture can ask for a transparency layer, by being a composite.
    if (editableImageAttributes_) return false;
    return imageAttributes_ && imageAttributes_->isImageComposite();
}

// Adds the area to repaint after a change. It is the whole picture rectangle unless the picture is
// the one changed attribute and the info names the changed part of it.
bool KXGenericImageRenderLayer::unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object*, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    const plat::Rect r = KXGenericImageRenderLayer_imageRect();
    plat::Rect dirty = r;
    const plat::Value* changed = info.isDictionary() ? info.asDictionary().find(KXChangedImageRect) : nullptr;
    if (attributes && attributes->count() == 1 && attributes->containsProtocol(&KXImageAttribute::protocol()) && changed
        && changed->kind() == plat::Value::Kind::Rect) {
        const plat::Size size = KXGenericImageRenderLayer_imageSize();
        // Scale from picture units to object units; an empty picture gets 1 so that nothing is
        // divided by zero. A 100 × 50 picture in (10, 20, 200, 100) has 2 for both, so its changed
        // part (0, 0, 10, 10) becomes (10, 100, 20, 20), at the bottom left of the rectangle.
        const double sx = size.width != 0 ? r.size.width / size.width : 1;
        const double sy = size.height != 0 ? r.size.height / size.height : 1;
        // The picture's own space has its origin at the bottom left; the object's is flipped.
        dirty = plat::rectApplyTransform(changed->asRect(), { sx, 0, 0, -sy, r.origin.x, r.origin.y + r.size.height });
    }
    // The caller may pass no region yet; one that exists is added to, not replaced.
    if (!region) region = KXMutableRegion::region();
    region->addRect(dirty);
    return true;
}

// Removes the colour with the object's own three tolerances, reading from one bitmap and writing
// to another. Needs transparentColorAttributes_, which is set whenever there is a colour to
// remove. On failure the given picture is returned.
plat::Ref<plat::PlatformImage> KXGenericImageRenderLayer::celPictureRemovingColor(
    plat::PlatformImage* picture, plat::Color* color)
{
    const plat::Size pixels = quorPixelsSize(*picture);
    if (!isDrawablePixelSize(pixels.width, pixels.height)) return picture;
    const auto width = size_t(pixels.width), height = size_t(pixels.height);
    // A row length of 0 leaves the choice to the context, which is why the call below asks each
    // bitmap for its own.
    auto source = plat::BitmapContext::create(
        nullptr, width, height, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    auto destination = plat::BitmapContext::create(
        nullptr, width, height, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!source || !destination) return picture;
    // Copy makes the drawn pixels replace the bitmap's, alpha included, in place of blending with
    // them.
    source->setBlendMode(plat::BlendMode::Copy);
    picture->drawInRect(*source, { 0, 0, double(width), double(height) });
    const plat::RGBA rgba = color->rgba();
    KXBitmapBGRA8888PremultipliedCopyRemovingColorFromBGRA8888Premultiplied(static_cast<uint8_t*>(destination->data()),
        int32_t(destination->bytesPerRow()), static_cast<const uint8_t*>(source->data()),
        int32_t(source->bytesPerRow()), int32_t(width), int32_t(height), colorByte(rgba.red), colorByte(rgba.green),
        colorByte(rgba.blue), float(transparentColorAttributes_->hueTolerance()),
        float(transparentColorAttributes_->chromaTolerance()),
        float(transparentColorAttributes_->lightnessTolerance()));
    plat::Ref<plat::Image> image = destination->createImage();
    if (!image) return picture;
    return pictureWithImage(image.get(), picture->size());
}

plat::Ref<plat::PlatformImage> KXGenericImageRenderLayer::pictureRemovingColor(
    plat::PlatformImage* picture, plat::Color* color)
{
    // Must be tested before the plain picture case below, which would otherwise return a cel
    // movie's picture with its colour still in it.
    if (implementationOf(quorObject(), KXCelMovieObjectAttributes::protocol()))
        return celPictureRemovingColor(picture, color);
    // Plain pictures without a cached picture keep their colour.
    if (!editableImageAttributes_) return picture;
    // The effect takes pixels: the picture drawn at its pixel size.
    const plat::Size pixels = quorPixelsSize(*picture);
    if (!isDrawablePixelSize(pixels.width, pixels.height)) return picture;
    auto input = plat::BitmapContext::create(nullptr, size_t(pixels.width), size_t(pixels.height), 8, 0,
        plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!input) return picture;
    // Uses the whole pixel counts the bitmap was made with: a width of 100.7 gives 100 for both,
    // so the picture fills the bitmap exactly.
    picture->drawInRect(*input, { 0, 0, double(size_t(pixels.width)), double(size_t(pixels.height)) });
    plat::Ref<plat::Image> inputImage = input->createImage();
    const KXTransparentColorRemover remover = transparentColorRemover();
    // Here the tolerance is the fixed 0.13, not the object's own values. With no remover installed
    // the output is null and the picture is kept.
    plat::Ref<plat::Image> output
        = remover ? remover(inputImage.get(), color, float(kEditableImageTolerance)) : nullptr;
    if (!output) return picture;
    return pictureWithImage(output.get(), picture->size());
}

// Paints the whole picture rectangle whatever region is asked for. Every exit after the state is
// saved has to restore it, or the flip would stay on for whatever is drawn next.
void KXGenericImageRenderLayer::predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    const plat::Rect r = KXGenericImageRenderLayer_imageRect();
    if (!context || !isDrawableRect(r)) return;
    context->saveGState();
    context->setInterpolationQuality(plat::InterpolationQuality::High);
    flipAboutRect(*context, r);

    plat::Ref<plat::Color> color;
    // A null colour from here on means no removal, whether the option is off or no colour is set.
    if (transparentColorAttributes_ && transparentColorAttributes_->isTransparentColorEnabled())
        color = transparentColorAttributes_->transparentColor();
    plat::Ref<plat::PlatformImage> picture;
    if (color) {
        auto* cached = plat::query<KXTransparentColorCachedImageAttribute>(
            implementationOf(quorObject(), KXTransparentColorCachedImageAttribute::protocol()));
        // A cached picture is drawn as it is: the block below is skipped, and with it the pass
        // over the pixels.
        picture = cached ? cached->cachedImage() : nullptr;
    }
    if (!picture) {
        if (editableImageAttributes_) {
            plat::Object* bitmap
                = editableImageAttributes_->queryImageWithRequiredProtocols({ &BTCocoaImage::protocol() });
            if (!bitmap) return context->restoreGState();
            // Without a colour to remove, an editable picture draws itself, and no platform
            // picture is made or converted.
            if (!color) {
                plat::query<BTCocoaImage>(bitmap)->drawInCurrentNSGraphicsContextInRect(r);
                return context->restoreGState();
            }
            picture = BT_imageWithBTCocoaImage(bitmap);
        } else {
            picture = imageAttributes_->image();
        }
        if (!picture) return context->restoreGState();
        // The result is a new picture or the same one, and never null, so the call below has
        // something to work on.
        if (color) picture = pictureRemovingColor(picture.get(), color.get());
    }
    // For a plain picture with no colour removed this converts the bitmap inside the object's own
    // picture, so later drawings find the converted one.
    if (plat::ImageRep* rep = KXImageRenderLayerFastRepresentation(picture.get())) rep->drawInRect(*context, r);
    context->restoreGState();
}

// MARK: Background layer

plat::Ref<KXGenericBackgroundRenderLayer> KXGenericBackgroundRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    plat::Object* background = implementationOf(quorObject, KXBackgroundAttributes::protocol());
    // The layer reads backgroundAttributes_ without a check, so one without that interface is
    // never made here.
    if (!background || !plat::query<KXBackgroundAttributes>(background)) return nullptr;
    return plat::make<KXGenericBackgroundRenderLayer>(quorObject, cachingPolicy, background);
}

KXGenericBackgroundRenderLayer::KXGenericBackgroundRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy, plat::Object* backgroundImplementation)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , backgroundImplementation_(backgroundImplementation)
    , backgroundAttributes_(plat::query<KXBackgroundAttributes>(backgroundImplementation))
{
}

void KXGenericBackgroundRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXBackgroundGraphicsAttribute::protocol(), quorObject());
}

void KXGenericBackgroundRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXBackgroundBoundsAttribute::protocol(), quorObject());
}

plat::Ref<KXRegion> KXGenericBackgroundRenderLayer::calculateBoundingRegion()
{
    return KXRegion::regionWithRect(backgroundAttributes_->backgroundBounds());
}

bool KXGenericBackgroundRenderLayer::willCacheRenderingInRegionForce(const KXRegion*, bool force)
{
    // A forced request wins over everything else. Otherwise no background means no cache, and
    // neither does a solid colour; other graphics are cached.
    if (force) return true;
    KXGraphics* graphics = backgroundAttributes_->backgroundGraphics();
    if (!graphics) return false;
    auto* color = objectCast<KXColor>(graphics);
    return !(color && color->isQuorSolid());
}

void KXGenericBackgroundRenderLayer::predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    KXGraphics* graphics = backgroundAttributes_->backgroundGraphics();
    const plat::Rect b = backgroundAttributes_->backgroundBounds();
    if (!context || !graphics || !isDrawableRect(b)) return;
    // No region means the whole background. Otherwise the bounding box of the region is used, cut
    // to the background's bounds.
    plat::Rect d = region ? plat::rectIntersection(region->boundingRect(), b) : b;
    if (plat::rectIsEmpty(d)) return;
    // The context is flipped about b, so the part to draw is mirrored first. For b = (0, 0, 100,
    // 100) and d = (0, 10, 100, 20) it is (0, 70, 100, 20), which the flip puts back at 10 to 30.
    const plat::Rect flipped { d.origin.x, 2 * b.origin.y + b.size.height - (d.origin.y + d.size.height), d.size.width,
        d.size.height };
    context->saveGState();
    flipAboutRect(*context, b);
    // The full bounds go along with the part, so the graphics can place itself by the whole
    // background and not by the piece being drawn.
    graphics->quorDrawInRectOfBounds(*context, flipped, b);
    context->restoreGState();
}

// MARK: Border layer

plat::Ref<KXImageBorderRenderLayer> KXImageBorderRenderLayer::make(plat::Object* quorObject, int32_t cachingPolicy)
{
    plat::Object* image = implementationOf(quorObject, KXImageAttributes::protocol());
    plat::Object* border = implementationOf(quorObject, KXBorderAttributes::protocol());
    plat::Object* clipPaths = implementationOf(quorObject, KXMutableClipPathsAttributes::protocol());
    // All three interfaces are needed: the picture's rectangle for the region, the border for
    // colour and width, and the clip paths for the outline.
    if (!plat::query<KXImageAttributes>(image) || !plat::query<KXBorderAttributes>(border)
        || !plat::query<KXMutableClipPathsAttributes>(clipPaths))
        return nullptr;
    return plat::make<KXImageBorderRenderLayer>(quorObject, cachingPolicy, image, border, clipPaths);
}

KXImageBorderRenderLayer::KXImageBorderRenderLayer(plat::Object* quorObject, int32_t cachingPolicy,
    plat::Object* imageImplementation, plat::Object* borderImplementation, plat::Object* clipPathsImplementation)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , imageImplementation_(imageImplementation)
    , borderImplementation_(borderImplementation)
    , clipPathsImplementation_(clipPathsImplementation)
    , imageAttributes_(plat::query<KXImageAttributes>(imageImplementation))
    , borderAttributes_(plat::query<KXBorderAttributes>(borderImplementation))
    , clipPathsAttributes_(plat::query<KXMutableClipPathsAttributes>(clipPathsImplementation))
{
}

void KXImageBorderRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXBorderAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXImageRectAttribute::protocol(), quorObject());
}

void KXImageBorderRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXImageRectAttribute::protocol(), quorObject());
    // Turning the border on or off switches the region between the picture's rectangle and
    // nothing, so it counts as a region change.
    set->addAttributeForObject(&KXBorderlessAttribute::protocol(), quorObject());
}

plat::Ref<KXRegion> KXImageBorderRenderLayer::calculateBoundingRegion()
{
    if (borderAttributes_->isBorderless()) return KXRegion::region();
    return KXRegion::regionWithRect(imageAttributes_->imageRect());
}

bool KXImageBorderRenderLayer::isEmpty() { return borderAttributes_->isBorderless(); }

void KXImageBorderRenderLayer::predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || borderAttributes_->isBorderless()) return;
    // With the image cache on, the cached picture carries the border.
    auto* cache
        = plat::query<KXImageCacheAttributes>(implementationOf(quorObject(), KXImageCacheAttributes::protocol()));
    if (cache && cache->isEnabledCacheImage()) return;
    const double width = borderAttributes_->borderWidth();
    plat::Color* color = borderAttributes_->borderColor();
    // Written as a negated comparison so that a NaN width is refused along with zero and negative
    // ones. Infinity passes it and needs the finite test.
    if (!(width > 0) || !std::isfinite(width) || !color) return;
    // Takes relative coordinates, where the unit square and the clip paths are given, to the
    // object's own.
    const plat::AffineTransform m = clipPathsAttributes_->relativeToObjectAffineTransform();
    if (!plat::transformIsFinite(m)) return;

    context->saveGState();
    context->setStrokeColorWithColor(color);
    context->setInterpolationQuality(plat::InterpolationQuality::None);
    context->setLineJoin(plat::LineJoin::Miter);
    context->setMiterLimit(0.1);
    context->setShouldAntialias(false);
    context->concatCTM(m);
    context->beginPath();
    context->addRect({ 0, 0, 1, 1 });
    for (const auto& clipPath : clipPathsAttributes_->clipPaths()) {
        // Entries can be null and are skipped; the rest join the unit square in one path, so a
        // single stroke draws them all.
        if (!clipPath) continue;
        auto path = plat::MutablePath::create();
        clipPath->addToGraphicsPath(*path);
        context->addPath(*path);
    }
    // The path is kept in device space: undoing M keeps the line width unscaled.
    if (plat::transformIsInvertible(m)) context->concatCTM(plat::transformInvert(m));
    // A stroke is centred on its path, so a border width of 3 sets a line of 6, with 3 on each
    // side of the outline. The width is set after M is undone: under a scale of 200 the same line
    // would be 1200 wide.
    context->setLineWidth(2 * width);
    context->strokePath();
    context->restoreGState();
}
