// Pools of pixel buffers of one size and format: a stream of frames (a movie, a view captured
// frame by frame, a drawable that redraws only what changed) takes a new buffer for every frame
// and lets go of the old one, and the pool hands that memory out again instead of allocating and
// clearing a new block each time.
//
//   plat::Dictionary attributes {
//       { kCVEPixelBufferPixelFormatTypeKey, unsigned(CVEPixelFormatType32BGRA) },
//       { kCVEPixelBufferWidthKey, 640 }, { kCVEPixelBufferHeightKey, 480 },
//       { kCVEBufferNonPropagatedAttachmentsKey, plat::Dictionary { { kCVEPixelBufferAlphaInfoKey, 1 } } },
//   };
//   auto pool = CVEPixelBufferPool::create(nullptr, &attributes);
//   plat::Ref<CVEPixelBuffer> frame = pool->createPixelBuffer();   // alpha-info attachment 1
//   frame = nullptr;                                                // back in the pool
//
// A buffer goes back to its pool when its last reference goes, with its pixels as they were:
// a reused buffer is not cleared (whoever takes it draws all of it or copies a previous frame
// over it first). Its attachments are not kept: a reused buffer starts with the attachments of
// the pool's attributes only, like a new one. The pool keeps a few idle buffers (kMaximumIdle);
// more are freed as they come back, and all of them when the pool goes. Buffers handed out keep
// working after their pool has gone.
//
// The attributes are fixed when the pool is made; a stream whose size or format changes makes a
// new pool (`hasPixelBufferAttributes` tells whether an existing one still fits). Safe from
// several threads.
#pragma once

#include "basekit/graphics/CVEPixelBuffer.h"

// Pixel-buffer attribute keys.
extern const char* const kCVEPixelBufferPixelFormatTypeKey; // number: the pixel-format type
extern const char* const kCVEPixelBufferWidthKey; // number: pixels
extern const char* const kCVEPixelBufferHeightKey; // number: pixels
// Booleans: every buffer of ours is plain memory that bitmap contexts, images and OpenGL uploads
// can use when its format allows, so these are kept but ask for nothing more.
extern const char* const kCVEPixelBufferCGBitmapContextCompatibilityKey;
extern const char* const kCVEPixelBufferCGImageCompatibilityKey;
extern const char* const kCVEPixelBufferOpenGLCompatibilityKey;
// kCVEBufferPropagatedAttachmentsKey and kCVEBufferNonPropagatedAttachmentsKey
// (CVEPixelBuffer.h): attachments every buffer of the pool gets.

class CVEPixelBufferPool : public plat::Object {
    QUOR_OBJECT(CVEPixelBufferPool, plat::Object)
public:
    // The most pixels a side of a pool's buffers may have.
    static constexpr int64_t kMaximumDimension = 32768;
    // The most idle buffers a pool keeps for reuse.
    static constexpr size_t kMaximumIdle = 4;

    // Null when the pixel-buffer attributes lack a width, height or format, give a side that is
    // not a whole number from 1 to kMaximumDimension, or name a format that has no packed
    // layout, and when the first buffer cannot be made. Pool attributes (either may be null) are
    // kept as they are.
    static plat::Ref<CVEPixelBufferPool> create(
        const plat::Dictionary* poolAttributes, const plat::Dictionary* pixelBufferAttributes);

    // An idle buffer, or a new one; null when memory runs out.
    plat::Ref<CVEPixelBuffer> createPixelBuffer();

    const plat::Dictionary& attributes() const { return poolAttributes_; }
    const plat::Dictionary& pixelBufferAttributes() const { return bufferAttributes_; }
    size_t width() const { return width_; }
    size_t height() const { return height_; }
    uint32_t pixelFormatType() const { return format_; }
    // Whether these attributes would make the same buffers: equal width, height and format.
    bool hasPixelBufferAttributes(const plat::Dictionary& pixelBufferAttributes) const;

    // How many buffers wait for reuse; `flush` frees them.
    size_t idleBufferCount() const;
    void flush();

    std::string description() const override;

    CVEPixelBufferPool() = default;

protected:
    ~CVEPixelBufferPool() override;

private:
    class Shelf;
    plat::Dictionary poolAttributes_, bufferAttributes_;
    plat::Dictionary propagated_, nonPropagated_;
    size_t width_ = 0, height_ = 0;
    uint32_t format_ = 0;
    std::shared_ptr<Shelf> shelf_;
};
