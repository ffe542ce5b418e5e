/*
 * Draws movie frames with the CPU through the current graphics context, with an optional colour
 * removed. Without a colour, the current frame is wrapped once as an image, kept until the frame
 * is invalidated, and drawn scaled and clipped. With a colour, or for a frame handed in by the
 * caller, the needed region is first copied into a premultiplied 'BGRA' buffer from a pool, and
 * that copy is drawn. Both routes take the relative rectangle as fractions of the frame and
 * stretch that part over the destination. The working colour space made at creation is shared by
 * frame tagging, colour conversion and the pool.
 */
#include "deckcore/media/KXMoviePixelBufferRenderer.h"

#include "basekit/graphics/CGEBitmapLayoutSupport.h"
#include "basekit/graphics/CGEColor.h"
#include "basekit/graphics/CGEDataProvider.h"
#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/node/KXBitmapColorRemoval.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/media/Movie.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXMoviePixelBufferRenderer, "KXMoviePixelBufferRenderer",
    [](plat::Class& c) { c.adopt(KXMovieRenderer::protocol()); })

namespace {

// Rounds before clamping, so 0.5 gives 127.5 and then 128, while 1.2 gives 306 and is held at 255.
// A component that is not finite becomes 0, because rounding it to an integer would have no
// defined result.
uint8_t moviePixelBufferRendererColorByte(double component)
{
    if (!std::isfinite(component)) return 0;
    return uint8_t(std::clamp(lroundf(255.0f * float(component)), 0L, 255L));
}

// All three tolerances must reach the limit: with two at it and one below, some pixels may
// survive, so the copy still has to be made.
bool moviePixelBufferRendererRemovesEverything(double hueTolerance, double chromaTolerance, double lightnessTolerance)
{
    return hueTolerance >= KXMoviePixelBufferRenderer::kFullRemovalTolerance
        && chromaTolerance >= KXMoviePixelBufferRenderer::kFullRemovalTolerance
        && lightnessTolerance >= KXMoviePixelBufferRenderer::kFullRemovalTolerance;
}

plat::Ref<plat::Image> imageSharingPixelBuffer(CVEPixelBuffer* buffer)
{
    return CGEImageCreateWithPixelBuffer(
        buffer, CVEPixelBuffer::LockReadOnly, nullptr, true, plat::RenderingIntent::Default);
}

// A frame of an opaque movie (its buffers say so; every alpha byte is 255) as a picture without
// alpha: drawn, its bytes are taken as they are, where a frame with straight alpha is premultiplied
// into a copy at every drawing.
plat::Ref<plat::Image> frameImageSharingPixelBuffer(CVEPixelBuffer* buffer)
{
    const plat::Value opaque = buffer->attachment(kCVEImageBufferOpaquenessKey);
    // The alpha-free picture needs a non-zero numeric opaqueness attachment, a buffer that is not
    // planar and alpha that is not already premultiplied. In every other case, including a missing
    // attachment, the buffer is wrapped with its alpha taken into account.
    if (!opaque.isNumber() || opaque.asDouble() == 0 || buffer->isPlanar() || CGEPixelBufferAlphaInfo(buffer) == 1)
        return imageSharingPixelBuffer(buffer);
    auto provider = CGEDataProviderCreateWithPixelBuffer(buffer, CVEPixelBuffer::LockReadOnly);
    if (!provider) return {};
    return CGEImageCreateAsPixelFormatType(buffer->width(), buffer->height(), buffer->pixelFormatType(),
        buffer->bytesPerRow(), buffer->colorSpace(), -1, provider.get(), nullptr, true, plat::RenderingIntent::Default);
}

// Rows of 32-bit pixels ('BGRA' or ARGB, straight or premultiplied) into premultiplied 'BGRA'
// as they are: what the colour-removing copies make when no colour is to go.
void copyPremultipliedBGRA(uint8_t* destination, size_t destinationBytesPerRow, const uint8_t* source,
    size_t sourceBytesPerRow, size_t width, size_t height, bool sourceIsARGB, bool sourceIsPremultiplied)
{
    // The two strides are applied separately because either buffer may pad its rows; only width ×
    // 4 bytes of each row are touched.
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* from = source + y * sourceBytesPerRow;
        uint8_t* into = destination + y * destinationBytesPerRow;
        for (size_t x = 0; x < width; ++x, from += 4, into += 4) {
            uint8_t b = from[0], g = from[1], r = from[2], a = from[3];
            // The first assignment assumes B, G, R, A in memory. An ARGB source holds the same
            // channels in the opposite order, so all four are read again.
            if (sourceIsARGB) {
                a = from[0];
                r = from[1];
                g = from[2];
                b = from[3];
            }
            if (!sourceIsPremultiplied) {
                // The row is picked by the pixel's alpha and then indexed by each colour byte,
                // which replaces three multiplications per pixel. Alpha itself is copied
                // unchanged, and premultiplied sources skip this step so that they are not
                // multiplied twice.
                const uint8_t* row = KX8BitMultiplicationTable[a];
                b = row[b];
                g = row[g];
                r = row[r];
            }
            into[0] = b;
            into[1] = g;
            into[2] = r;
            into[3] = a;
        }
    }
}

} // namespace

plat::Ref<KXMoviePixelBufferRenderer> KXMoviePixelBufferRenderer::create(
    plat::Ref<plat::Movie> movie, plat::Ref<plat::Object> storage, bool movieIsOpaque)
{
    // Callers must be ready for null: it is returned without a movie and also when the sRGB colour
    // space cannot be had, so a constructed renderer has a working space.
    if (!movie) return {};
    plat::Ref<plat::ColorSpace> space = CGEColorSpaceCreateWithName(kCGEColorSpaceSRGB);
    if (!space) return {};
    return plat::make<KXMoviePixelBufferRenderer>(std::move(movie), std::move(storage), movieIsOpaque, space);
}

// With no movie to follow, such a renderer is meant to be fed through drawFramePixelBuffer, which
// takes its buffer as an argument and never asks for the current frame.
plat::Ref<KXMoviePixelBufferRenderer> KXMoviePixelBufferRenderer::createForGivenFrames()
{
    plat::Ref<plat::ColorSpace> space = CGEColorSpaceCreateWithName(kCGEColorSpaceSRGB);
    if (!space) return {};
    return plat::make<KXMoviePixelBufferRenderer>(nullptr, nullptr, true, space);
}

KXMoviePixelBufferRenderer::KXMoviePixelBufferRenderer(plat::Ref<plat::Movie> movie, plat::Ref<plat::Object> storage,
    bool movieIsOpaque, plat::Ref<plat::ColorSpace> workingColorSpace)
    : KXMovieVisualContextRenderer(std::move(movie), std::move(storage), movieIsOpaque)
    , workingColorSpace_(std::move(workingColorSpace))
{
}

KXMoviePixelBufferRenderer::~KXMoviePixelBufferRenderer() = default;

// MARK: - Frames

void KXMoviePixelBufferRenderer::didUpdateCurrentFrameImageBuffer(CVEPixelBuffer* buffer)
{
    // The base class handles the new buffer first. After that, only a frame without a colour space
    // is tagged with the working one; a frame that brings its own keeps it. The tag is set to
    // propagate, so the colour-removing copy receives it as well.
    super::didUpdateCurrentFrameImageBuffer(buffer);
    if (buffer && buffer->attachment(kCVEImageBufferCGColorSpaceKey).isNull())
        buffer->setAttachment(
            kCVEImageBufferCGColorSpaceKey, plat::Value(workingColorSpace_), CVEAttachmentMode::ShouldPropagate);
}

void KXMoviePixelBufferRenderer::invalidateCurrentFrame()
{
    // The cached image wraps the old frame's buffer, so it has to go with the frame; otherwise
    // currentFrameImage would keep returning the previous picture.
    currentFrameImage_ = nullptr;
    super::invalidateCurrentFrame();
}

// The image is made on first request and reused for later draws of the same frame. The returned
// pointer is borrowed: the renderer owns the image and lets go of it at the next invalidation. A
// failed wrap leaves the cache null, so the next call tries again.
plat::Image* KXMoviePixelBufferRenderer::currentFrameImage()
{
    if (currentFrameImage_) return currentFrameImage_.get();
    CVEPixelBuffer* buffer = currentFrameImageBuffer();
    if (!buffer) return nullptr;
    currentFrameImage_ = frameImageSharingPixelBuffer(buffer);
    return currentFrameImage_.get();
}

plat::Ref<plat::Color> KXMoviePixelBufferRenderer::workingColor(plat::Color* color) const
{
    if (!color) return {};
    return color->convertedTo(workingColorSpace_);
}

// MARK: - Drawing

void KXMoviePixelBufferRenderer::drawCurrentFrameInRect(const plat::Rect& rect, const plat::Rect& relativeRect)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // sizes, before the divisions below.
    if (!(relativeRect.size.width > 0) || !(relativeRect.size.height > 0)) return;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    plat::Image* image = currentFrameImage();
    if (!image || image->width() == 0 || image->height() == 0) return;
    // The whole frame, scaled so that the relative part covers the destination.
    const double width = rect.size.width / relativeRect.size.width;
    // For a destination 200 wide at x = 0 and a relative part starting at 0.5 with width 0.25, the
    // whole frame is drawn 800 wide from x = −400. Its part from 400 to 600 then lands on 0 to
    // 200, and the clip hides the rest.
    const double height = rect.size.height / relativeRect.size.height;
    context->saveGState();
    context->clipToRect(rect);
    context->drawImage(
        { { rect.origin.x - relativeRect.origin.x * width, rect.origin.y - relativeRect.origin.y * height },
            { width, height } },
        *image);
    context->restoreGState();
}

void KXMoviePixelBufferRenderer::drawCurrentFrameInRect(const plat::Rect& rect, const plat::Rect& relativeRect,
    plat::Color* transparentColor, double hueTolerance, double chromaTolerance, double lightnessTolerance)
{
    plat::Ref<plat::Color> color = workingColor(transparentColor);
    // The colour is tested before the tolerances, so without a usable colour the frame is drawn in
    // full however large they are. This route also avoids the pixel copy.
    if (!color) {
        drawCurrentFrameInRect(rect, relativeRect);
        return;
    }
    if (moviePixelBufferRendererRemovesEverything(hueTolerance, chromaTolerance, lightnessTolerance)) return;
    drawFramePixelBufferRemovingColor(
        currentFrameImageBuffer(), rect, relativeRect, color.get(), hueTolerance, chromaTolerance, lightnessTolerance);
}

void KXMoviePixelBufferRenderer::drawFramePixelBuffer(CVEPixelBuffer* buffer, const plat::Rect& rect,
    const plat::Rect& relativeRect, plat::Color* transparentColor, double hueTolerance, double chromaTolerance,
    double lightnessTolerance)
{
    plat::Ref<plat::Color> color = workingColor(transparentColor);
    // A null colour is allowed here and goes on to the copying code, which then only converts the
    // pixels. Full tolerances count only together with a colour, and then nothing is drawn.
    if (color && moviePixelBufferRendererRemovesEverything(hueTolerance, chromaTolerance, lightnessTolerance)) return;
    drawFramePixelBufferRemovingColor(
        buffer, rect, relativeRect, color.get(), hueTolerance, chromaTolerance, lightnessTolerance);
}

// Copies the region, converts or keys it on the way, and draws the result. Each early return comes
// before the graphics state is saved, so a failed draw leaves the context as it was.
void KXMoviePixelBufferRenderer::drawFramePixelBufferRemovingColor(CVEPixelBuffer* buffer, const plat::Rect& rect,
    const plat::Rect& relativeRect, plat::Color* color, double hueTolerance, double chromaTolerance,
    double lightnessTolerance)
{
    if (!(relativeRect.size.width > 0) || !(relativeRect.size.height > 0) || !buffer || buffer->isPlanar()) return;
    const uint32_t format = buffer->pixelFormatType();
    const bool sourceIsARGB = format == CVEPixelFormatType32ARGB;
    // The pixel loops read four bytes per pixel in one of two known orders, so any other format is
    // refused before its memory is touched.
    if (format != CVEPixelFormatType32BGRA && !sourceIsARGB) return;
    const size_t frameWidth = buffer->width(), frameHeight = buffer->height();
    if (frameWidth == 0 || frameHeight == 0) return;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;

    // The source region in whole pixels, measured from the bottom and kept inside the frame.
    const float W = float(frameWidth), H = float(frameHeight);
    const float relX = float(relativeRect.origin.x) * W, relY = float(relativeRect.origin.y) * H;
    const float relWidth = float(relativeRect.size.width) * W, relHeight = float(relativeRect.size.height) * H;
    const plat::Rect integral = plat::rectIntegral({ { relX, relY }, { relWidth, relHeight } });
    // Clamping keeps the copy inside the buffer. With a frame 100 wide, a left edge at −10 becomes
    // 0 and a right edge at 120 becomes 100; a region wholly outside collapses to nothing and ends
    // the draw below.
    long left = std::clamp(lroundf(float(integral.origin.x)), 0L, long(frameWidth));
    long bottom = std::clamp(lroundf(float(integral.origin.y)), 0L, long(frameHeight));
    long right = std::clamp(lroundf(float(integral.origin.x + integral.size.width)), 0L, long(frameWidth));
    long top = std::clamp(lroundf(float(integral.origin.y + integral.size.height)), 0L, long(frameHeight));
    if (right <= left || top <= bottom) return;
    const size_t sx = size_t(left), sy = size_t(bottom), sw = size_t(right - left), sh = size_t(top - bottom);

    // The copy is exactly as large as the region, so repeated draws of the same region size can go
    // on using one pool.
    CVEPixelBufferPool* pool = pixelBufferPoolWithSize(sw, sh);
    plat::Ref<CVEPixelBuffer> copy = pool ? pool->createPixelBuffer() : nullptr;
    if (!copy) return;
    // The source's attachments, such as its colour space, are carried over first and then
    // corrected. The opaqueness mark must not stay, because removing a colour can make pixels
    // transparent.
    buffer->propagateAttachments(copy.get());
    copy->removeAttachment(kCVEImageBufferOpaquenessKey);
    // The copy is premultiplied whatever the source's propagated attachments said.
    copy->setAttachment(kCVEPixelBufferAlphaInfoKey, 1);
    if (!copy->lockBaseAddress(0)) return;
    // If the source cannot be locked, the lock already held on the copy is given back before
    // leaving.
    if (!buffer->lockBaseAddress(CVEPixelBuffer::LockReadOnly)) {
        copy->unlockBaseAddress(0);
        return;
    }
    // Rows are stored top row first: the region's top row is row H − sy − sh.
    const size_t sourceBytesPerRow = buffer->bytesPerRow();
    // In a frame 100 rows high, a region with sy = 50 and sh = 25 starts at stored row 25. The
    // factor 4 is the size of a pixel in bytes.
    const auto* source
        = static_cast<const uint8_t*>(buffer->baseAddress()) + (frameHeight - sy - sh) * sourceBytesPerRow + sx * 4;
    auto* destination = static_cast<uint8_t*>(copy->baseAddress());
    const auto destinationBytesPerRow = copy->bytesPerRow();
    const bool premultiplied = CGEPixelBufferAlphaInfo(buffer) == 1;
    if (color) {
        const plat::RGBA rgba = color->rgba();
        const uint8_t red = moviePixelBufferRendererColorByte(rgba.red),
                      green = moviePixelBufferRendererColorByte(rgba.green),
                      blue = moviePixelBufferRendererColorByte(rgba.blue);
        const float hue = float(hueTolerance), chroma = float(chromaTolerance), lightness = float(lightnessTolerance);
        // The four routines differ only in the source's byte order and alpha form; each one writes
        // premultiplied 'BGRA', which is what the copy is marked as.
        auto removing = sourceIsARGB
            ? (premultiplied ? KXBitmapBGRA8888PremultipliedCopyRemovingColorFromARGB8888Premultiplied
                             : KXBitmapBGRA8888PremultipliedCopyRemovingColorFromARGB8888)
            : (premultiplied ? KXBitmapBGRA8888PremultipliedCopyRemovingColorFromBGRA8888Premultiplied
                             : KXBitmapBGRA8888PremultipliedCopyRemovingColorFromBGRA8888);
        removing(destination, int32_t(destinationBytesPerRow), source, int32_t(sourceBytesPerRow), int32_t(sw),
            int32_t(sh), red, green, blue, hue, chroma, lightness);
    } else {
        copyPremultipliedBGRA(
            destination, destinationBytesPerRow, source, sourceBytesPerRow, sw, sh, sourceIsARGB, premultiplied);
    }
    // Both locks end before the copy is wrapped and drawn, since the pixels are no longer accessed
    // directly from here on.
    buffer->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    copy->unlockBaseAddress(0);
    plat::Ref<plat::Image> image = imageSharingPixelBuffer(copy.get());
    copy = nullptr; // the image keeps it
    if (!image) return;

    // Destination units per source pixel. The copied region can be larger than the requested part,
    // so the image is placed by its whole-pixel origin. In a frame 101 wide, a part from 50.5 to
    // 75.75 drawn 101 wide has scale 4. A copy of pixels 50 to 76 then starts 2 units left of the
    // rectangle and is 104 wide, and the clip trims both sides.
    const double scaleX = rect.size.width / (relativeRect.size.width * frameWidth);
    const double scaleY = rect.size.height / (relativeRect.size.height * frameHeight);
    const double originX = rect.origin.x - (relativeRect.origin.x * frameWidth - double(sx)) * scaleX;
    const double originY = rect.origin.y - (relativeRect.origin.y * frameHeight - double(sy)) * scaleY;
    context->saveGState();
    context->clipToRect(rect);
    context->drawImage({ { originX, originY }, { double(sw) * scaleX, double(sh) * scaleY } }, *image);
    context->restoreGState();
}

// MARK: - Pool

CVEPixelBufferPool* KXMoviePixelBufferRenderer::pixelBufferPoolWithSize(size_t width, size_t height)
{
    // Only the pool for the latest size is kept, so alternating between two region sizes builds a
    // new pool on each change. The returned pointer is borrowed and holds until the next call with
    // another size.
    if (pixelBufferPool_ && pixelBufferPool_->width() == width && pixelBufferPool_->height() == height)
        return pixelBufferPool_.get();
    plat::Dictionary attributes;
    if (pixelBufferPool_) {
        // A change of size starts from the old pool's attributes and overwrites only width and
        // height. The full set is built for the first pool, or again after a creation that
        // returned null.
        attributes = pixelBufferPool_->pixelBufferAttributes();
    } else {
        attributes.set(kCVEPixelBufferPixelFormatTypeKey, unsigned(CVEPixelFormatType32BGRA));
        // The alpha form is listed as not propagated because it describes these buffers' own
        // bytes, while the colour space may travel on to buffers made from them.
        attributes.set(kCVEBufferNonPropagatedAttachmentsKey, plat::Dictionary { { kCVEPixelBufferAlphaInfoKey, 1 } });
        attributes.set(kCVEBufferPropagatedAttachmentsKey,
            plat::Dictionary { { kCVEImageBufferCGColorSpaceKey, plat::Value(workingColorSpace_) } });
        attributes.set(kCVEPixelBufferCGImageCompatibilityKey, true);
    }
    attributes.set(kCVEPixelBufferWidthKey, uint64_t(width));
    attributes.set(kCVEPixelBufferHeightKey, uint64_t(height));
    pixelBufferPool_ = CVEPixelBufferPool::create(nullptr, &attributes);
    return pixelBufferPool_.get();
}
