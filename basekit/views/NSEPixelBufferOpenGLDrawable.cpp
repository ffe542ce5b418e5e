/*
 * Renders into an offscreen OpenGL drawable and returns the frame as a pixel buffer, an image or a
 * link. A frame runs from lockOpenGLFocus to one of the unlock methods, which read the pixels
 * while the focus is held and then end it. Images and links are read through a pixel-buffer object
 * when the renderer and pixel format give a usable row layout, and synchronously into memory
 * otherwise. The drawable keeps a service reference on the last such object and settles it before
 * the next frame. Layers wrap the same cycle to draw OpenGL content into a graphics context.
 */
#include "basekit/views/NSEPixelBufferOpenGLDrawable.h"

#include "basekit/graphics/CGEImage.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "platform/gl/OpenGLRenderer.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/Geometry.h"

#include <cmath>
#include <epoxy/gl.h>

QUOR_DEFINE_CLASS(NSEPixelBufferOpenGLDrawable, "NSEPixelBufferOpenGLDrawable")

namespace {

// Layers at least this opaque count as opaque.
constexpr double kOpaqueLayer = 0.998046875;
// Device coordinates this close to a whole pixel count as on it.
constexpr double kPixelTolerance = 1.0 / 512.0;
// The largest side a layer sizes the drawable to.
constexpr double kMaximumLayerSide = double(CVEPixelBufferPool::kMaximumDimension);

bool isPixelBufferAttachmentMode(CVEAttachmentMode mode)
{
    return mode == CVEAttachmentMode::ShouldPropagate || mode == CVEAttachmentMode::ShouldNotPropagate;
}

// A layer side in pixels: 0 for nothing to draw, for what is not a number and for more than a
// drawable can take.
size_t layerSide(double pixels)
{
    // The negated comparison also catches NaN, for which `pixels <= 0` would be false. An
    // oversized side gives 0 instead of being clamped, so the layer is refused and not drawn at
    // the wrong scale.
    if (!(pixels > 0) || pixels > kMaximumLayerSide) return 0;
    return size_t(pixels);
}

// The pack state of the current context, changed for one read and put back after.
class PackState {
public:
    PackState(int32_t rowLength, int32_t alignment)
    {
        glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength_);
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment_);
        // The differences are remembered so that both the change and its undoing skip values the
        // context already had.
        changedRowLength_ = rowLength_ != rowLength;
        changedAlignment_ = alignment_ != alignment;
        if (changedRowLength_) glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
        if (changedAlignment_) glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    }
    ~PackState()
    {
        if (changedAlignment_) glPixelStorei(GL_PACK_ALIGNMENT, alignment_);
        if (changedRowLength_) glPixelStorei(GL_PACK_ROW_LENGTH, rowLength_);
    }
    PackState(const PackState&) = delete;
    PackState& operator=(const PackState&) = delete;

private:
    GLint rowLength_ = 0, alignment_ = 4;
    bool changedRowLength_ = false, changedAlignment_ = false;
};

// The pixel-pack buffer bound for one read, and the caller's put back after.
class PackBufferBinding {
public:
    // The binding decides what glReadPixels does with its last argument: with a buffer bound it is
    // an offset into that buffer, with 0 bound it is a memory address.
    explicit PackBufferBinding(GLuint buffer)
    {
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previous_);
        if (GLuint(previous_) != buffer) glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    }
    ~PackBufferBinding() { glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(previous_)); }
    PackBufferBinding(const PackBufferBinding&) = delete;
    PackBufferBinding& operator=(const PackBufferBinding&) = delete;

private:
    GLint previous_ = 0;
};

} // namespace

// What endOpenGLLayerForCGContext needs from the matching begin. `rect` is in device pixels when
// isDeviceSpace is set and in the context's user space otherwise, so the two must be read
// together.
struct NSEPixelBufferOpenGLDrawable::LayerInfo {
    plat::Ref<plat::GraphicsContext> context;
    plat::Rect rect;
    double opacity = 1;
    bool isDeviceSpace = false;
};

// MARK: - Making

plat::Ref<NSEPixelBufferOpenGLDrawable> NSEPixelBufferOpenGLDrawable::create()
{
    auto offscreen = NSEOffscreenWindowOpenGLDrawable::create();
    return createWithOffscreenWindowOpenGLDrawable(offscreen.get());
}

plat::Ref<NSEPixelBufferOpenGLDrawable> NSEPixelBufferOpenGLDrawable::createWithOpenGLContext(NSEOpenGLContext* context)
{
    auto offscreen = NSEOffscreenWindowOpenGLDrawable::createWithOpenGLContext(context);
    return createWithOffscreenWindowOpenGLDrawable(offscreen.get());
}

plat::Ref<NSEPixelBufferOpenGLDrawable> NSEPixelBufferOpenGLDrawable::createWithOffscreenWindowOpenGLDrawable(
    NSEOffscreenWindowOpenGLDrawable* drawable)
{
    // The other two factories end here too, so a failed offscreen drawable also gives null, and
    // later code can rely on both the drawable and its context.
    if (!drawable || !drawable->openGLContext()) return nullptr;
    auto result = plat::Ref<NSEPixelBufferOpenGLDrawable>::adopt(new NSEPixelBufferOpenGLDrawable());
    result->offscreenWindowOpenGLDrawable_ = drawable;
    result->openGLContext_ = drawable->openGLContext();
    // Read back as drawn: premultiplied.
    result->pixelBufferNonPropagatedAttachments_.set(kCVEPixelBufferAlphaInfoKey, 1);
    return result;
}

NSEPixelBufferOpenGLDrawable::~NSEPixelBufferOpenGLDrawable()
{
    // A focus still held is given back first, so that settling takes the context's lock afresh, as
    // it does in lockOpenGLFocus.
    if (isFocusLocked_) endFocus();
    settlePixelBufferObject();
}

// MARK: - Size and format

void NSEPixelBufferOpenGLDrawable::setPixelsWideHighStatically(size_t width, size_t height, bool statically)
{
    pixelsWide_ = width;
    pixelsHigh_ = height;
    offscreenWindowOpenGLDrawable_->setWidthHeightStatically(width, height, statically);
    // Only a static size is meant to reach the pool. A one-off size marks the pool as up to date,
    // and createEmptyPixelBuffer then makes a single buffer outside it, so passing sizes do not
    // rebuild the pool.
    isPixelBufferPoolSizeSynchronized_ = !statically;
}

void NSEPixelBufferOpenGLDrawable::setPixelFormatTypeStatically(uint32_t pixelFormatType, bool statically)
{
    pixelFormatType_ = pixelFormatType;
    // Same rule as for the size: a format that is not static leaves the pool as it is.
    isPixelBufferPoolFormatSynchronized_ = !statically;
}

// MARK: - Attachments

plat::Dictionary& NSEPixelBufferOpenGLDrawable::NSEPixelBufferOpenGLDrawable_attachments(CVEAttachmentMode mode)
{
    // Any value other than ShouldPropagate selects the non-propagated dictionary, so callers check
    // the mode first.
    return mode == CVEAttachmentMode::ShouldPropagate ? pixelBufferPropagatedAttachments_
                                                      : pixelBufferNonPropagatedAttachments_;
}

void NSEPixelBufferOpenGLDrawable::setPixelBufferAttachment(
    std::string_view key, plat::Value value, CVEAttachmentMode mode)
{
    if (!isPixelBufferAttachmentMode(mode)) return;
    const CVEAttachmentMode other = mode == CVEAttachmentMode::ShouldPropagate ? CVEAttachmentMode::ShouldNotPropagate
                                                                               : CVEAttachmentMode::ShouldPropagate;
    // A key lives in one mode at a time. Without this removal a value set earlier as propagated
    // would still be found first by pixelBufferAttachmentForKey.
    NSEPixelBufferOpenGLDrawable_attachments(other).remove(key);
    NSEPixelBufferOpenGLDrawable_attachments(mode).set(key, std::move(value));
}

void NSEPixelBufferOpenGLDrawable::setPixelBufferAttachments(
    const plat::Dictionary& attachments, CVEAttachmentMode mode)
{
    for (const auto& [key, value] : attachments) setPixelBufferAttachment(key, value, mode);
}

void NSEPixelBufferOpenGLDrawable::removePixelBufferAttachmentForKey(std::string_view key)
{
    pixelBufferPropagatedAttachments_.remove(key);
    pixelBufferNonPropagatedAttachments_.remove(key);
}

void NSEPixelBufferOpenGLDrawable::removeAllPixelBufferAttachmentsForMode(CVEAttachmentMode mode)
{
    if (isPixelBufferAttachmentMode(mode)) NSEPixelBufferOpenGLDrawable_attachments(mode).clear();
}

std::optional<plat::Dictionary> NSEPixelBufferOpenGLDrawable::pixelBufferAttachmentsForMode(
    CVEAttachmentMode mode) const
{
    if (mode == CVEAttachmentMode::ShouldPropagate) return pixelBufferPropagatedAttachments_;
    if (mode == CVEAttachmentMode::ShouldNotPropagate) return pixelBufferNonPropagatedAttachments_;
    // Tells an unknown mode apart from a known mode that merely has no attachments, which gives an
    // empty dictionary.
    return std::nullopt;
}

plat::Value NSEPixelBufferOpenGLDrawable::pixelBufferAttachmentForKey(
    std::string_view key, CVEAttachmentMode* mode) const
{
    if (const plat::Value* value = pixelBufferPropagatedAttachments_.find(key)) {
        if (mode) *mode = CVEAttachmentMode::ShouldPropagate;
        return *value;
    }
    if (const plat::Value* value = pixelBufferNonPropagatedAttachments_.find(key)) {
        if (mode) *mode = CVEAttachmentMode::ShouldNotPropagate;
        return *value;
    }
    return {};
}

// MARK: - Buffers

CVEPixelBufferPool* NSEPixelBufferOpenGLDrawable::NSEPixelBufferOpenGLDrawable_pixelBufferPool()
{
    // May be null here: until a size or format has been set statically there may be no pool at
    // all, and the caller then makes its buffers directly.
    if (isPixelBufferPoolSizeSynchronized_ && isPixelBufferPoolFormatSynchronized_) return pixelBufferPool_.get();
    plat::Ref<CVEPixelBufferPool> pool;
    if (!pixelBufferPool_) {
        plat::Dictionary attributes;
        attributes.set(kCVEPixelBufferPixelFormatTypeKey, uint64_t(pixelFormatType_));
        attributes.set(kCVEPixelBufferWidthKey, uint64_t(pixelsWide_));
        attributes.set(kCVEPixelBufferHeightKey, uint64_t(pixelsHigh_));
        attributes.set(kCVEPixelBufferCGImageCompatibilityKey, true);
        attributes.set(kCVEPixelBufferOpenGLCompatibilityKey, true);
        pool = CVEPixelBufferPool::create(nullptr, &attributes);
        // On failure the flags stay as they were, so the next request tries again.
        if (!pool) return nullptr;
        pixelBufferPool_ = std::move(pool);
    } else {
        // Only what was changed statically is brought into the pool.
        const bool sizeDiffers = !isPixelBufferPoolSizeSynchronized_
            && (pixelBufferPool_->width() != pixelsWide_ || pixelBufferPool_->height() != pixelsHigh_);
        const bool formatDiffers
            = !isPixelBufferPoolFormatSynchronized_ && pixelBufferPool_->pixelFormatType() != pixelFormatType_;
        if (sizeDiffers || formatDiffers) {
            // Starts from the old pool's attributes so that a change of size alone keeps its
            // format, and a change of format alone keeps its size.
            plat::Dictionary attributes = pixelBufferPool_->pixelBufferAttributes();
            if (sizeDiffers) {
                attributes.set(kCVEPixelBufferWidthKey, uint64_t(pixelsWide_));
                attributes.set(kCVEPixelBufferHeightKey, uint64_t(pixelsHigh_));
            }
            if (formatDiffers) attributes.set(kCVEPixelBufferPixelFormatTypeKey, uint64_t(pixelFormatType_));
            pool = CVEPixelBufferPool::create(&pixelBufferPool_->attributes(), &attributes);
            // The old pool stays in place when its replacement cannot be made; null here sends the
            // caller to a directly made buffer.
            if (!pool) return nullptr;
            pixelBufferPool_ = std::move(pool);
        }
    }
    isPixelBufferPoolSizeSynchronized_ = true;
    isPixelBufferPoolFormatSynchronized_ = true;
    return pixelBufferPool_.get();
}

plat::Ref<CVEPixelBuffer> NSEPixelBufferOpenGLDrawable::createEmptyPixelBuffer()
{
    plat::Ref<CVEPixelBuffer> buffer;
    CVEPixelBufferPool* pool = NSEPixelBufferOpenGLDrawable_pixelBufferPool();
    // The pool can lag behind the drawable after a one-off change, so all three properties are
    // compared. With a 640 by 480 pool and a one-off 800 by 600 frame, the buffer is made on its
    // own.
    if (pool && pool->width() == pixelsWide_ && pool->height() == pixelsHigh_
        && pool->pixelFormatType() == pixelFormatType_)
        buffer = pool->createPixelBuffer();
    else
        buffer = CVEPixelBuffer::create(pixelsWide_, pixelsHigh_, pixelFormatType_);
    if (!buffer) return nullptr;
    buffer->setAttachments(pixelBufferNonPropagatedAttachments_, CVEAttachmentMode::ShouldNotPropagate);
    buffer->setAttachments(pixelBufferPropagatedAttachments_, CVEAttachmentMode::ShouldPropagate);
    return buffer;
}

// MARK: - Renderer detection and row layout

bool NSEPixelBufferOpenGLDrawable::NSEPixelBufferOpenGLDrawable_isPixelBufferObjectExtensionPresent(
    NSEPixelBufferObjectLayout& layout)
{
    // The renderer is examined once and the answer kept, so isPixelBufferForceDisabled_ counts
    // only up to that point. The row layout below is worked out on each call, since it depends on
    // the current width and format.
    if (!isPixelBufferObjectExtensionPresenceInitialized_) {
        isPixelBufferObjectExtensionPresent_ = false;
        const plat::OpenGLRendererInfo info = plat::openGLRendererInfo();
        // Without an extension string nothing can be decided: asked again at the next read-back.
        if (info.extensions.empty()) return false;
        if (!isPixelBufferForceDisabled_ && plat::openGLCheckExtension("GL_ARB_pixel_buffer_object", info.extensions)) {
            // Both quirks are reset before the renderer is matched; each of the names below that
            // has a quirk sets just one of them.
            isPixelBufferObjectRowLengthIgnored_ = false;
            isPixelBufferObjectBytesPerRow32ByteUnaligned_ = false;
            const std::string& vendor = info.vendor;
            const std::string& renderer = info.renderer;
            // Renderers whose pixel-buffer objects read back wrongly, or with quirks of their rows.
            bool present = true;
            if (vendor.empty())
                present = true;
            else if (vendor == "NVIDIA Corporation")
                present = false;
            else if (vendor != "ATI Technologies Inc." || renderer.empty())
                present = true;
            else if (renderer == "AMD Radeon HD 6750M OpenGL Engine" || renderer == "ATI Radeon HD 6750M OpenGL Engine")
                present = false;
            else if (renderer == "ATI Radeon X1600 OpenGL Engine")
                isPixelBufferObjectRowLengthIgnored_ = true;
            else if (renderer == "ATI Radeon X800 XT OpenGL Engine" || renderer == "ATI Radeon 9550 OpenGL Engine"
                || renderer == "ATI Radeon 9600 OpenGL Engine" || renderer == "ATI Radeon 9600 XT OpenGL Engine")
                isPixelBufferObjectBytesPerRow32ByteUnaligned_ = true;
            isPixelBufferObjectExtensionPresent_ = present;
        }
        isPixelBufferObjectExtensionPresenceInitialized_ = true;
    }
    if (!isPixelBufferObjectExtensionPresent_) return false;

    int32_t internalFormat = 0, bitsPerBlock = 0, blockWidth = 0;
    uint32_t format = 0, type = 0;
    // Formats are described in blocks: bitsPerBlock covers blockWidth pixels. Both are used as
    // divisors below, so zero or less is refused.
    if (!CVEPixelFormatTypeIsOpenGLCompatible(
            pixelFormatType_, &internalFormat, &format, &type, &bitsPerBlock, &blockWidth)
        || bitsPerBlock <= 0 || blockWidth <= 0)
        return false;
    const uint64_t B = uint64_t(bitsPerBlock), P = uint64_t(blockWidth), W = uint64_t(pixelsWide_);
    // Sides beyond any drawable would overflow the arithmetic below.
    if (W == 0 || W > uint64_t(CVEPixelBufferPool::kMaximumDimension)) return false;
    // Bits needed for one row, rounded up. A 32-bit block two pixels wide and a width of 3 give
    // (32 * 3 + 1) / 2 = 48 bits.
    const uint64_t rowBits = (B * W + P - 1) / P;
    uint64_t bytesPerRow = 0, rowLength = 0, alignment = 8;

    if (isPixelBufferObjectRowLengthIgnored_ || isPixelBufferObjectBytesPerRow32ByteUnaligned_) {
        // These renderers get tightly packed rows, rounded up only to a whole byte, instead of
        // rows padded to 32 bytes.
        bytesPerRow = (rowBits + 7) / 8;
        bool added = false;
        // A row length that is a multiple of 32 is pushed off it by one block, or by one pixel if
        // the block is itself such a multiple. Eight 32-bit pixels take 32 bytes, which becomes
        // 36.
        if (isPixelBufferObjectBytesPerRow32ByteUnaligned_ && bytesPerRow % 32 == 0) {
            const uint64_t blockBytes = (B + 7) / 8;
            const uint64_t pixelBytes = ((B + P - 1) / P + 7) / 8;
            if (blockBytes % 32 != 0)
                bytesPerRow += blockBytes;
            else if (pixelBytes % 32 != 0)
                bytesPerRow += pixelBytes;
            else
                return false;
            added = true;
        }
        // Row length 0 makes OpenGL use the width being read, which fits rows without added bytes.
        // The 36-byte row above needs an explicit 8 * 36 / 32 = 9 pixels.
        rowLength = added ? 8 * bytesPerRow * P / B : 0;
        // Takes the largest alignment that divides the row, so OpenGL adds no padding of its own.
        // 36 bytes are not divisible by 8, which gives 4.
        for (uint64_t a : { 8, 4, 2, 1 }) {
            if (bytesPerRow % a == 0) {
                alignment = a;
                break;
            }
        }
        // The bits at the end of a row that make up no whole pixel must fit in the alignment.
        const uint64_t R = (8 * bytesPerRow) % B;
        const uint64_t wholePixelBits = (B * ((P * R) / B) + P - 1) / P;
        // For the 48-bit row above, R is 16 and one whole pixel takes those 16 bits, so nothing is
        // left over and the layout is accepted.
        if (R - wholePixelBits >= 8 * alignment) return false;
    } else {
        // Rows of whole 32-byte units, read at 8-byte alignment; widened until the row length at
        // that alignment gives exactly these bytes. Adding 32 bytes cycles through at most B
        // remainders, one of them 0.
        bytesPerRow = (rowBits + 255) / 256 * 32;
        // A remainder below 64 bits disappears in the 8-byte alignment. One 96-bit pixel starts at
        // 32 bytes, where 256 % 96 = 64 is too much; at 64 bytes 512 % 96 = 32 passes, with a row
        // length of 5. The step limit guarantees an end.
        for (uint64_t step = 0; (8 * bytesPerRow * P) % B >= 64 * P; ++step) {
            if (step > B) return false;
            bytesPerRow += 32;
        }
        // Rounding down is intended, since the alignment supplies the rest. For 100 pixels of 24
        // bits the row is 320 bytes and the row length 106: 318 bytes, which OpenGL rounds up to
        // 320.
        rowLength = 8 * bytesPerRow * P / B;
        alignment = 8;
    }
    // glPixelStorei takes a signed 32-bit value, so a longer row could not be described to it.
    if (rowLength > uint64_t(INT32_MAX)) return false;
    layout.bytesPerRow = size_t(bytesPerRow);
    layout.rowLength = int32_t(rowLength);
    layout.rowAlignment = int32_t(alignment);
    layout.openGLFormat = format;
    layout.openGLType = type;
    return true;
}

// A fresh answer for the current width and format; empty when read-back has to go through memory.
std::optional<NSEPixelBufferObjectLayout> NSEPixelBufferOpenGLDrawable::pixelBufferObjectLayout()
{
    NSEPixelBufferObjectLayout layout;
    if (!NSEPixelBufferOpenGLDrawable_isPixelBufferObjectExtensionPresent(layout)) return std::nullopt;
    return layout;
}

// MARK: - Read-back

plat::Ref<NSEOpenGLPixelBufferObject> NSEPixelBufferOpenGLDrawable::NSEPixelBufferOpenGLDrawable_readPixelBufferObject(
    const NSEPixelBufferObjectLayout& layout)
{
    size_t size = 0;
    // The size is passed to glBufferData as a signed GLsizeiptr, so a product that overflows or
    // exceeds the signed range is refused before a buffer name is made.
    if (__builtin_mul_overflow(layout.bytesPerRow, pixelsHigh_, &size) || size > size_t(PTRDIFF_MAX)) return nullptr;
    GLuint name = 0;
    glGenBuffers(1, &name);
    if (!name) return nullptr;
    // glGetError reports errors left by earlier calls too. They are drained so that the checks
    // below speak only for this allocation and this read.
    while (glGetError() != GL_NO_ERROR) { }
    bool read = false;
    {
        PackBufferBinding binding(name);
        // Allocates storage without filling it; the stream-read hint announces data written by
        // OpenGL and read back by the program.
        glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(size), nullptr, GL_STREAM_READ);
        if (glGetError() == GL_NO_ERROR) {
            PackState pack(layout.rowLength, layout.rowAlignment);
            glFlush();
            // With the pack buffer bound, the null last argument means offset 0 in that buffer.
            // The call can return before the pixels have arrived; mapping the buffer later waits
            // for them.
            glReadPixels(
                0, 0, GLsizei(pixelsWide_), GLsizei(pixelsHigh_), layout.openGLFormat, layout.openGLType, nullptr);
            read = glGetError() == GL_NO_ERROR;
        }
    }
    plat::Ref<NSEOpenGLPixelBufferObject> object
        = read ? NSEOpenGLPixelBufferObject::create(openGLContext_.get(), name) : nullptr;
    // Covers a failed read as well as a refused object. In both cases nothing has taken over the
    // name, and it would otherwise leak.
    if (!object) glDeleteBuffers(1, &name);
    return object;
}

// The synchronous way: glReadPixels writes straight into the pixel buffer's memory and returns
// when the pixels are there. Needs the focus, like the pixel-buffer-object read.
plat::Ref<CVEPixelBuffer> NSEPixelBufferOpenGLDrawable::NSEPixelBufferOpenGLDrawable_readPixelBuffer()
{
    plat::Ref<CVEPixelBuffer> buffer = createEmptyPixelBuffer();
    int32_t internalFormat = 0, rowLength = 0, alignment = 0;
    uint32_t format = 0, type = 0;
    if (!buffer
        || !CVEPixelBufferIsOpenGLCompatible(buffer.get(), &internalFormat, &format, &type, &rowLength, &alignment)
        || !buffer->lockBaseAddress(0))
        return nullptr;
    if (!buffer->baseAddress()) {
        // The lock succeeded but gave no address, so it has to be balanced before leaving.
        buffer->unlockBaseAddress(0);
        return nullptr;
    }
    bool read = false;
    {
        // Into memory, not into a pack buffer the caller may have bound.
        PackBufferBinding binding(0);
        // Row length and alignment come from the buffer just made, because its rows may be padded
        // differently from those of the pixel-buffer-object layout.
        PackState pack(rowLength, alignment);
        while (glGetError() != GL_NO_ERROR) { }
        glFlush();
        glReadPixels(0, 0, GLsizei(pixelsWide_), GLsizei(pixelsHigh_), format, type, buffer->baseAddress());
        read = glGetError() == GL_NO_ERROR;
    }
    buffer->unlockBaseAddress(0);
    // A buffer whose read failed may hold unfinished contents and is dropped.
    return read ? buffer : nullptr;
}

// MARK: - Focus

void NSEPixelBufferOpenGLDrawable::settlePixelBufferObject()
{
    // The raw pointer stands for one service reference. It is cleared first, then the object is
    // mapped if anyone still uses it, and last the reference is dropped, after which the object
    // may be gone.
    NSEOpenGLPixelBufferObject* object = std::exchange(pixelBufferObject_, nullptr);
    if (!object) return;
    object->synchronize();
    object->serviceRelease();
}

NSEOpenGLContext* NSEPixelBufferOpenGLDrawable::lockOpenGLFocus()
{
    // Focus does not nest: a second lock before an unlock gives null and leaves the first in
    // force. An empty size is refused because there would be nothing to read back.
    if (isFocusLocked_ || pixelsWide_ == 0 || pixelsHigh_ == 0) return nullptr;
    // Done before any new drawing, so images and links from the previous frame have their pixels
    // mapped by then. It also leaves pixelBufferObject_ null, so the unlock methods can store a
    // new object without losing an old one.
    settlePixelBufferObject();
    NSEOpenGLContext* context = offscreenWindowOpenGLDrawable_->lockOpenGLFocus();
    isFocusLocked_ = context != nullptr;
    return context;
}

void NSEPixelBufferOpenGLDrawable::endFocus()
{
    // Makes the call harmless when no focus is held, so the offscreen drawable sees one unlock for
    // each successful lock.
    if (!isFocusLocked_) return;
    isFocusLocked_ = false;
    offscreenWindowOpenGLDrawable_->unlockOpenGLFocus();
}

void NSEPixelBufferOpenGLDrawable::unlockOpenGLFocus() { endFocus(); }

plat::Ref<CVEPixelBuffer> NSEPixelBufferOpenGLDrawable::unlockOpenGLFocusAsPixelBuffer()
{
    if (!isFocusLocked_) return nullptr;
    // The read needs the focus, so it comes before endFocus; the focus is given back even when the
    // read fails.
    plat::Ref<CVEPixelBuffer> buffer = NSEPixelBufferOpenGLDrawable_readPixelBuffer();
    endFocus();
    return buffer;
}

plat::Ref<plat::Image> NSEPixelBufferOpenGLDrawable::unlockOpenGLFocusAsImage()
{
    return unlockOpenGLFocusAsImage(nullptr, true, plat::RenderingIntent::Default);
}

plat::Ref<plat::Image> NSEPixelBufferOpenGLDrawable::unlockOpenGLFocusAsImage(
    const double* decode, bool interpolate, plat::RenderingIntent intent)
{
    if (!isFocusLocked_) return nullptr;
    plat::Ref<plat::Image> image;
    NSEPixelBufferObjectLayout layout;
    // The choice falls on the layout alone. If a layout exists but the read into the pixel-buffer
    // object fails, the result is null and the synchronous way is not tried.
    if (NSEPixelBufferOpenGLDrawable_isPixelBufferObjectExtensionPresent(layout)) {
        if (plat::Ref<NSEOpenGLPixelBufferObject> object = NSEPixelBufferOpenGLDrawable_readPixelBufferObject(layout)) {
            // The provider takes over the creation reference and drops it when it goes.
            NSEOpenGLPixelBufferObject* raw = object.leak();
            auto provider = plat::DataProvider::createDirect(layout.bytesPerRow * pixelsHigh_,
                { [raw]() { return raw->pixels(); }, [](const void*) {}, [raw]() { raw->release(); } });
            if (provider) {
                // Copied from the drawable's attachments as they are now. The lookup prefers the
                // propagated value, and an alpha value that is missing or not a number becomes 0.
                const plat::Value space = pixelBufferAttachmentForKey(kCVEImageBufferCGColorSpaceKey);
                const plat::Value alpha = pixelBufferAttachmentForKey(kCVEPixelBufferAlphaInfoKey);
                image = CGEImageCreateAsPixelFormatType(pixelsWide_, pixelsHigh_, pixelFormatType_, layout.bytesPerRow,
                    space.asObject<plat::ColorSpace>(), alpha.isNumber() ? int32_t(alpha.asInt()) : 0, provider.get(),
                    decode, interpolate, intent);
                if (image) {
                    // Safe to touch `raw` here because the local provider still holds it. If no
                    // image was made, the provider's end releases the last effective reference and
                    // the OpenGL buffer goes with it.
                    raw->serviceRetain();
                    pixelBufferObject_ = raw;
                }
            } else {
                raw->release();
            }
        }
    } else if (plat::Ref<CVEPixelBuffer> buffer = NSEPixelBufferOpenGLDrawable_readPixelBuffer()) {
        image = CGEImageCreateWithPixelBuffer(buffer.get(), CVEPixelBuffer::LockReadOnly, decode, interpolate, intent);
    }
    endFocus();
    return image;
}

plat::Ref<NSEPixelBufferLink> NSEPixelBufferOpenGLDrawable::unlockOpenGLFocusAsPixelBufferLink()
{
    if (!isFocusLocked_) return nullptr;
    plat::Ref<NSEPixelBufferLink> link;
    NSEPixelBufferObjectLayout layout;
    if (NSEPixelBufferOpenGLDrawable_isPixelBufferObjectExtensionPresent(layout)) {
        if (plat::Ref<NSEOpenGLPixelBufferObject> object = NSEPixelBufferOpenGLDrawable_readPixelBufferObject(layout)) {
            link = NSEOpenGLPixelBufferObjectLink::create(object.get(), pixelsWide_, pixelsHigh_, layout.bytesPerRow,
                pixelFormatType_, pixelBufferNonPropagatedAttachments_, pixelBufferPropagatedAttachments_);
            // From here the link holds the object's only effective reference.
            NSEOpenGLPixelBufferObject* raw = object.get();
            // With a link the effective count drops from 2 to 1. Without one it drops to 0, the
            // buffer is deleted and `raw` no longer points to a live object, so it is used only
            // inside the test below.
            object = nullptr;
            if (link) {
                raw->serviceRetain();
                pixelBufferObject_ = raw;
            }
        }
    } else {
        // A failed read arrives as null and the wrapper's create passes that on, so the link is
        // null too.
        link = NSEPixelBufferWrapper::create(NSEPixelBufferOpenGLDrawable_readPixelBuffer());
    }
    endFocus();
    return link;
}

// MARK: - Layers

bool NSEPixelBufferOpenGLDrawable::beginOpenGLLayerForCGContext(
    plat::GraphicsContext* context, const plat::Rect& rect, double opacity)
{
    // One layer at a time, and not inside a focus the caller already holds, because the layer
    // takes the focus itself and keeps it until the end call.
    if (!context || layerInfo_ || isFocusLocked_) return false;
    auto info = std::make_unique<LayerInfo>();
    info->context = context;
    info->opacity = opacity;

    const plat::OpenGLPixelFormat* format = openGLContext_->format();
    const bool sampleBuffers = format
        && format->valueForAttribute(plat::kOpenGLPFASampleBuffers, openGLContext_->currentVirtualScreen()) != 0;
    const plat::AffineTransform ctm = context->getCTM();
    size_t width = 0, height = 0;
    bool aligned = true;
    if (sampleBuffers) {
        // Multisampled drawing is placed on whole device pixels.
        const plat::Rect device = plat::rectApplyTransform(rect, ctm);
        const plat::Rect layer = plat::rectIntegral(device);
        // A transform can produce infinite or NaN coordinates, which could not be turned into a
        // size or a matrix.
        if (!plat::rectIsFinite(layer)) return false;
        width = layerSide(std::round(layer.size.width));
        height = layerSide(std::round(layer.size.height));
        // Aligned means no rotation or skew and edges on whole pixels within the tolerance. An
        // edge at 10.001 still counts, one at 10.25 does not and would leave partly covered pixels
        // at the border.
        aligned = std::fabs(ctm.b) <= 1e-7 && std::fabs(ctm.c) <= 1e-7
            && std::fabs(device.origin.x - layer.origin.x) <= kPixelTolerance
            && std::fabs(device.origin.y - layer.origin.y) <= kPixelTolerance
            && std::fabs(device.size.width - layer.size.width) <= kPixelTolerance
            && std::fabs(device.size.height - layer.size.height) <= kPixelTolerance;
        info->rect = layer;
        info->isDeviceSpace = true;
    } else {
        // The hypotenuse is the length on the device of one user unit along each axis, so rotation
        // does not change it. At scale 2 a width of 100.25 becomes 200.5 and is rounded up to 201
        // pixels.
        width = layerSide(std::ceil(std::hypot(ctm.a, ctm.b) * rect.size.width));
        height = layerSide(std::ceil(std::hypot(ctm.c, ctm.d) * rect.size.height));
        info->rect = rect;
    }
    if (width == 0 || height == 0) return false;
    // The layer's size is a one-off, so the buffer pool is not rebuilt for it.
    setPixelsWideHighStatically(width, height, false);
    // A translucent layer, or one with partly covered edge pixels, must not be announced as
    // opaque, or what lies beneath it could be left out.
    if (opacity < kOpaqueLayer || !aligned) removePixelBufferAttachmentForKey(kCVEImageBufferOpaquenessKey);
    if (!lockOpenGLFocus()) return false;

    // The context's user space onto the drawable, upside down so that the first row read back is
    // the top of the picture.
    const plat::Rect& layer = info->rect;
    // OpenGL's clip space runs from -1 to 1, two units across, hence 2 divided by the layer's
    // size.
    const double sx = layer.size.width != 0 ? 2 / layer.size.width : 1;
    const double sy = layer.size.height != 0 ? 2 / layer.size.height : 1;
    const double x0 = layer.origin.x, y0 = layer.origin.y;
    GLdouble matrix[16] = { 0 };
    if (info->isDeviceSpace) {
        // The transform to device pixels and the mapping of the layer onto clip space are combined
        // in one matrix, stored column by column as OpenGL expects, so callers still draw in user
        // coordinates.
        matrix[0] = ctm.a * sx;
        matrix[1] = -ctm.b * sy;
        matrix[4] = ctm.c * sx;
        matrix[5] = -ctm.d * sy;
        matrix[12] = (ctm.tx - x0) * sx - 1;
        matrix[13] = 1 - (ctm.ty - y0) * sy;
    } else {
        // For an origin of 10 and a width of 100 the scale is 0.02 and the offset -1.2, so x = 10
        // lands on -1 and x = 110 on 1. The negative y scale turns the picture over.
        matrix[0] = sx;
        matrix[5] = -sy;
        matrix[12] = -1 - x0 * sx;
        matrix[13] = 1 + y0 * sy;
    }
    matrix[10] = 1;
    matrix[15] = 1;
    // Only the modelview matrix is replaced. The projection matrix stays as it was and still
    // applies after this one, and the matrix mode is left on modelview.
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(matrix);
    // Stored last, so a begin that returned false leaves no layer open and needs no matching end.
    layerInfo_ = std::move(info);
    return true;
}

bool NSEPixelBufferOpenGLDrawable::endOpenGLLayerForCGContext()
{
    // Taken out of the member first, so the layer counts as closed even when no image can be made,
    // and a new one may begin.
    std::unique_ptr<LayerInfo> info = std::move(layerInfo_);
    if (!info) return false;
    plat::Ref<plat::Image> image = unlockOpenGLFocusAsImage();
    if (!image) return false;
    plat::GraphicsContext* context = info->context.get();
    const bool translucent = info->opacity < kOpaqueLayer;
    // The drawing applied the opacity already.
    context->saveGState();
    // Drawing with the context's own alpha as well would fade the image a second time: 0.5 would
    // come out as 0.25.
    if (translucent) context->setAlpha(1);
    // Cancels the current transform, leaving the identity, so the rectangle is taken as device
    // pixels and the multisampled image lands one to one on them.
    if (info->isDeviceSpace) context->concatCTM(plat::transformInvert(context->getCTM()));
    context->drawImage(info->rect, *image);
    context->restoreGState();
    if (translucent) context->setAlpha(info->opacity);
    return true;
}
