/*
 * Hands out pixel buffers of one size and format and keeps returned ones for reuse. create checks
 * the attributes and makes a trial buffer through createPixelBuffer, which pops an idle buffer
 * from the shelf or allocates one and points its recycler at that shelf. A released buffer comes
 * back through takeBack, so the shelf is the state that the pool and its buffers share, and its
 * mutex guards both the idle list and the open flag. Idle buffers are let go only after that mutex
 * is dropped, because a release can call takeBack, which locks it again.
 */
#include "basekit/graphics/CVEPixelBufferPool.h"

#include "basekit/graphics/CVEPixelFormat.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <vector>

QUOR_DEFINE_CLASS(CVEPixelBufferPool, "CVEPixelBufferPool")

const char* const kCVEPixelBufferPixelFormatTypeKey = "CVEPixelBufferPixelFormatTypeKey";
const char* const kCVEPixelBufferWidthKey = "CVEPixelBufferWidthKey";
const char* const kCVEPixelBufferHeightKey = "CVEPixelBufferHeightKey";
const char* const kCVEPixelBufferCGBitmapContextCompatibilityKey = "CVEPixelBufferCGBitmapContextCompatibilityKey";
const char* const kCVEPixelBufferCGImageCompatibilityKey = "CVEPixelBufferCGImageCompatibilityKey";
const char* const kCVEPixelBufferOpenGLCompatibilityKey = "CVEPixelBufferOpenGLCompatibilityKey";

// The idle buffers, shared with every buffer the pool made so that a buffer outliving its pool
// finds the shelf closed and is freed.
class CVEPixelBufferPool::Shelf final : public CVEPixelBufferRecycler {
public:
    void takeBack(CVEPixelBuffer* buffer) override
    {
        std::lock_guard guard(lock);
        // Returning without taking a reference leaves the buffer to be freed. With kMaximumIdle at
        // 4, a buffer that comes back to four idle ones takes this path.
        if (!open || idle.size() >= kMaximumIdle) return;
        idle.emplace_back(buffer);
    }

    mutable std::mutex lock;
    std::vector<plat::Ref<CVEPixelBuffer>> idle;
    bool open = true;
};

namespace {

// A side or format from the attributes: a whole number from 1 to `maximum`, else 0.
int64_t wholeNumber(const plat::Dictionary* attributes, const char* key, int64_t maximum)
{
    const plat::Value* v = attributes ? attributes->find(key) : nullptr;
    if (!v || !v->isNumber()) return 0;
    if (v->isReal()) {
        double d = v->asDouble();
        // 640.0 passes and 640.5 does not. The tests come before the cast because converting an
        // out-of-range double to an integer is undefined behaviour.
        if (!std::isfinite(d) || d != std::floor(d) || d < 1 || d > double(maximum)) return 0;
        return int64_t(d);
    }
    if (v->isUnsignedBig()) return v->asUnsigned() <= uint64_t(maximum) ? int64_t(v->asUnsigned()) : 0;
    int64_t n = v->asInt();
    return n >= 1 && n <= maximum ? n : 0;
}

plat::Dictionary dictionaryAt(const plat::Dictionary* attributes, const char* key)
{
    const plat::Value* v = attributes ? attributes->find(key) : nullptr;
    return v && v->isDictionary() ? v->asDictionary() : plat::Dictionary();
}

} // namespace

plat::Ref<CVEPixelBufferPool> CVEPixelBufferPool::create(
    const plat::Dictionary* poolAttributes, const plat::Dictionary* pixelBufferAttributes)
{
    int64_t width = wholeNumber(pixelBufferAttributes, kCVEPixelBufferWidthKey, kMaximumDimension);
    int64_t height = wholeNumber(pixelBufferAttributes, kCVEPixelBufferHeightKey, kMaximumDimension);
    int64_t format = wholeNumber(pixelBufferAttributes, kCVEPixelBufferPixelFormatTypeKey, UINT32_MAX);
    if (!width || !height || !format) return {};
    auto pool = plat::make<CVEPixelBufferPool>();
    if (poolAttributes) pool->poolAttributes_ = *poolAttributes;
    // The dereference needs no null check: null attributes give a width of 0, which has already
    // returned above.
    pool->bufferAttributes_ = *pixelBufferAttributes;
    pool->propagated_ = dictionaryAt(pixelBufferAttributes, kCVEBufferPropagatedAttachmentsKey);
    pool->nonPropagated_ = dictionaryAt(pixelBufferAttributes, kCVEBufferNonPropagatedAttachmentsKey);
    pool->width_ = size_t(width);
    pool->height_ = size_t(height);
    pool->format_ = uint32_t(format);
    // Must exist before the first createPixelBuffer, which locks it and hands it to the new
    // buffer.
    pool->shelf_ = std::make_shared<Shelf>();
    // A first buffer tells whether the format has a layout and the memory exists; it waits on
    // the shelf for the first taker.
    plat::Ref<CVEPixelBuffer> first = pool->createPixelBuffer();
    if (!first) return {};
    return pool;
}

CVEPixelBufferPool::~CVEPixelBufferPool()
{
    if (!shelf_) return;
    std::vector<plat::Ref<CVEPixelBuffer>> idle;
    {
        std::lock_guard guard(shelf_->lock);
        // Closing and emptying happen under one lock, so a buffer released on another thread is
        // either swapped out here or refused by takeBack.
        shelf_->open = false;
        idle.swap(shelf_->idle);
    }
}

plat::Ref<CVEPixelBuffer> CVEPixelBufferPool::createPixelBuffer()
{
    plat::Ref<CVEPixelBuffer> buffer;
    {
        std::lock_guard guard(shelf_->lock);
        if (!shelf_->idle.empty()) {
            buffer = std::move(shelf_->idle.back());
            shelf_->idle.pop_back();
        }
    }
    if (buffer) {
        // The pixels stay; what was said about them does not.
        buffer->removeAllAttachments();
        // colorSpace() prefers the space set on the buffer to an attachment, so a leftover one
        // would hide a colour space among the pool's attachments.
        buffer->setColorSpace(nullptr);
    } else {
        buffer = CVEPixelBuffer::create(width_, height_, format_);
        if (!buffer) return {};
        buffer->recycler_ = shelf_;
    }
    // Propagated attachments go in last: a key present in both dictionaries ends with the
    // propagated value and mode.
    buffer->setAttachments(nonPropagated_, CVEAttachmentMode::ShouldNotPropagate);
    buffer->setAttachments(propagated_, CVEAttachmentMode::ShouldPropagate);
    return buffer;
}

bool CVEPixelBufferPool::hasPixelBufferAttributes(const plat::Dictionary& attributes) const
{
    // A missing or invalid entry reads as 0 and so never matches a pool made by create, whose
    // three values are at least 1. Attachments are not compared.
    return size_t(wholeNumber(&attributes, kCVEPixelBufferWidthKey, kMaximumDimension)) == width_
        && size_t(wholeNumber(&attributes, kCVEPixelBufferHeightKey, kMaximumDimension)) == height_
        && uint32_t(wholeNumber(&attributes, kCVEPixelBufferPixelFormatTypeKey, UINT32_MAX)) == format_;
}

size_t CVEPixelBufferPool::idleBufferCount() const
{
    std::lock_guard guard(shelf_->lock);
    return shelf_->idle.size();
}

void CVEPixelBufferPool::flush()
{
    std::vector<plat::Ref<CVEPixelBuffer>> idle;
    {
        std::lock_guard guard(shelf_->lock);
        idle.swap(shelf_->idle);
    }
    // Only the shelf held them: cut them loose so that they are freed rather than shelved again.
    for (auto& buffer : idle) buffer->recycler_ = nullptr;
}

std::string CVEPixelBufferPool::description() const
{
    std::string type = CVEPixelFormatTypeCopyDescription(format_).value_or("?");
    return plat::format("<CVEPixelBufferPool 0x%x width=%u height=%u pixelFormat=%@ idle=%u>",
        { uint64_t(reinterpret_cast<uintptr_t>(this)), uint64_t(width_), uint64_t(height_), type,
            uint64_t(idleBufferCount()) });
}
