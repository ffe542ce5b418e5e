#include "basekit/views/NSEPixelBufferOpenGLDrawable.h"

#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "platform/graphics/Geometry.h"

#include <cmath>
#include <epoxy/gl.h>

QUOR_DEFINE_CLASS(NSEPixelBufferLink, "NSEPixelBufferLink")
QUOR_DEFINE_CLASS(NSEPixelBufferOpenGLDrawable, "NSEPixelBufferOpenGLDrawable")

namespace {

// Layers whose opacity is at least this count as opaque.
constexpr double kOpaqueLayer = 511.0 / 512.0;
// Device coordinates this close to a whole pixel count as on it.
constexpr double kPixelTolerance = 1.0 / 512.0;

} // namespace

// MARK: - The link

plat::Ref<NSEPixelBufferLink> NSEPixelBufferLink::create(plat::Ref<CVEPixelBuffer> pixelBuffer)
{
    if (!pixelBuffer) return nullptr;
    return plat::make<NSEPixelBufferLink>(std::move(pixelBuffer));
}

plat::Ref<plat::Image> NSEPixelBufferLink::newImage(
    const double* decode, bool interpolate, plat::RenderingIntent intent) const
{
    return CGEImageCreateWithPixelBuffer(pixelBuffer_.get(), CVEPixelBuffer::LockReadOnly, decode, interpolate, intent);
}

// MARK: - The drawable

plat::Ref<NSEPixelBufferOpenGLDrawable> NSEPixelBufferOpenGLDrawable::createWithOpenGLContext(NSEOpenGLContext* context)
{
    if (!context) return nullptr;
    auto drawable = plat::make<NSEPixelBufferOpenGLDrawable>();
    drawable->openGLContext_ = context;
    return drawable;
}

NSEPixelBufferOpenGLDrawable::~NSEPixelBufferOpenGLDrawable()
{
    if (focusLocked_) endFocus();
    if (framebuffer_ || renderbuffer_) {
        openGLContext_->lock();
        {
            plat::OpenGLContextScope scope(openGLContext_.get());
            if (scope.isCurrent()) {
                glDeleteFramebuffers(1, &framebuffer_);
                glDeleteRenderbuffers(1, &renderbuffer_);
            }
        }
        openGLContext_->unlock();
    }
}

void NSEPixelBufferOpenGLDrawable::setPixelsWideHighStatically(size_t width, size_t height, bool statically)
{
    width_ = width;
    height_ = height;
    isStaticSize_ = statically;
}

void NSEPixelBufferOpenGLDrawable::removeAllPixelBufferAttachmentsForMode(CVEAttachmentMode mode)
{
    (mode == CVEAttachmentMode::ShouldPropagate ? propagatedAttachments_ : attachments_).clear();
}

void NSEPixelBufferOpenGLDrawable::setPixelBufferAttachments(
    const plat::Dictionary& attachments, CVEAttachmentMode mode)
{
    for (const auto& [key, value] : attachments) setPixelBufferAttachment(key, value, mode);
}

void NSEPixelBufferOpenGLDrawable::setPixelBufferAttachment(
    std::string_view key, plat::Value value, CVEAttachmentMode mode)
{
    // One mode per key, as on a buffer.
    removePixelBufferAttachmentForKey(key);
    (mode == CVEAttachmentMode::ShouldPropagate ? propagatedAttachments_ : attachments_).set(key, std::move(value));
}

void NSEPixelBufferOpenGLDrawable::removePixelBufferAttachmentForKey(std::string_view key)
{
    propagatedAttachments_.remove(key);
    attachments_.remove(key);
}

plat::Dictionary NSEPixelBufferOpenGLDrawable::pixelBufferAttachments(CVEAttachmentMode mode) const
{
    return mode == CVEAttachmentMode::ShouldPropagate ? propagatedAttachments_ : attachments_;
}

CVEPixelBufferPool* NSEPixelBufferOpenGLDrawable::pool()
{
    if (width_ == 0 || height_ == 0) return nullptr;
    if (pool_ && pool_->width() == width_ && pool_->height() == height_) return pool_.get();
    plat::Dictionary attributes;
    attributes.set(kCVEPixelBufferPixelFormatTypeKey, unsigned(CVEPixelFormatType32BGRA));
    attributes.set(kCVEPixelBufferWidthKey, uint64_t(width_));
    attributes.set(kCVEPixelBufferHeightKey, uint64_t(height_));
    attributes.set(kCVEPixelBufferCGImageCompatibilityKey, true);
    pool_ = CVEPixelBufferPool::create(nullptr, &attributes);
    return pool_.get();
}

plat::Ref<CVEPixelBuffer> NSEPixelBufferOpenGLDrawable::createEmptyPixelBuffer()
{
    CVEPixelBufferPool* buffers = pool();
    plat::Ref<CVEPixelBuffer> buffer = buffers ? buffers->createPixelBuffer() : nullptr;
    if (!buffer) return nullptr;
    // A reused buffer keeps what an earlier user attached.
    buffer->removeAllAttachments();
    buffer->setAttachment(kCVEPixelBufferAlphaInfoKey, 1);
    buffer->setAttachments(attachments_, CVEAttachmentMode::ShouldNotPropagate);
    buffer->setAttachments(propagatedAttachments_, CVEAttachmentMode::ShouldPropagate);
    return buffer;
}

NSEOffscreenWindowOpenGLDrawable* NSEPixelBufferOpenGLDrawable::offscreenWindowOpenGLDrawable()
{
    if (!offscreenWindowDrawable_)
        offscreenWindowDrawable_ = NSEOffscreenWindowOpenGLDrawable::createWithOpenGLContext(openGLContext_.get());
    return offscreenWindowDrawable_.get();
}

// MARK: - Focus

bool NSEPixelBufferOpenGLDrawable::prepareFramebuffer()
{
    if (!epoxy_has_gl_extension("GL_ARB_framebuffer_object") && !epoxy_has_gl_extension("GL_EXT_framebuffer_object")
        && epoxy_gl_version() < 30)
        return false;
    const bool fits = isStaticSize_ ? storageWidth_ == width_ && storageHeight_ == height_
                                    : storageWidth_ >= width_ && storageHeight_ >= height_;
    if (!framebuffer_) glGenFramebuffers(1, &framebuffer_);
    if (!renderbuffer_) glGenRenderbuffers(1, &renderbuffer_);
    if (!framebuffer_ || !renderbuffer_) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    if (!fits) {
        while (glGetError() != GL_NO_ERROR) { }
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width_), GLsizei(height_));
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        if (glGetError() != GL_NO_ERROR) {
            storageWidth_ = storageHeight_ = 0;
            return false;
        }
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
        storageWidth_ = width_;
        storageHeight_ = height_;
    }
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

NSEOpenGLContext* NSEPixelBufferOpenGLDrawable::lockOpenGLFocus()
{
    if (focusLocked_ || width_ == 0 || height_ == 0) return nullptr;
    if (!openGLContext_->lock()) return nullptr;
    plat::OpenGLContext* current = plat::OpenGLContext::currentContext();
    previousContext_ = current;
    switchedContext_ = current != openGLContext_.get();
    if (switchedContext_ && !openGLContext_->makeCurrentContext()) {
        openGLContext_->unlock();
        previousContext_ = nullptr;
        switchedContext_ = false;
        return nullptr;
    }
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    previousFramebuffer_ = uint32_t(framebuffer);
    glGetIntegerv(GL_VIEWPORT, previousViewport_);
    focusLocked_ = true;
    if (!prepareFramebuffer()) {
        endFocus();
        return nullptr;
    }
    glViewport(0, 0, GLsizei(width_), GLsizei(height_));
    return openGLContext_.get();
}

void NSEPixelBufferOpenGLDrawable::endFocus()
{
    if (!focusLocked_) return;
    focusLocked_ = false;
    glBindFramebuffer(GL_FRAMEBUFFER, previousFramebuffer_);
    glViewport(previousViewport_[0], previousViewport_[1], previousViewport_[2], previousViewport_[3]);
    openGLContext_->unlock();
    if (switchedContext_) {
        if (previousContext_)
            previousContext_->makeCurrentContext();
        else
            plat::OpenGLContext::clearCurrentContext();
    }
    previousContext_ = nullptr;
    switchedContext_ = false;
}

void NSEPixelBufferOpenGLDrawable::unlockOpenGLFocus() { endFocus(); }

plat::Ref<NSEPixelBufferLink> NSEPixelBufferOpenGLDrawable::unlockOpenGLFocusAsPixelBufferLink()
{
    if (!focusLocked_) return nullptr;
    plat::Ref<CVEPixelBuffer> buffer = createEmptyPixelBuffer();
    int32_t rowLength = 0, alignment = 0;
    if (buffer && CVEPixelBufferGetOpenGLRowLengthAndAlignment(buffer.get(), &rowLength, &alignment)
        && buffer->lockBaseAddress(0)) {
        GLint savedRowLength = 0, savedAlignment = 4, savedPackBuffer = 0;
        glGetIntegerv(GL_PACK_ROW_LENGTH, &savedRowLength);
        glGetIntegerv(GL_PACK_ALIGNMENT, &savedAlignment);
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &savedPackBuffer);
        if (savedPackBuffer) glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        while (glGetError() != GL_NO_ERROR) { }
        glReadPixels(
            0, 0, GLsizei(width_), GLsizei(height_), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, buffer->baseAddress());
        const bool read = glGetError() == GL_NO_ERROR;
        glPixelStorei(GL_PACK_ROW_LENGTH, savedRowLength);
        glPixelStorei(GL_PACK_ALIGNMENT, savedAlignment);
        if (savedPackBuffer) glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(savedPackBuffer));
        buffer->unlockBaseAddress(0);
        if (!read) buffer = nullptr;
    } else {
        buffer = nullptr;
    }
    endFocus();
    return NSEPixelBufferLink::create(std::move(buffer));
}

// MARK: - Layers

bool NSEPixelBufferOpenGLDrawable::beginOpenGLLayerForCGContext(
    plat::GraphicsContext* context, const plat::Rect& rect, double opacity)
{
    if (!context || focusLocked_ || !plat::rectIsFinite(rect) || plat::rectIsEmpty(rect)) return false;
    const plat::AffineTransform ctm = context->getCTM();
    if (!plat::transformIsFinite(ctm) || !plat::transformIsInvertible(ctm)) return false;
    const plat::Rect device = plat::rectApplyTransform(rect, ctm);
    // Whole pixels, without taking in a pixel the rectangle only grazes by rounding error.
    const double left = std::floor(device.origin.x + kPixelTolerance);
    const double bottom = std::floor(device.origin.y + kPixelTolerance);
    const double right = std::ceil(device.origin.x + device.size.width - kPixelTolerance);
    const double top = std::ceil(device.origin.y + device.size.height - kPixelTolerance);
    if (!(right > left) || !(top > bottom) || right - left > 65536 || top - bottom > 65536) return false;
    setPixelsWideHighStatically(size_t(right - left), size_t(top - bottom), false);
    if (!lockOpenGLFocus()) return false;
    layerContext_ = context;
    layerDeviceRect_ = { { left, bottom }, { right - left, top - bottom } };
    layerOpacity_ = opacity;

    // Device space into the viewport upside down: the buffer's first row (OpenGL's bottom) is
    // the top of the picture once drawn back as an image.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(left, right, top, bottom, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    const double modelView[16] = { ctm.a, ctm.b, 0, 0, ctm.c, ctm.d, 0, 0, 0, 0, 1, 0, ctm.tx, ctm.ty, 0, 1 };
    glLoadMatrixd(modelView);
    return true;
}

void NSEPixelBufferOpenGLDrawable::endOpenGLLayerForCGContext()
{
    if (!focusLocked_ || !layerContext_) return;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    plat::Ref<plat::GraphicsContext> context = std::move(layerContext_);
    plat::Ref<NSEPixelBufferLink> link = unlockOpenGLFocusAsPixelBufferLink();
    plat::Ref<plat::Image> image = link ? link->newImage(nullptr, false, plat::RenderingIntent::Default) : nullptr;
    if (!image) return;
    context->saveGState();
    context->concatCTM(plat::transformInvert(context->getCTM()));
    if (layerOpacity_ < kOpaqueLayer) context->setAlpha(1);
    context->setInterpolationQuality(plat::InterpolationQuality::None);
    context->drawImage(layerDeviceRect_, *image);
    context->restoreGState();
}
