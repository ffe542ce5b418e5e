// A picture object as it currently looks, rendered off screen.
//
// The drawing renders the object through the renderer of its crop visualization (or of its
// plain visualization when it has none), with whatever crop, clip paths, border, effect and shadow
// that visualization draws, into a pixel buffer, and offers the result as the buffer, an image or
// PNG data. The crop applier bakes a cropped picture and traces the visible outline with it, and
// the stored forms of a picture object take their bounds from it. A delegate may clip the drawing
// and replace the bounds.
//
//   auto drawing = KXCurrentImageDrawing::drawingForImageObject(imageObject);
//   plat::Size cardSize;
//   plat::Data png = drawing->currentImagePNGRepresentationOfSize(&cardSize);
//
// Rectangles are in the object's coordinates: the object's bounds (origin (0, 0) and its size),
// the image bounds (everything the renderer draws, shadow and effects included) and their union
// U, which a rendering maps onto the whole buffer. Every rendering draws afresh and goes through
// no render cache. Main thread only.
#pragma once

#include "deckcore/render/KXRenderer.h"
#include "platform/runtime/Value.h"

#include <optional>

class CVEPixelBuffer;
class KXCurrentImageDrawing;
class KXImageObjectAttributes;
namespace plat {
class GraphicsContext;
class Image;
}

// Both operations are optional: the defaults do nothing and keep the bounds.
class KXCurrentImageDrawingDelegate {
public:
    virtual ~KXCurrentImageDrawingDelegate() = default;
    // After the off-screen context is set up, before anything is drawn (a crop clips here).
    virtual void imageObjectDrawingWillDrawImageInContext(KXCurrentImageDrawing*, plat::GraphicsContext*) { }
    // The rectangle to render in place of the union U; nothing keeps U.
    virtual std::optional<plat::Rect> imageObjectDrawingImageBoundsForObjectBoundingRect(
        KXCurrentImageDrawing*, const plat::Rect&)
    {
        return std::nullopt;
    }
};

class KXCurrentImageDrawing : public plat::Object {
    QUOR_OBJECT(KXCurrentImageDrawing, plat::Object)
public:
    // The largest side of a rendering; larger (or not a number) renders nothing.
    static constexpr double MaxPixelSide = 32768;

    // `imageObjectAttributes`: the object implementing KXImageObjectAttributes (retained).
    static plat::Ref<KXCurrentImageDrawing> drawingForImageObject(plat::Object* imageObjectAttributes);
    explicit KXCurrentImageDrawing(plat::Object* imageObjectAttributes);

    plat::Object* imageObjectAttributes() const { return attributesObject_.get(); }
    // The renderer made for the old attributes is kept.
    void setImageObjectAtributes(plat::Object* imageObjectAttributes);
    KXCurrentImageDrawingDelegate* delegate() const { return delegate_; }
    // Not retained.
    void setDelegate(KXCurrentImageDrawingDelegate* delegate) { delegate_ = delegate; }
    // Of the crop visualization, else of the plain one; made on first request, null without.
    KXGenericRenderer* renderer();

    plat::Rect objectBoundingRect();
    plat::Rect imageBoundingRect();
    plat::Rect currentImageAndObjectBoundsUnionRect();
    // How much the drawing exceeds the object on each axis (at least 1).
    plat::Size currentEffectRelativeExtent();
    // The pixel size at which the whole drawing shows a bitmap picture at its own resolution.
    plat::Size requiredSizeForNotOptimizedNotVectorImage();
    // That size; for a vector picture U's size when U is at least as large.
    plat::Size requiredSizeForNotOptimizedImage();
    // U's size; for a bitmap picture the size above when that is not larger. A bitmap picture's
    // optimized size thus never has a larger area than the drawing's own size.
    plat::Size requiredSizeForOptimizedImage();

    // U mapped onto a buffer of ceil(pixelSize): its smallest y in the first row unless flipped
    // vertically, mirrored left to right when flipped horizontally. Premultiplied A, R, G, B bytes
    // (pixel format 32). Null for an empty U, a size that gives no pixels, a side over
    // MaxPixelSide or not a number, and when no buffer or context can be made.
    plat::Ref<CVEPixelBuffer> currentCVPixelBufferWithPixelSize(
        plat::Size pixelSize, bool flippedHorizontally = false, bool flippedVertically = false);
    // At requiredSizeForNotOptimizedImage; `size` (optional) receives U's size when a buffer
    // was made.
    plat::Ref<CVEPixelBuffer> currentCVPixelBufferOfSize(
        plat::Size* size, bool flippedHorizontally = false, bool flippedVertically = false);
    // The same renderings as images over the buffers (read-only, interpolated).
    plat::Ref<plat::Image> currentCGImageWithPixelSize(plat::Size pixelSize);
    plat::Ref<plat::Image> currentCGImageOfSize(
        plat::Size* size, bool flippedHorizontally = false, bool flippedVertically = false);
    // PNG data of those images; empty when there is none.
    plat::Data currentImagePNGRepresentationWithPixelSize(plat::Size pixelSize);
    plat::Data currentImagePNGRepresentationOfSize(plat::Size* size);
    // Rendered at ceil(requiredSizeForOptimizedImage), which `size` receives when data was made.
    plat::Data optimizedCurrentImagePNGRepresentationOfSize(plat::Size* size);
    // Empty for null and when the image cannot be written.
    static plat::Data pngRepresentationOfImage(const plat::Image* image);

protected:
    ~KXCurrentImageDrawing() override = default;

private:
    KXImageObjectAttributes* attributes() const;

    plat::Ref<plat::Object> attributesObject_;
    plat::Ref<KXGenericRenderer> renderer_;
    KXCurrentImageDrawingDelegate* delegate_ = nullptr;
};
