/*
 * Creates pixel buffers over memory that is either allocated here or supplied by the caller, and
 * carries keyed attachments with them. The three factories check sizes for zero and overflow
 * before a buffer exists, so later address arithmetic can rely on them. Attachments live in two
 * dictionaries, one for those that propagate to other buffers and one for those that don't, both
 * guarded by one lock. The base address lock is a separate atomic count and doesn't protect the
 * attachments.
 */
#include "basekit/graphics/CVEPixelBuffer.h"

#include "basekit/graphics/CVEPixelFormat.h"
#include "platform/runtime/Format.h"

#include <cstdlib>

QUOR_DEFINE_CLASS(CVEPixelBuffer, "CVEPixelBuffer")

const char* const kCVEBufferPropagatedAttachmentsKey = "CVEBufferPropagatedAttachmentsKey";
const char* const kCVEBufferNonPropagatedAttachmentsKey = "CVEBufferNonPropagatedAttachmentsKey";
const char* const kCVEImageBufferCGColorSpaceKey = "CVEImageBufferCGColorSpaceKey";

namespace {

// Answers false on overflow, in which case out must not be used.
bool multiply(size_t a, size_t b, size_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// The least bytes a row of `width` pixels of a described packed format takes; 0 when it is not
// described (or planar) or does not fit in memory.
size_t minimumBytesPerRow(uint32_t type, size_t width)
{
    const CVEPixelFormatDescription* d = CVEPixelFormatGetDescription(type);
    if (!d || d->planar || d->bitsPerBlock <= 0 || d->blockWidth <= 0) return 0;
    // A partly filled block counts as a whole one: 5 pixels in blocks of 2 take 3 blocks, which at
    // 32 bits per block make 96 bits, or 12 bytes.
    size_t blocks = width / size_t(d->blockWidth) + (width % size_t(d->blockWidth) ? 1 : 0);
    size_t bits = 0;
    if (!multiply(blocks, size_t(d->bitsPerBlock), bits)) return 0;
    return bits / 8 + (bits % 8 ? 1 : 0);
}

} // namespace

plat::Ref<CVEPixelBuffer> CVEPixelBuffer::create(
    size_t width, size_t height, uint32_t pixelFormatType, size_t bytesPerRow)
{
    if (width == 0 || height == 0) return {};
    // Zero covers unknown, planar and oversized formats alike, so this factory refuses all of
    // them; planar buffers come from createPlanar.
    size_t minimum = minimumBytesPerRow(pixelFormatType, width);
    if (minimum == 0) return {};
    if (bytesPerRow == 0) {
        if (minimum > SIZE_MAX - 15) return {};
        // Without a given row length, rows are rounded up to a multiple of 16 bytes: 5 pixels of
        // 32 bits need 20 bytes and get 32. The check before it keeps the addition from wrapping.
        bytesPerRow = (minimum + 15) & ~size_t(15);
    }
    size_t size = 0;
    if (bytesPerRow < minimum || !multiply(bytesPerRow, height, size)) return {};
    // The pixels start out as zero bytes.
    void* memory = std::calloc(1, size);
    if (!memory) return {};
    auto buffer = plat::make<CVEPixelBuffer>();
    buffer->width_ = width;
    buffer->height_ = height;
    buffer->type_ = pixelFormatType;
    buffer->bytesPerRow_ = bytesPerRow;
    buffer->dataSize_ = size;
    buffer->base_ = memory;
    buffer->ownsMemory_ = true;
    return buffer;
}

// Wraps the caller's memory without copying it, so it must stay valid until the release callback
// runs. A format without a known minimum is accepted with any row length except zero, unlike in
// create.
plat::Ref<CVEPixelBuffer> CVEPixelBuffer::createWithBytes(size_t width, size_t height, uint32_t pixelFormatType,
    void* baseAddress, size_t bytesPerRow, ReleaseCallback release)
{
    size_t size = 0;
    size_t minimum = minimumBytesPerRow(pixelFormatType, width);
    if (!baseAddress || width == 0 || height == 0 || bytesPerRow == 0 || bytesPerRow < minimum
        || !multiply(bytesPerRow, height, size)) {
        // The memory is handed back on failure too, so the caller gives it up whatever the outcome
        // and must not free it again.
        if (baseAddress && release) release(baseAddress);
        return {};
    }
    auto buffer = plat::make<CVEPixelBuffer>();
    buffer->width_ = width;
    buffer->height_ = height;
    buffer->type_ = pixelFormatType;
    buffer->bytesPerRow_ = bytesPerRow;
    buffer->dataSize_ = size;
    buffer->base_ = baseAddress;
    buffer->release_ = std::move(release);
    return buffer;
}

plat::Ref<CVEPixelBuffer> CVEPixelBuffer::createPlanar(
    size_t width, size_t height, uint32_t pixelFormatType, std::span<const Plane> planes)
{
    if (width == 0 || height == 0 || planes.empty()) return {};
    size_t total = 0;
    // Sums the planes with overflow checks. Planes of 2 rows and 1 row, each row 16 bytes, need 48
    // bytes in one block.
    for (const Plane& p : planes) {
        size_t size = 0;
        if (p.width == 0 || p.height == 0 || p.bytesPerRow == 0 || !multiply(p.bytesPerRow, p.height, size)
            || __builtin_add_overflow(total, size, &total))
            return {};
    }
    void* memory = std::calloc(1, total);
    if (!memory) return {};
    auto buffer = plat::make<CVEPixelBuffer>();
    buffer->width_ = width;
    buffer->height_ = height;
    buffer->type_ = pixelFormatType;
    buffer->planes_.assign(planes.begin(), planes.end());
    buffer->dataSize_ = total;
    buffer->base_ = memory;
    buffer->ownsMemory_ = true;
    return buffer;
}

CVEPixelBuffer::~CVEPixelBuffer()
{
    // A buffer has either a callback or memory of its own, depending on the factory, so the pixels
    // are given back once.
    if (release_) release_(base_);
    if (ownsMemory_) std::free(base_);
}

// Only counts: it neither blocks nor keeps a second caller out, and read-only and writing locks
// share the count. Unknown flag bits are refused without counting.
bool CVEPixelBuffer::lockBaseAddress(uint64_t flags)
{
    if (flags & ~LockReadOnly) return false;
    locks_.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

bool CVEPixelBuffer::unlockBaseAddress(uint64_t flags)
{
    if (flags & ~LockReadOnly) return false;
    size_t n = locks_.load(std::memory_order_acquire);
    // A failed exchange reloads n, so the loop tries again with the current count and stops at
    // zero. A plain decrement could wrap below zero when there are more unlocks than locks.
    while (n > 0)
        if (locks_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) return true;
    return false;
}

// Planes lie one after another without padding, so the offset is the sum of the sizes before:
// after a first plane of 2 rows of 16 bytes, plane 1 starts at byte 32. A buffer without planes
// answers null for every index.
void* CVEPixelBuffer::baseAddressOfPlane(size_t index) const
{
    if (index >= planes_.size()) return nullptr;
    size_t offset = 0;
    for (size_t i = 0; i < index; ++i) offset += planes_[i].bytesPerRow * planes_[i].height;
    return static_cast<uint8_t*>(base_) + offset;
}

void CVEPixelBuffer::lastRelease() const
{
    // The cast is needed because this method is const while takeBack is given a buffer it may
    // change.
    if (recycler_) recycler_->takeBack(const_cast<CVEPixelBuffer*>(this));
}

// A key lives in one dictionary at a time: setting it removes it from the other, so the latest
// mode wins. Setting a key first as propagating and then as not leaves just the second value.
void CVEPixelBuffer::setAttachment(std::string_view key, plat::Value value, CVEAttachmentMode mode)
{
    std::lock_guard guard(attachmentsLock_);
    bool propagates = mode == CVEAttachmentMode::ShouldPropagate;
    (propagates ? attachments_ : propagatedAttachments_).remove(key);
    (propagates ? propagatedAttachments_ : attachments_).set(key, std::move(value));
}

// The mode is written only when the key is found, so callers should test the value before they
// read it.
plat::Value CVEPixelBuffer::attachment(std::string_view key, CVEAttachmentMode* mode) const
{
    std::lock_guard guard(attachmentsLock_);
    if (const plat::Value* v = attachments_.find(key)) {
        if (mode) *mode = CVEAttachmentMode::ShouldNotPropagate;
        return *v;
    }
    if (const plat::Value* v = propagatedAttachments_.find(key)) {
        if (mode) *mode = CVEAttachmentMode::ShouldPropagate;
        return *v;
    }
    return plat::Value();
}

void CVEPixelBuffer::removeAttachment(std::string_view key)
{
    std::lock_guard guard(attachmentsLock_);
    attachments_.remove(key);
    propagatedAttachments_.remove(key);
}

void CVEPixelBuffer::removeAllAttachments()
{
    // Declared outside the inner block, so the old contents are destroyed after the guard is gone.
    plat::Dictionary plain, propagated;
    {
        std::lock_guard guard(attachmentsLock_);
        std::swap(plain, attachments_);
        std::swap(propagated, propagatedAttachments_);
    }
    // The values go outside the lock: an image attached over these pixels may hold the last
    // reference of something that asks this buffer again on its way out.
}

plat::Dictionary CVEPixelBuffer::attachments(CVEAttachmentMode mode) const
{
    std::lock_guard guard(attachmentsLock_);
    return mode == CVEAttachmentMode::ShouldPropagate ? propagatedAttachments_ : attachments_;
}

// Merges into what is there and leaves other keys alone. The lock is taken anew for each entry, so
// another thread may see only some of them set.
void CVEPixelBuffer::setAttachments(const plat::Dictionary& attachments, CVEAttachmentMode mode)
{
    for (const auto& [key, value] : attachments) setAttachment(key, value, mode);
}

void CVEPixelBuffer::propagateAttachments(CVEPixelBuffer* destination) const
{
    if (!destination || destination == this) return;
    // Copied first, so that the two buffers' locks are never held together.
    destination->setAttachments(attachments(CVEAttachmentMode::ShouldPropagate), CVEAttachmentMode::ShouldPropagate);
}

// A space set on the buffer itself wins over an attached one. The pointer comes without a
// reference for the caller, who must retain it to keep it longer.
plat::ColorSpace* CVEPixelBuffer::colorSpace() const
{
    if (space_) return space_.get();
    std::lock_guard guard(attachmentsLock_);
    const plat::Value* v = propagatedAttachments_.find(kCVEImageBufferCGColorSpaceKey);
    if (!v) v = attachments_.find(kCVEImageBufferCGColorSpaceKey);
    // The dictionary keeps the space alive until the attachment is replaced.
    return v ? v->asObject<plat::ColorSpace>() : nullptr;
}

std::string CVEPixelBuffer::description() const
{
    std::string type = CVEPixelFormatTypeCopyDescription(type_).value_or("?");
    return plat::format("<CVEPixelBuffer 0x%x width=%u height=%u pixelFormat=%@ bytesPerRow=%u planes=%u>",
        { uint64_t(reinterpret_cast<uintptr_t>(this)), uint64_t(width_), uint64_t(height_), type,
            uint64_t(bytesPerRow()), uint64_t(planes_.size()) });
}
