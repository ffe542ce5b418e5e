/*
 * Draws movie frames, or pixel buffers handed in by the caller, into the current graphics context
 * with OpenGL, optionally making one colour transparent. A new frame is bound once as a texture
 * and kept until it is invalidated; a given buffer is bound for its one draw. Both end in
 * drawPixelBuffer, which picks a shader level, does on the CPU or in an extra texture pass what
 * that level cannot, and then draws one quad. The quad goes straight into the destination's OpenGL
 * context if that shares objects with the renderer's, else through a layer. Initialization must
 * succeed before anything else is called, and the factories return null when it fails.
 */
#include "deckcore/media/KXMovieOpenGLRenderer.h"

#include "basekit/graphics/CGEBitmapLayoutSupport.h"
#include "basekit/graphics/CGEContextAttachments.h"
#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CSEProfile.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "basekit/views/NSEOpenGLContext.h"
#include "basekit/views/NSEOpenGLTexture.h"
#include "basekit/views/NSEPixelBufferOpenGLDrawable.h"
#include "basekit/views/NSETextureOpenGLDrawable.h"
#include "deckcore/node/KXBitmapColorRemoval.h"
#include "platform/gl/OpenGLRenderer.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/media/Movie.h"

#include <algorithm>
#include <cmath>
#include <epoxy/gl.h>
#include <numbers>

QUOR_DEFINE_CLASS(
    KXMovieOpenGLRenderer, "KXMovieOpenGLRenderer", [](plat::Class& c) { c.adopt(KXMovieRenderer::protocol()); })

namespace {

// The renderer's own context: multisampled where the card can, else plain.
constexpr uint32_t kContextAttributes[] = { plat::kOpenGLPFAWindow, plat::kOpenGLPFAAccelerated,
    plat::kOpenGLPFASampleBuffers, 1, plat::kOpenGLPFASamples, 6,
    0, //
    plat::kOpenGLPFAWindow, plat::kOpenGLPFAAccelerated, 0, //
    0 };

// Angles this close to a quarter turn, and device coordinates this close to a whole pixel,
// count as exact.
constexpr double kAngleTolerance = 5e-5;
// About 0.002 of a pixel: 10.001 counts as whole, 10.01 does not.
constexpr double kPixelTolerance = 1.0 / 512.0;

// Rounds to the nearest byte, so 0.5 gives 128. Components outside 0 to 1 are clamped, and NaN or
// infinity gives 0 because lround has no defined result for them.
uint8_t colorByte(double component)
{
    if (!std::isfinite(component)) return 0;
    return uint8_t(std::clamp(lround(255.0 * component), 0L, 255L));
}

// With all three tolerances this wide the whole frame counts as the key colour, so the callers
// return before any OpenGL work.
bool removesEverything(double hue, double chroma, double lightness)
{
    return hue >= KXMovieOpenGLRenderer::kFullRemovalTolerance && chroma >= KXMovieOpenGLRenderer::kFullRemovalTolerance
        && lightness >= KXMovieOpenGLRenderer::kFullRemovalTolerance;
}

// Compares the leading "major.minor" as text: "2.1" passes, while "1.5" has to offer both
// extensions. No vertex shader support is asked for, because the programs hold only a fragment
// shader and leave vertices to the fixed pipeline.
bool shadersAreAvailable()
{
    const plat::OpenGLRendererInfo info = plat::openGLRendererInfo();
    if (info.version.size() >= 3 && info.version.compare(0, 3, "2.0") >= 0) return true;
    return plat::openGLCheckExtension("GL_ARB_shader_objects", info.extensions)
        && plat::openGLCheckExtension("GL_ARB_fragment_shader", info.extensions);
}

bool nearWhole(double value) { return std::fabs(value - std::round(value)) <= kPixelTolerance; }

// Texture-space rectangle of the region drawn: lower left and upper right as they are drawn
// (t may run downwards).
struct Region {
    // s0 and t0 belong to the lower left corner of the destination, s1 and t1 to the upper right.
    // For a texture stored top row first t0 is greater than t1, so code that needs bounds must use
    // the min and max methods.
    double s0, t0, s1, t1;
    double minS() const { return std::min(s0, s1); }
    double maxS() const { return std::max(s0, s1); }
    double minT() const { return std::min(t0, t1); }
    double maxT() const { return std::max(t0, t1); }
};

} // namespace

// MARK: - Construction

plat::Ref<KXMovieOpenGLRenderer> KXMovieOpenGLRenderer::create(
    plat::Ref<plat::Movie> movie, plat::Ref<plat::Object> storage, bool movieIsOpaque)
{
    if (!movie) return nullptr;
    auto renderer = plat::make<KXMovieOpenGLRenderer>(std::move(movie), std::move(storage), movieIsOpaque);
    // A renderer that fails here is destroyed half built; the destructor allows for a missing
    // context.
    if (!renderer->initialize()) return nullptr;
    return renderer;
}

// Has no movie, so there is no current frame to expect; callers pass their buffers to
// drawFramePixelBuffer.
plat::Ref<KXMovieOpenGLRenderer> KXMovieOpenGLRenderer::createForGivenFrames()
{
    auto renderer = plat::make<KXMovieOpenGLRenderer>(nullptr, nullptr, true);
    if (!renderer->initialize()) return nullptr;
    return renderer;
}

KXMovieOpenGLRenderer::KXMovieOpenGLRenderer(
    plat::Ref<plat::Movie> movie, plat::Ref<plat::Object> storage, bool movieIsOpaque)
    : KXMovieVisualContextRenderer(std::move(movie), std::move(storage), movieIsOpaque)
    , frameTextureTarget_(GL_TEXTURE_RECTANGLE)
{
}

bool KXMovieOpenGLRenderer::initialize()
{
    if (!plat::openGLIsAvailable()) return false;
    // sRGB is the space in which the key colour is compared, the tag for frames without a colour
    // space, and the source side of the lookup table.
    workingProfile_ = CSEProfileCreateWithName(kCSEsRGBProfile);
    if (!workingProfile_) return false;
    // The share category matters later: drawPixelBuffer can use this context's textures and
    // programs directly in a destination only if the two contexts share.
    openGLContext_ = NSEOpenGLContext::contextWithFormatAttributesSequence(
        kContextAttributes, std::string(NSEDefaultOpenGLContextShareCategory));
    if (!openGLContext_ || !shadersAreAvailable()) return false;
    offscreenDrawable_ = NSEPixelBufferOpenGLDrawable::createWithOpenGLContext(openGLContext_.get());
    if (!offscreenDrawable_) return false;
    offscreenDrawable_->setPixelBufferExtensionDisabled(true);
    return true;
}

KXMovieOpenGLRenderer::~KXMovieOpenGLRenderer()
{
    // Cached frame objects are let go while the context still exists.
    currentFrameImage_ = nullptr;
    currentFramePixelBufferLink_ = nullptr;
    frameTexture_ = nullptr;
    if (!openGLContext_) return;
    // Takes the context lock itself, so it is called before the lock below.
    discardColorLUT();
    openGLContext_->lock();
    {
        plat::OpenGLContextScope scope(openGLContext_.get());
        if (scope.isCurrent()) {
            // Clears the pointer it is given, so the plain deletes further down free a record only
            // when the context could not be made current.
            deleteFrameOpenGLProgram(frameProgram2D_);
            deleteFrameOpenGLProgram(frameProgramRectangle_);
        }
    }
    openGLContext_->unlock();
    delete frameProgram2D_;
    delete frameProgramRectangle_;
    // Built on the offscreen drawable's window, so it is released first.
    textureDrawable_ = nullptr;
    offscreenDrawable_ = nullptr;
}

NSEOpenGLContext* KXMovieOpenGLRenderer::openGLContext() const { return openGLContext_.get(); }

// Null in gives null out, and the draw methods take that as no keying.
plat::Ref<plat::Color> KXMovieOpenGLRenderer::workingColor(plat::Color* color) const
{
    if (!color) return {};
    return color->convertedTo(workingProfile_);
}

// MARK: - Frames

plat::Ref<NSEOpenGLTexture> KXMovieOpenGLRenderer::bindFrameTexture(CVEPixelBuffer* buffer)
{
    if (!buffer || !openGLContext_) return nullptr;
    plat::Ref<NSEOpenGLTexture> texture = openGLContext_->bindTextureForPixelBuffer(
        buffer, frameTextureTarget_, 0, true, NSEOpenGLTexturePreserveUnpackState);
    if (!texture) return nullptr;
    // Set once here, as wrapping belongs to the texture object and holds in every context that
    // shares it.
    clampTextureToEdge(texture->target(), texture->name());
    return texture;
}

void KXMovieOpenGLRenderer::clampTextureToEdge(uint32_t target, uint32_t name)
{
    openGLContext_->lock();
    {
        plat::OpenGLContextScope scope(openGLContext_.get());
        if (scope.isCurrent()) {
            // Clamping keeps linear filtering at the border from mixing in texels of the opposite
            // edge.
            glBindTexture(target, name);
            glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glBindTexture(target, 0);
        }
    }
    openGLContext_->unlock();
}

void KXMovieOpenGLRenderer::didUpdateCurrentFrameImageBuffer(CVEPixelBuffer* buffer)
{
    super::didUpdateCurrentFrameImageBuffer(buffer);
    if (!buffer) return;
    // A frame with its own colour space keeps it. The attachment is made to propagate because the
    // drawables copy only propagated attachments to what they produce.
    if (buffer->attachment(kCVEImageBufferCGColorSpaceKey).isNull())
        buffer->setAttachment(
            kCVEImageBufferCGColorSpaceKey, plat::Value(workingProfile_), CVEAttachmentMode::ShouldPropagate);
    frameTexture_ = bindFrameTexture(buffer);
}

// The image, the link and the texture all derive from the same frame and must go together, or a
// later call would return the previous picture.
void KXMovieOpenGLRenderer::invalidateCurrentFrame()
{
    currentFrameImage_ = nullptr;
    currentFramePixelBufferLink_ = nullptr;
    frameTexture_ = nullptr;
    super::invalidateCurrentFrame();
}

void KXMovieOpenGLRenderer::prepareOffscreenOpenGLContextIfNeeded()
{
    // Runs once, so this blend state is assumed from then on. Code that changes the function in
    // the offscreen context must put it back, as the link below and the texture pass do.
    if (offscreenContextPrepared_) return;
    glClearColor(0, 0, 0, 0);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    offscreenContextPrepared_ = true;
}

NSEPixelBufferLink* KXMovieOpenGLRenderer::currentFramePixelBufferLink()
{
    // Built on first request and kept until invalidateCurrentFrame drops it.
    if (currentFramePixelBufferLink_) return currentFramePixelBufferLink_.get();
    CVEPixelBuffer* buffer = currentFrameImageBuffer();
    NSEOpenGLTexture* texture = frameTexture_.get();
    if (!buffer || !texture || buffer->width() == 0 || buffer->height() == 0) return nullptr;
    const size_t width = buffer->width(), height = buffer->height();
    offscreenDrawable_->setPixelsWideHighStatically(width, height, true);
    // The drawable is reused for every frame, so attachments of an earlier one are removed before
    // the new ones are set.
    offscreenDrawable_->removeAllPixelBufferAttachmentsForMode(CVEAttachmentMode::ShouldPropagate);
    offscreenDrawable_->setPixelBufferAttachments(
        buffer->attachments(CVEAttachmentMode::ShouldPropagate), CVEAttachmentMode::ShouldPropagate);
    if (!offscreenDrawable_->lockOpenGLFocus()) return nullptr;
    prepareOffscreenOpenGLContextIfNeeded();
    // The copy is one texel to one pixel, so multisampling would add nothing.
    const GLboolean multisample = glIsEnabled(GL_MULTISAMPLE);
    if (multisample) glDisable(GL_MULTISAMPLE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    // Premultiplies while copying onto the cleared buffer: straight (1, 0, 0, 0.5) is stored as
    // (0.5, 0, 0, 0.5). Alpha has its own factor of one, or it would be multiplied by itself.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const uint32_t target = texture->target();
    // The texture's first row is the top of the picture; read back, OpenGL's bottom row comes
    // first, so the picture is drawn with its top at the bottom.
    const double sMax = target == GL_TEXTURE_2D ? 1 : double(width);
    // 2D textures are addressed in fractions, rectangle textures in texels.
    const double tMax = target == GL_TEXTURE_2D ? 1 : double(height);
    glEnable(target);
    glBindTexture(target, texture->name());
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Takes the texture's colour as it is, whatever the current colour; modulation is put back
    // after the quad.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    // The largest t is the picture's bottom row, placed here at the top of the viewport.
    glTexCoord2d(0, tMax);
    glVertex2d(-1, 1);
    glTexCoord2d(0, 0);
    glVertex2d(-1, -1);
    glTexCoord2d(sMax, 0);
    glVertex2d(1, -1);
    glTexCoord2d(sMax, tMax);
    glVertex2d(1, 1);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(target, 0);
    glDisable(target);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    if (multisample) glEnable(GL_MULTISAMPLE);
    currentFramePixelBufferLink_ = offscreenDrawable_->unlockOpenGLFocusAsPixelBufferLink();
    return currentFramePixelBufferLink_.get();
}

plat::Image* KXMovieOpenGLRenderer::currentFrameImage()
{
    if (currentFrameImage_) return currentFrameImage_.get();
    NSEPixelBufferLink* link = currentFramePixelBufferLink();
    if (!link) return nullptr;
    // The image comes from the link, so asking for it also leaves the link cached.
    currentFrameImage_ = link->newImage(nullptr, true, plat::RenderingIntent::Default);
    return currentFrameImage_.get();
}

// MARK: - Placement

bool KXMovieOpenGLRenderer::isPixelExactPlacement(const plat::AffineTransform& ctm, const plat::Rect& rect)
{
    // Tells whether the rectangle's edges fall on pixel edges, so that drawing without
    // multisampling leaves no jagged or shifted border. It does not compare sizes: a frame
    // enlarged to twice its size passes if its corners are on whole pixels.
    if (!plat::transformIsFinite(ctm) || !plat::rectIsFinite(rect)) return false;
    constexpr double pi = std::numbers::pi, twoPi = 2 * std::numbers::pi;
    // The direction of the transformed x axis. If that axis has collapsed to nothing, the y axis
    // less a quarter turn stands in for it.
    double angle = (ctm.a == 0 && ctm.b == 0) ? std::atan2(ctm.d, ctm.c) - pi / 2 : std::atan2(ctm.b, ctm.a);
    angle = std::fmod(angle, twoPi);
    if (angle < 0) angle += twoPi;
    const double quarter = std::fmod(angle, pi / 2);
    // Tested from both sides, because a turn just short of 90 degrees leaves a remainder close to
    // pi / 2 rather than to 0.
    if (std::min(quarter, pi / 2 - quarter) > kAngleTolerance) return false;
    // The angle by which the axes miss being perpendicular, from their dot product and
    // determinant. A mirrored transform has a negative determinant and gives about pi or -pi,
    // which the next steps bring back to 0, so flips are accepted.
    double skew = std::atan2(ctm.a * ctm.c + ctm.b * ctm.d, ctm.a * ctm.d - ctm.b * ctm.c);
    if (skew > pi / 2)
        skew -= pi;
    else if (skew < -pi / 2)
        skew += pi;
    if (std::fabs(skew) > kAngleTolerance) return false;
    // Two opposite corners are enough: after quarter turns without skew, the other two share their
    // coordinates.
    const plat::Point lowerLeft = plat::pointApplyTransform(rect.origin, ctm);
    const plat::Point upperRight
        = plat::pointApplyTransform({ rect.origin.x + rect.size.width, rect.origin.y + rect.size.height }, ctm);
    return nearWhole(lowerLeft.x) && nearWhole(lowerLeft.y) && nearWhole(upperRight.x) && nearWhole(upperRight.y);
}

// MARK: - Drawing

void KXMovieOpenGLRenderer::drawCurrentFrameInRect(const plat::Rect& rect, const plat::Rect& relativeRect)
{
    // Without a key colour the tolerances are not used.
    drawCurrentFrameInRect(rect, relativeRect, nullptr, 0, 0, 0);
}

// The relative rectangle is in fractions of the frame, measured from its lower left corner; the
// other one is the place in the destination.
void KXMovieOpenGLRenderer::drawCurrentFrameInRect(const plat::Rect& rect, const plat::Rect& relativeRect,
    plat::Color* transparentColor, double hueTolerance, double chromaTolerance, double lightnessTolerance)
{
    // Reset before any early return, so a skipped draw is not reported as the one before it.
    lastDraw_ = {};
    plat::Ref<plat::Color> color = workingColor(transparentColor);
    if (color && removesEverything(hueTolerance, chromaTolerance, lightnessTolerance)) return;
    CVEPixelBuffer* buffer = currentFrameImageBuffer();
    if (!buffer || !frameTexture_) return;
    // The extra reference keeps the texture alive through the draw even if the frame is replaced
    // meanwhile.
    plat::Ref<NSEOpenGLTexture> texture = frameTexture_;
    drawPixelBuffer(
        buffer, texture.get(), rect, relativeRect, color.get(), hueTolerance, chromaTolerance, lightnessTolerance);
}

// Works on a texture bound for this call and leaves the cached current frame untouched.
void KXMovieOpenGLRenderer::drawFramePixelBuffer(CVEPixelBuffer* buffer, const plat::Rect& rect,
    const plat::Rect& relativeRect, plat::Color* transparentColor, double hueTolerance, double chromaTolerance,
    double lightnessTolerance)
{
    lastDraw_ = {};
    plat::Ref<plat::Color> color = workingColor(transparentColor);
    if (color && removesEverything(hueTolerance, chromaTolerance, lightnessTolerance)) return;
    plat::Ref<NSEOpenGLTexture> texture = bindFrameTexture(buffer);
    if (!texture) return;
    drawPixelBuffer(
        buffer, texture.get(), rect, relativeRect, color.get(), hueTolerance, chromaTolerance, lightnessTolerance);
}

void KXMovieOpenGLRenderer::drawPixelBuffer(CVEPixelBuffer* buffer, NSEOpenGLTexture* frameTexture,
    const plat::Rect& rect, const plat::Rect& relativeRect, plat::Color* color, double hueTolerance,
    double chromaTolerance, double lightnessTolerance)
{
    if (!plat::rectIsFinite(rect) || !plat::rectIsFinite(relativeRect)) return;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    double alpha = 1;
    if (auto value = CGEContextGetAttachmentForKey(context, kCGEContextAlphaAttachmentKey); value && value->isNumber())
        alpha = value->asDouble();
    plat::ColorSpace* profile = nullptr;
    // Once the context names a profile, the draw depends on it: a value that is not a colour
    // space, or a table that cannot be made, ends the draw here.
    if (auto value = CGEContextGetAttachmentForKey(context, kCGEContextColorSyncProfileAttachmentKey)) {
        profile = value->asObject<plat::ColorSpace>();
        if (!updateColorLUTIfNeededWithDestinationColorProfile(profile)) return;
    }
    const bool opaque = buffer->attachment(kCVEImageBufferOpaquenessKey).isNumber()
        && buffer->attachment(kCVEImageBufferOpaquenessKey).asDouble() != 0;
    // For an opaque frame straight and premultiplied colour are the same. With a key colour the
    // flag starts false, because keying is about to make some of the texels transparent.
    bool premultiplied = !color && opaque;
    chooseFragmentShaderLevel();

    const double width = double(buffer->width()), height = double(buffer->height());
    if (width <= 0 || height <= 0) return;
    plat::Ref<NSEOpenGLTexture> keptTexture; // the CPU-keyed copy, while it is drawn
    uint32_t target = frameTexture->target(), name = frameTexture->name();
    double textureWidth = width, textureHeight = height;
    Region region {};

    // The shaders of levels 0 and 1 cannot key, so the colour is taken out of a copy first. Planar
    // buffers and formats other than the two tested below are not drawn in this case.
    if (level_ < 2 && color) {
        // Keying on the CPU: the region, copied without the colour, premultiplied.
        if (buffer->isPlanar()) return;
        const uint32_t format = buffer->pixelFormatType();
        if (format != CVEPixelFormatType32BGRA && format != CVEPixelFormatType32ARGB) return;
        // Grows the region outwards to whole pixels: in a frame 100 wide, fractions 0.255 to 0.755
        // cover 25.5 to 75.5 and become 25 to 76. The clamps then keep the copy inside the buffer.
        const plat::Rect integral
            = plat::rectIntegral({ { relativeRect.origin.x * width, relativeRect.origin.y * height },
                { relativeRect.size.width * width, relativeRect.size.height * height } });
        const long x0 = std::clamp(lround(integral.origin.x), 0L, long(width));
        const long y0 = std::clamp(lround(integral.origin.y), 0L, long(height));
        const long x1 = std::clamp(lround(integral.origin.x + integral.size.width), 0L, long(width));
        const long y1 = std::clamp(lround(integral.origin.y + integral.size.height), 0L, long(height));
        const long w = x1 - x0, h = y1 - y0;
        if (w <= 0 || h <= 0) return;
        offscreenDrawable_->setPixelsWideHighStatically(size_t(w), size_t(h), false);
        offscreenDrawable_->removeAllPixelBufferAttachmentsForMode(CVEAttachmentMode::ShouldPropagate);
        plat::Dictionary propagated = buffer->attachments(CVEAttachmentMode::ShouldPropagate);
        // The copy will have transparent pixels, so a mark of opaqueness taken from the frame
        // would be wrong for it.
        propagated.remove(kCVEImageBufferOpaquenessKey);
        offscreenDrawable_->setPixelBufferAttachments(propagated, CVEAttachmentMode::ShouldPropagate);
        plat::Ref<CVEPixelBuffer> copy = offscreenDrawable_->createEmptyPixelBuffer();
        if (!copy || !copy->lockBaseAddress(0)) return;
        if (!buffer->lockBaseAddress(CVEPixelBuffer::LockReadOnly)) {
            copy->unlockBaseAddress(0);
            return;
        }
        const size_t sourceBytesPerRow = buffer->bytesPerRow();
        // y0 counts from the bottom but the rows are stored top first. With height 100, y0 = 10
        // and h = 30, copying starts at row 60 and ends at row 89. Both accepted formats take four
        // bytes a pixel.
        const auto* source = static_cast<const uint8_t*>(buffer->baseAddress())
            + size_t(long(height) - y0 - h) * sourceBytesPerRow + size_t(x0) * 4;
        const plat::RGBA rgba = color->rgba();
        const bool isARGB = format == CVEPixelFormatType32ARGB;
        // The frames of movies carry straight alpha; given frames may be premultiplied.
        const bool sourcePremultiplied = CGEPixelBufferAlphaInfo(buffer) == 1;
        // The choice follows the byte order and whether the source is premultiplied. All four
        // write premultiplied BGRA, so the rest of the method has one case.
        auto removing = isARGB
            ? (sourcePremultiplied ? KXBitmapBGRA8888PremultipliedCopyRemovingColorFromARGB8888Premultiplied
                                   : KXBitmapBGRA8888PremultipliedCopyRemovingColorFromARGB8888)
            : (sourcePremultiplied ? KXBitmapBGRA8888PremultipliedCopyRemovingColorFromBGRA8888Premultiplied
                                   : KXBitmapBGRA8888PremultipliedCopyRemovingColorFromBGRA8888);
        removing(static_cast<uint8_t*>(copy->baseAddress()), int32_t(copy->bytesPerRow()), source,
            int32_t(sourceBytesPerRow), int32_t(w), int32_t(h), colorByte(rgba.red), colorByte(rgba.green),
            colorByte(rgba.blue), float(hueTolerance), float(chromaTolerance), float(lightnessTolerance));
        // Both buffers are unlocked before the copy is handed over as a texture.
        buffer->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
        copy->unlockBaseAddress(0);
        keptTexture = offscreenDrawable_->openGLContext()->bindTextureForPixelBuffer(
            copy.get(), frameTexture->target(), 0, true, NSEOpenGLTexturePreserveUnpackState);
        if (!keptTexture) return;
        target = keptTexture->target();
        name = keptTexture->name();
        clampTextureToEdge(target, name);
        // Rows top first: t runs down from the region's lower edge.
        region.s0 = relativeRect.origin.x * width - double(x0);
        // Relative to the copy, keeping the fraction that was rounded away: a region from 25.5 in
        // a copy that starts at 25 has s0 = 0.5.
        region.s1 = region.s0 + relativeRect.size.width * width;
        // Counted down from the copy's lower edge. With h = 31, y0 = 10 and a region from 10.5 to
        // 40.5, t0 is 30.5 and t1 is 0.5.
        region.t0 = double(h) - (relativeRect.origin.y * height - double(y0));
        region.t1 = region.t0 - relativeRect.size.height * height;
        textureWidth = double(w);
        textureHeight = double(h);
        if (target == GL_TEXTURE_2D) {
            region.s0 /= textureWidth;
            region.s1 /= textureWidth;
            region.t0 /= textureHeight;
            region.t1 /= textureHeight;
        }
        // The copying functions have multiplied by alpha, so neither the texture pass nor the
        // level 1 shader may do it again.
        premultiplied = true;
        lastDraw_.keyedOnCPU = true;
    } else {
        // The frame texture: its first row is the top of the picture.
        const double sMax = target == GL_TEXTURE_2D ? 1 : width, tMax = target == GL_TEXTURE_2D ? 1 : height;
        const double llS = 0, llT = tMax, lrS = sMax, ulT = 0;
        // Interpolates from the texture's corners, with t falling as y rises. For a rectangle
        // texture 100 high, fractions 0.25 to 0.75 give t0 = 75 and t1 = 25.
        region.s0 = llS + relativeRect.origin.x * (lrS - llS);
        region.s1 = llS + (relativeRect.origin.x + relativeRect.size.width) * (lrS - llS);
        region.t0 = llT + relativeRect.origin.y * (ulT - llT);
        region.t1 = llT + (relativeRect.origin.y + relativeRect.size.height) * (ulT - llT);

        const double scaleS = target == GL_TEXTURE_2D ? width : 1, scaleT = target == GL_TEXTURE_2D ? height : 1;
        // The extent is compared in texels, and falling short of the full size by up to 1/510 of a
        // texel still counts as the whole frame.
        const bool partial = (region.maxS() - region.minS()) * scaleS < width - 1.0 / 510
            || (region.maxT() - region.minT()) * scaleT < height - 1.0 / 510;
        // Level 0 filters in hardware and cannot stop at the region's edge or premultiply. A whole
        // opaque frame needs neither and skips the pass.
        if (level_ == 0 && (!premultiplied || partial)) {
            // The texture pass: the region cut out at whole texels and premultiplied.
            const double left = std::floor(region.minS() * scaleS), right = std::ceil(region.maxS() * scaleS);
            const double bottom = std::floor(region.minT() * scaleT), top = std::ceil(region.maxT() * scaleT);
            const double spanW = right - left, spanH = top - bottom;
            if (spanW <= 0 || spanH <= 0) return;
            // Made when first needed and then reused with a new target and size.
            if (!textureDrawable_) {
                NSEOffscreenWindowOpenGLDrawable* window = offscreenDrawable_->offscreenWindowOpenGLDrawable();
                textureDrawable_
                    = window ? NSETextureOpenGLDrawable::createWithOffscreenWindowDrawable(window) : nullptr;
                if (!textureDrawable_) return;
            }
            textureDrawable_->setTarget(target);
            textureDrawable_->setWidthHeightStatically(int32_t(spanW), int32_t(spanH), true);
            if (!textureDrawable_->lockOpenGLFocus()) return;
            // The widened region, in the direction each axis is drawn.
            const double ws0 = (region.s0 <= region.s1 ? left : right) / scaleS;
            const double ws1 = (region.s0 <= region.s1 ? right : left) / scaleS;
            const double wt0 = (region.t0 <= region.t1 ? bottom : top) / scaleT;
            const double wt1 = (region.t0 <= region.t1 ? top : bottom) / scaleT;
            const GLboolean multisample = glIsEnabled(GL_MULTISAMPLE);
            if (multisample) glDisable(GL_MULTISAMPLE);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            // The same premultiplying copy as for the pixel buffer link: straight colour times
            // alpha over transparent black.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            // The drawable may ask for its own projection; without one, the quad's corners at -1
            // and 1 fill the target.
            if (const float* posttransform = textureDrawable_->projectionPosttransform())
                glLoadMatrixf(posttransform);
            else
                glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadIdentity();
            glEnable(target);
            glBindTexture(target, name);
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            glBegin(GL_QUADS);
            glTexCoord2d(ws0, wt0);
            glVertex2d(-1, -1);
            glTexCoord2d(ws0, wt1);
            glVertex2d(-1, 1);
            glTexCoord2d(ws1, wt1);
            glVertex2d(1, 1);
            glTexCoord2d(ws1, wt0);
            glVertex2d(1, -1);
            glEnd();
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glBindTexture(target, 0);
            glDisable(target);
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
            // Restores the function that prepareOffscreenOpenGLContextIfNeeded sets only once.
            glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glDisable(GL_BLEND);
            if (multisample) glEnable(GL_MULTISAMPLE);
            textureDrawable_->unlockOpenGLFocus();
            // Rebased: the widened region is the whole new texture, drawn upright.
            name = textureDrawable_->name();
            target = textureDrawable_->target();
            // Measures from the edge where drawing began and makes the direction positive. If t
            // ran from 75.5 down to 25.5 inside the span 25 to 76, the new values are 0.5 and
            // 50.5. The scales are still those of the frame's texture, even though target has just
            // changed.
            auto rebaseS = [&](double s) {
                return (s * scaleS - (region.s0 <= region.s1 ? left : right)) * (region.s0 <= region.s1 ? 1 : -1);
            };
            auto rebaseT = [&](double t) {
                return (t * scaleT - (region.t0 <= region.t1 ? bottom : top)) * (region.t0 <= region.t1 ? 1 : -1);
            };
            // The lambdas read the old region, so all four values are worked out before it is
            // overwritten.
            region = { rebaseS(region.s0), rebaseT(region.t0), rebaseS(region.s1), rebaseT(region.t1) };
            textureWidth = spanW;
            textureHeight = spanH;
            if (target == GL_TEXTURE_2D) {
                region.s0 /= spanW;
                region.s1 /= spanW;
                region.t0 /= spanH;
                region.t1 /= spanH;
            }
            clampTextureToEdge(target, name);
            premultiplied = true;
            lastDraw_.texturePass = true;
        }
    }
    if (!name) return;

    // The program for the texture's kind, linked for the level and the table.
    const bool rectangle = target != GL_TEXTURE_2D;
    // Follows the table and not this context's profile. A table left from an earlier draw keeps
    // the matching program in use, and its matchColors uniform switches the lookup off.
    const bool matchColors = !colorLUT_.empty();
    FrameProgram* program = nullptr;
    {
        openGLContext_->lock();
        plat::OpenGLContextScope scope(openGLContext_.get());
        if (scope.isCurrent()) {
            // A reference to the member, so a program created here is kept for later draws. Each
            // kind of texture has its own slot because the sampler type is fixed in the source.
            FrameProgram*& slot = rectangle ? frameProgramRectangle_ : frameProgram2D_;
            if (!slot) slot = createFrameOpenGLProgram();
            // Compiles only after the flags were cleared or for a new record; otherwise the linked
            // program is used at once.
            if (slot && (slot->linked || updateFrameOpenGLProgram(slot, rectangle, matchColors))) program = slot;
        }
        openGLContext_->unlock();
    }
    if (!program) return;

    // Straight into the destination's OpenGL context when it shares with ours and the placement
    // cannot blur, else through a layer.
    NSEOpenGLContext* destination = nullptr;
    auto* receiver = dynamic_cast<NSEOpenGLCGContextDestination*>(
        CGEContextGetDestination(context, NSEOpenGLCGContextDestinationKey));
    if (receiver) {
        auto* candidate = dynamic_cast<NSEOpenGLContext*>(receiver->destinationOpenGLContext());
        // Texture and program names mean nothing in a context outside the share group.
        if (candidate && candidate->sharesContext(offscreenDrawable_->openGLContext())) {
            const bool multisampled
                = candidate->format() && candidate->format()->valueForAttribute(plat::kOpenGLPFASampleBuffers, 0) > 0;
            // Without multisampling the quad's edges are only good on whole pixels. The flush
            // comes after all the tests, and if it yields no context the layer path is taken.
            if (multisampled || isPixelExactPlacement(context->getCTM(), rect))
                destination = dynamic_cast<NSEOpenGLContext*>(receiver->flushCGContext(context));
        }
    }
    const bool direct = destination != nullptr;
    NSEOpenGLContext* drawingContext = direct ? destination : openGLContext_.get();

    // State saved on the direct path.
    GLboolean blendWasOn = GL_FALSE;
    GLint equationRGB = 0, equationAlpha = 0, sourceRGB = 0, destinationRGB = 0, sourceAlpha = 0, destinationAlpha = 0,
          savedProgram = 0;
    // Holds the destination until the method returns, after finish has unlocked it.
    plat::Ref<NSEOpenGLContext> keepDestination(destination);
    if (direct) {
        if (!destination->lock()) return;
        plat::OpenGLContext* current = plat::OpenGLContext::currentContext();
        if (current != destination && !destination->makeCurrentContext()) {
            destination->unlock();
            return;
        }
        // This context belongs to someone else, so what is changed here is recorded for finish to
        // restore.
        blendWasOn = glIsEnabled(GL_BLEND);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &equationRGB);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &equationAlpha);
        glGetIntegerv(GL_BLEND_SRC_RGB, &sourceRGB);
        glGetIntegerv(GL_BLEND_DST_RGB, &destinationRGB);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &sourceAlpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &destinationAlpha);
        glGetIntegerv(GL_CURRENT_PROGRAM, &savedProgram);
        // The texels are premultiplied when they leave the shader, hence a source factor of one.
        if (equationRGB != GL_FUNC_ADD || equationAlpha != GL_FUNC_ADD) glBlendEquation(GL_FUNC_ADD);
        if (sourceRGB != GL_ONE || destinationRGB != GL_ONE_MINUS_SRC_ALPHA || sourceAlpha != GL_ONE
            || destinationAlpha != GL_ONE_MINUS_SRC_ALPHA)
            glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        if (!blendWasOn) glEnable(GL_BLEND);
        lastDraw_.path = DrawPath::Direct;
    } else {
        // The frame's propagated attachments replace the last frame's; the drawable's own (the
        // premultiplied alpha of what it reads back) stay.
        offscreenDrawable_->removeAllPixelBufferAttachmentsForMode(CVEAttachmentMode::ShouldPropagate);
        plat::Dictionary propagated = buffer->attachments(CVEAttachmentMode::ShouldPropagate);
        propagated.remove(kCVEImageBufferOpaquenessKey);
        // Colours have been matched to the destination, so the layer must carry that space and not
        // the frame's. The context's own colour space attachment is preferred, with the profile as
        // fallback.
        if (profile) {
            plat::Value space(profile);
            if (auto attached = CGEContextGetAttachmentForKey(context, kCGEContextColorSpaceAttachmentKey);
                attached && attached->asObject<plat::ColorSpace>())
                space = *attached;
            propagated.set(kCVEImageBufferCGColorSpaceKey, space);
        }
        offscreenDrawable_->setPixelBufferAttachments(propagated, CVEAttachmentMode::ShouldPropagate);
        if (!offscreenDrawable_->beginOpenGLLayerForCGContext(context, rect, alpha)) return;
        prepareOffscreenOpenGLContextIfNeeded();
        // The drawable is reused, so the previous picture must be cleared before blending onto it.
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        lastDraw_.path = DrawPath::Layer;
    }

    // Undoes the set-up above; the draw then ends.
    auto finish = [&](bool drawn) {
        // From here on every way out must go through this lambda, or the destination stays locked
        // or the layer stays open.
        if (direct) {
            if (!blendWasOn) glDisable(GL_BLEND);
            if (equationRGB != GL_FUNC_ADD || equationAlpha != GL_FUNC_ADD)
                glBlendEquationSeparate(GLenum(equationRGB), GLenum(equationAlpha));
            glBlendFuncSeparate(
                GLenum(sourceRGB), GLenum(destinationRGB), GLenum(sourceAlpha), GLenum(destinationAlpha));
            glUseProgram(GLuint(savedProgram));
            destination->unlock();
        } else {
            glDisable(GL_BLEND);
            glUseProgram(0);
            offscreenDrawable_->endOpenGLLayerForCGContext();
        }
        if (!drawn) lastDraw_.path = DrawPath::None;
    };

    glUseProgram(program->program);
    // Sorted bounds, because texelAt tests against minimum and maximum while t may run downwards.
    // Level 0 has no such uniform and the call does nothing.
    glUniform4f(program->textureRectLocation, float(region.minS()), float(region.minT()), float(region.maxS()),
        float(region.maxT()));
    // The size of the texture now being drawn, which after keying or the texture pass is smaller
    // than or equal to the frame.
    if (target == GL_TEXTURE_2D)
        glUniform2f(program->textureDimensionsLocation, float(textureWidth), float(textureHeight));
    if (matchColors) {
        glUniform1i(program->matchColorsLocation, profile ? 1 : 0);
        // The sampler's unit stays with the program until the next link, so it is set once. The
        // frame sampler needs no call, as its initial value is already unit 0.
        if (!program->colorLUTSamplerSet) {
            const GLint sampler = glGetUniformLocation(program->program, "colorLUT");
            if (sampler < 0) {
                finish(false);
                return;
            }
            glUniform1i(sampler, 1);
            program->colorLUTSamplerSet = true;
        }
    }
    if (level_ == 2) {
        if (color) {
            const plat::RGBA rgba = color->rgba();
            // Computed once for the draw by the counterpart of the shader's hcl(), so that key and
            // texels are on the same scale.
            const KXMovieHCL hcl = KXMovieHCLOfColor(float(rgba.red), float(rgba.green), float(rgba.blue));
            glUniform4f(program->transparentColorLocation, float(rgba.red), float(rgba.green), float(rgba.blue), 1);
            glUniform3f(program->transparentColorHCLLocation, hcl.hue, hcl.chroma, hcl.lightness);
            glUniform3f(program->transparentColorToleranceHCLLocation, float(hueTolerance), float(chromaTolerance),
                float(lightnessTolerance));
        } else {
            // Must be sent even without a key colour, because the uniform would otherwise hold the
            // one from an earlier draw. An alpha of 0 switches keying off.
            glUniform4f(program->transparentColorLocation, 0, 0, 0, 0);
        }
    } else if (level_ == 1) {
        glUniform1i(program->alphaPremultiplicationFlagLocation, premultiplied ? 1 : 0);
    }

    // bindCLUTTextureIfNeeded works on the active unit, and the table's sampler reads from unit 1.
    glActiveTexture(GL_TEXTURE1);
    if (!bindCLUTTextureIfNeeded()) {
        glActiveTexture(GL_TEXTURE0);
        finish(false);
        return;
    }
    const bool own = drawingContext == openGLContext_.get();
    // In the destination's context a target is enabled only if it was off, and only then disabled
    // afterwards, so its settings survive.
    const bool enable3D = matchColors && (own || !glIsEnabled(GL_TEXTURE_3D));
    if (enable3D) glEnable(GL_TEXTURE_3D);
    glActiveTexture(GL_TEXTURE0);
    const bool enableTarget = own || !glIsEnabled(target);
    if (enableTarget) glEnable(target);
    glBindTexture(target, name);
    // Levels 1 and 2 blend four exact texels themselves; linear reads would blur them twice.
    const GLint filter = level_ == 0 ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    // Premultiplied colour fades by scaling all four components: at 0.5, (0.8, 0.4, 0, 1) becomes
    // (0.4, 0.2, 0, 0.5).
    glColor4d(alpha, alpha, alpha, alpha);
    const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    glBegin(GL_QUADS);
    // The lower left corner takes s0 and t0, so a region whose t runs downwards comes out upright.
    glTexCoord2d(region.s0, region.t0);
    glVertex2d(x, y);
    glTexCoord2d(region.s0, region.t1);
    glVertex2d(x, y + h);
    glTexCoord2d(region.s1, region.t1);
    glVertex2d(x + w, y + h);
    glTexCoord2d(region.s1, region.t0);
    glVertex2d(x + w, y);
    glEnd();
    // Back to white, or later fixed-function drawing in this context would be dimmed by the
    // opacity.
    glColor4d(1, 1, 1, 1);
    if (enableTarget) glDisable(target);
    glBindTexture(target, 0);
    glActiveTexture(GL_TEXTURE1);
    if (enable3D) glDisable(GL_TEXTURE_3D);
    glBindTexture(GL_TEXTURE_3D, 0);
    // Unit 0 is left active, as code that binds textures without choosing a unit expects.
    glActiveTexture(GL_TEXTURE0);
    finish(true);
}
