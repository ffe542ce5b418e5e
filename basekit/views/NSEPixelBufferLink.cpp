/*
 * Hands out one rendered frame as a pixel buffer or an image, leaving the read-back in its OpenGL
 * buffer until somebody needs the bytes. The buffer object is mapped on demand, and the pixel
 * buffer and images made over it hold an effective reference that their release callback drops.
 * The last effective release unmaps and deletes the OpenGL buffer, even while a service reference
 * keeps the object itself alive. Attachments set on a link wait in its own dictionaries until its
 * pixel buffer is made, and attachment calls go to that buffer from then on.
 */
#include "basekit/views/NSEPixelBufferLink.h"

#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "basekit/views/NSEOpenGLContext.h"
#include "platform/graphics/DataProvider.h"

#include <epoxy/gl.h>

QUOR_DEFINE_CLASS(NSEPixelBufferLink, "NSEPixelBufferLink")
QUOR_DEFINE_CLASS(NSEOpenGLPixelBufferObject, "NSEOpenGLPixelBufferObject")
QUOR_DEFINE_CLASS(NSEOpenGLPixelBufferObjectLink, "NSEOpenGLPixelBufferObjectLink")
QUOR_DEFINE_CLASS(NSEPixelBufferWrapper, "NSEPixelBufferWrapper")

namespace {

// Setters ignore a mode outside these two and attachmentsForMode answers it with an empty
// dictionary, so a stray value cannot end up filed under the wrong mode.
bool isAttachmentMode(CVEAttachmentMode mode)
{
    return mode == CVEAttachmentMode::ShouldPropagate || mode == CVEAttachmentMode::ShouldNotPropagate;
}

} // namespace

plat::Ref<NSEPixelBufferLink> NSEPixelBufferLink::create(plat::Ref<CVEPixelBuffer> pixelBuffer)
{
    return NSEPixelBufferWrapper::create(std::move(pixelBuffer));
}

// MARK: - The buffer object

plat::Ref<NSEOpenGLPixelBufferObject> NSEOpenGLPixelBufferObject::create(
    NSEOpenGLContext* context, uint32_t pixelBufferObject)
{
    // OpenGL does not use 0 as a buffer name. On refusal the name is not taken over, so the caller
    // still has to delete it.
    if (!context || pixelBufferObject == 0) return nullptr;
    // The effective count already starts at 1, so the creation reference is adopted; taking a
    // second one here would keep the OpenGL buffer from ever being deleted.
    auto object = plat::Ref<NSEOpenGLPixelBufferObject>::adopt(new NSEOpenGLPixelBufferObject());
    object->openGLContext_ = context;
    object->pixelBufferObject_ = pixelBufferObject;
    return object;
}

NSEOpenGLPixelBufferObject::~NSEOpenGLPixelBufferObject()
{
    // Only reached through the last release, which invalidated already; a buffer whose context
    // could not be reached is given up with it.
    invalidate();
}

// Both counts rise together, so an effective reference also keeps the object alive. Relaxed order
// is enough because the caller must already hold a reference.
void NSEOpenGLPixelBufferObject::retain() const
{
    effectiveRetainCount_.fetch_add(1, std::memory_order_relaxed);
    plat::Object::retain();
}

void NSEOpenGLPixelBufferObject::release() const
{
    // The previous value is tested, so 1 means this was the last user. Invalidation comes before
    // the base release because the object may be destroyed there. With one user and one service
    // reference, the effective count goes from 1 to 0, the OpenGL buffer goes, and the object
    // stays until serviceRelease.
    if (effectiveRetainCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        const_cast<NSEOpenGLPixelBufferObject*>(this)->invalidate();
    plat::Object::release();
}

bool NSEOpenGLPixelBufferObject::isInvalidated() const
{
    std::lock_guard guard(lock_);
    return !openGLContext_;
}

// Maps at most once and then returns the stored address. The address dies with invalidate, so a
// caller must hold an effective reference for as long as it reads through it.
const void* NSEOpenGLPixelBufferObject::pixels()
{
    // The context's lock first, then the object's own: the order every path of this class takes.
    plat::Ref<NSEOpenGLContext> context;
    {
        std::lock_guard guard(lock_);
        if (pixels_ || !openGLContext_) return pixels_;
        // A reference of our own keeps the context alive between the two guarded sections, where
        // another thread may invalidate the object and drop its reference.
        context = openGLContext_;
    }
    if (!context->lock()) return nullptr;
    const void* mapped = nullptr;
    {
        std::lock_guard guard(lock_);
        // Checked again, because another thread may have mapped or invalidated the object while
        // this one waited for the context's lock.
        if (pixels_ || !openGLContext_) {
            mapped = pixels_;
        } else {
            plat::OpenGLContextScope scope(context.get());
            if (scope.isCurrent()) {
                GLint previous = 0;
                glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previous);
                glBindBuffer(GL_PIXEL_PACK_BUFFER, pixelBufferObject_);
                // The mapping belongs to the buffer, not to the binding point, so the address
                // outlives the rebinding below. A failed map leaves pixels_ null, and the next
                // call tries again.
                pixels_ = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
                glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(previous));
            }
            mapped = pixels_;
        }
    }
    context->unlock();
    return mapped;
}

void NSEOpenGLPixelBufferObject::invalidate()
{
    plat::Ref<NSEOpenGLContext> context;
    {
        std::lock_guard guard(lock_);
        if (!openGLContext_) return;
        context = openGLContext_;
    }
    // The lock may fail. The object is then still marked invalidated below, but no OpenGL call is
    // made.
    const bool locked = context->lock();
    {
        std::lock_guard guard(lock_);
        // Another thread may have finished the invalidation since the first check. Going on would
        // delete the same name twice, and OpenGL could have given it to a new buffer by then.
        if (!openGLContext_) {
            if (locked) context->unlock();
            return;
        }
        if (locked) {
            plat::OpenGLContextScope scope(context.get());
            if (scope.isCurrent()) {
                GLint previous = 0;
                glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previous);
                glBindBuffer(GL_PIXEL_PACK_BUFFER, pixelBufferObject_);
                if (pixels_) glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
                // The caller's binding is put back unless it was this very buffer, whose name is
                // deleted next. For buffer 7, a previous binding of 3 is restored as 3, while 7
                // becomes 0.
                glBindBuffer(GL_PIXEL_PACK_BUFFER, previous == GLint(pixelBufferObject_) ? 0 : GLuint(previous));
                glDeleteBuffers(1, &pixelBufferObject_);
            }
        }
        pixels_ = nullptr;
        // A null context is the mark of an invalidated object: isInvalidated reads it, and pixels
        // and invalidate return early on it.
        openGLContext_ = nullptr;
    }
    if (locked) context->unlock();
}

void NSEOpenGLPixelBufferObject::synchronize()
{
    // Raised first, so that no other thread's release invalidates the object while it maps.
    uint64_t count = effectiveRetainCount_.fetch_add(1, std::memory_order_acq_rel) + 1;
    // The count was 0, so the last user had already gone and the buffer with it. The raise is
    // undone without a second invalidation.
    if (count == 1) {
        effectiveRetainCount_.store(0, std::memory_order_release);
        return;
    }
    pixels();
    // Takes back the temporary reference. With one user the count goes 1, 2, 1 and the mapping
    // stays; if that user lets go during the mapping it goes 2, 1, 0, and the invalidation falls
    // to this thread.
    if (effectiveRetainCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) invalidate();
}

// MARK: - Links over buffer objects

plat::Ref<NSEOpenGLPixelBufferObjectLink> NSEOpenGLPixelBufferObjectLink::create(NSEOpenGLPixelBufferObject* object,
    size_t pixelsWide, size_t pixelsHigh, size_t bytesPerRow, uint32_t pixelFormatType,
    const plat::Dictionary& nonPropagatedAttachments, const plat::Dictionary& propagatedAttachments)
{
    // The product is checked once here because dataSize and newImage later multiply the same two
    // values without a check.
    size_t size = 0;
    if (!object || pixelsWide == 0 || pixelsHigh == 0 || bytesPerRow == 0
        || __builtin_mul_overflow(bytesPerRow, pixelsHigh, &size))
        return nullptr;
    auto link = plat::Ref<NSEOpenGLPixelBufferObjectLink>::adopt(new NSEOpenGLPixelBufferObjectLink());
    link->pixelBufferObject_ = object;
    link->pixelsWide_ = pixelsWide;
    link->pixelsHigh_ = pixelsHigh;
    link->bytesPerRow_ = bytesPerRow;
    link->pixelFormatType_ = pixelFormatType;
    link->nonPropagatedAttachments_ = nonPropagatedAttachments;
    link->propagatedAttachments_ = propagatedAttachments;
    return link;
}

NSEOpenGLPixelBufferObjectLink::~NSEOpenGLPixelBufferObjectLink()
{
    // The buffer (if made) holds its own effective reference on the object and drops it when its
    // last user lets go; the link's goes with `pixelBufferObject_`.
    pixelBuffer_ = nullptr;
}

// Maps the object and wraps its memory in a pixel buffer, once. When mapping or creation fails,
// the dictionaries are left untouched, so a later call can try again with the same attachments.
CVEPixelBuffer* NSEOpenGLPixelBufferObjectLink::materialize()
{
    if (pixelBuffer_) return pixelBuffer_.get();
    void* pixels = const_cast<void*>(pixelBufferObject_->pixels());
    if (!pixels) return nullptr;
    // The buffer's own effective reference, dropped when the buffer goes (at once when it cannot
    // be made).
    NSEOpenGLPixelBufferObject* object = pixelBufferObject_.get();
    object->retain();
    pixelBuffer_ = CVEPixelBuffer::createWithBytes(
        pixelsWide_, pixelsHigh_, pixelFormatType_, pixels, bytesPerRow_, [object](void*) { object->release(); });
    if (!pixelBuffer_) return nullptr;
    // The dictionaries are emptied once the buffer has their contents, since the attachment
    // methods no longer look at them when pixelBuffer_ is set.
    pixelBuffer_->setAttachments(nonPropagatedAttachments_, CVEAttachmentMode::ShouldNotPropagate);
    pixelBuffer_->setAttachments(propagatedAttachments_, CVEAttachmentMode::ShouldPropagate);
    nonPropagatedAttachments_.clear();
    propagatedAttachments_.clear();
    return pixelBuffer_.get();
}

CVEPixelBuffer* NSEOpenGLPixelBufferObjectLink::pixelBuffer()
{
    std::lock_guard guard(lock_);
    return materialize();
}

// Before the pixel buffer exists, the image is built straight over the buffer object and
// pixelBuffer_ stays unset, so attachments can still gather in the link.
plat::Ref<plat::Image> NSEOpenGLPixelBufferObjectLink::newImage(
    const double* decode, bool interpolate, plat::RenderingIntent intent)
{
    std::lock_guard guard(lock_);
    if (pixelBuffer_)
        return CGEImageCreateWithPixelBuffer(
            pixelBuffer_.get(), CVEPixelBuffer::LockReadOnly, decode, interpolate, intent);

    // Over the buffer object itself, mapped when the image first reads its bytes. The provider
    // holds an effective reference of its own.
    NSEOpenGLPixelBufferObject* object = pixelBufferObject_.get();
    object->retain();
    auto provider = plat::DataProvider::createDirect(bytesPerRow_ * pixelsHigh_,
        { [object]() { return object->pixels(); }, [](const void*) {}, [object]() { object->release(); } });
    if (!provider) {
        // Without a provider nothing will run the release callback, so the reference taken above
        // is dropped by hand. Once a provider exists, the callback does it, also when the image
        // cannot be made.
        object->release();
        return nullptr;
    }
    // Propagated attachments are searched first, the same precedence as in attachmentForKey. A
    // missing colour space is passed as null, and a missing or non-numeric alpha value as 0.
    const plat::Value* space = propagatedAttachments_.find(kCVEImageBufferCGColorSpaceKey);
    if (!space) space = nonPropagatedAttachments_.find(kCVEImageBufferCGColorSpaceKey);
    const plat::Value* alpha = propagatedAttachments_.find(kCVEPixelBufferAlphaInfoKey);
    if (!alpha) alpha = nonPropagatedAttachments_.find(kCVEPixelBufferAlphaInfoKey);
    const int32_t alphaInfo = alpha && alpha->isNumber() ? int32_t(alpha->asInt()) : 0;
    return CGEImageCreateAsPixelFormatType(pixelsWide_, pixelsHigh_, pixelFormatType_, bytesPerRow_,
        space ? space->asObject<plat::ColorSpace>() : nullptr, alphaInfo, provider.get(), decode, interpolate, intent);
}

void NSEOpenGLPixelBufferObjectLink::removeAllAttachments()
{
    std::lock_guard guard(lock_);
    // Once made, the pixel buffer is the only holder of attachments; clearing the link's empty
    // dictionaries instead would change nothing.
    if (pixelBuffer_) return pixelBuffer_->removeAllAttachments();
    nonPropagatedAttachments_.clear();
    propagatedAttachments_.clear();
}

void NSEOpenGLPixelBufferObjectLink::removeAttachmentForKey(std::string_view key)
{
    std::lock_guard guard(lock_);
    if (pixelBuffer_) return pixelBuffer_->removeAttachment(key);
    nonPropagatedAttachments_.remove(key);
    propagatedAttachments_.remove(key);
}

void NSEOpenGLPixelBufferObjectLink::setAttachments(const plat::Dictionary& attachments, CVEAttachmentMode mode)
{
    for (const auto& [key, value] : attachments) setAttachment(key, value, mode);
}

// Taking the key out of the other dictionary before storing it keeps a key in one mode at a time.
// Setting "Tag" as propagated and then as non-propagated leaves only the second value.
void NSEOpenGLPixelBufferObjectLink::setAttachment(std::string_view key, plat::Value value, CVEAttachmentMode mode)
{
    if (!isAttachmentMode(mode)) return;
    std::lock_guard guard(lock_);
    if (pixelBuffer_) return pixelBuffer_->setAttachment(key, std::move(value), mode);
    const bool propagates = mode == CVEAttachmentMode::ShouldPropagate;
    (propagates ? nonPropagatedAttachments_ : propagatedAttachments_).remove(key);
    (propagates ? propagatedAttachments_ : nonPropagatedAttachments_).set(key, std::move(value));
}

plat::Dictionary NSEOpenGLPixelBufferObjectLink::attachmentsForMode(CVEAttachmentMode mode)
{
    if (!isAttachmentMode(mode)) return {};
    std::lock_guard guard(lock_);
    if (pixelBuffer_) return pixelBuffer_->attachments(mode);
    return mode == CVEAttachmentMode::ShouldPropagate ? propagatedAttachments_ : nonPropagatedAttachments_;
}

plat::Value NSEOpenGLPixelBufferObjectLink::attachmentForKey(std::string_view key, CVEAttachmentMode* mode)
{
    std::lock_guard guard(lock_);
    if (pixelBuffer_) return pixelBuffer_->attachment(key, mode);
    // A key that create received in both dictionaries is reported as propagated. When the key is
    // absent, `mode` is not written.
    if (const plat::Value* value = propagatedAttachments_.find(key)) {
        if (mode) *mode = CVEAttachmentMode::ShouldPropagate;
        return *value;
    }
    if (const plat::Value* value = nonPropagatedAttachments_.find(key)) {
        if (mode) *mode = CVEAttachmentMode::ShouldNotPropagate;
        return *value;
    }
    return {};
}

// MARK: - Wrappers

plat::Ref<NSEPixelBufferWrapper> NSEPixelBufferWrapper::create(plat::Ref<CVEPixelBuffer> pixelBuffer)
{
    // The other methods use pixelBuffer_ without a null check, and this refusal is what allows it.
    if (!pixelBuffer) return nullptr;
    auto wrapper = plat::Ref<NSEPixelBufferWrapper>::adopt(new NSEPixelBufferWrapper());
    wrapper->pixelBuffer_ = std::move(pixelBuffer);
    return wrapper;
}

plat::Ref<plat::Image> NSEPixelBufferWrapper::newImage(
    const double* decode, bool interpolate, plat::RenderingIntent intent)
{
    return CGEImageCreateWithPixelBuffer(pixelBuffer_.get(), CVEPixelBuffer::LockReadOnly, decode, interpolate, intent);
}

void NSEPixelBufferWrapper::setAttachments(const plat::Dictionary& attachments, CVEAttachmentMode mode)
{
    // The mode is checked here as in the buffer-object link, so both kinds ignore an unknown mode
    // alike.
    if (isAttachmentMode(mode)) pixelBuffer_->setAttachments(attachments, mode);
}

void NSEPixelBufferWrapper::setAttachment(std::string_view key, plat::Value value, CVEAttachmentMode mode)
{
    if (isAttachmentMode(mode)) pixelBuffer_->setAttachment(key, std::move(value), mode);
}

plat::Dictionary NSEPixelBufferWrapper::attachmentsForMode(CVEAttachmentMode mode)
{
    return isAttachmentMode(mode) ? pixelBuffer_->attachments(mode) : plat::Dictionary();
}

plat::Value NSEPixelBufferWrapper::attachmentForKey(std::string_view key, CVEAttachmentMode* mode)
{
    return pixelBuffer_->attachment(key, mode);
}

size_t NSEPixelBufferWrapper::dataSize() { return CVEPixelBufferGetDataSize(pixelBuffer_.get()); }
