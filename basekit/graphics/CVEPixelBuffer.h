// Pixel buffers: pixels in memory described by a pixel-format type (a small number or a
// four-character code, see CVEPixelFormat.h) rather than by bits per component and bitmap info,
// with named attachments that travel with the pixels (what the alpha channel means, whether the
// contents are opaque, which part changed).
//
// This is the small part of a video pixel buffer that Basekit's bitmap contexts, images and
// pixel-format tables need: one chunk of memory (the buffer's own or the caller's) holding either
// rows of packed pixels or, for planar formats, the planes one after the other; a base address
// that users lock while they read or write it; attachments; an optional colour space. Pools of
// buffers are CVEPixelBufferPool.h; surfaces shared between processes do not exist.
//
// An attachment either propagates or not: `propagateAttachments` copies the propagated ones to a
// buffer made from this one (a frame drawn from a movie frame keeps its colour space and
// opaqueness), while what describes these very pixels (which part changed, an image made over
// them) stays with them.
//
//   auto buffer = CVEPixelBuffer::create(640, 480, CVEPixelFormatType32BGRA);
//   buffer->setAttachment(kCVEPixelBufferAlphaInfoKey, 1);
//   buffer->setAttachment(kCVEImageBufferCGColorSpaceKey, plat::Value(space), CVEAttachmentMode::ShouldPropagate);
//   if (auto context = CGEBitmapContextCreateWithPixelBuffer(buffer.get(), 0)) ...
#pragma once

#include "platform/graphics/ColorSpace.h"
#include "platform/runtime/Value.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

enum class CVEAttachmentMode : uint32_t {
    ShouldNotPropagate = 0,
    ShouldPropagate = 1,
};

// Attribute keys naming the attachments every buffer of a pool gets (CVEPixelBufferPool.h): each
// holds a dictionary of attachments.
extern const char* const kCVEBufferPropagatedAttachmentsKey;
extern const char* const kCVEBufferNonPropagatedAttachmentsKey;
// The colour space of the pixels as an attachment (a plat::ColorSpace), usually propagated;
// `colorSpace()` answers it when no colour space was set on the buffer itself.
extern const char* const kCVEImageBufferCGColorSpaceKey;

class CVEPixelBufferRecycler;

class CVEPixelBuffer : public plat::Object {
    QUOR_OBJECT(CVEPixelBuffer, plat::Object)
public:
    // Lock flags: a read-only lock promises not to write.
    static constexpr uint64_t LockReadOnly = 1;

    // One plane of a planar buffer: its size in pixels (or blocks) and its row length in bytes.
    struct Plane {
        size_t width = 0;
        size_t height = 0;
        size_t bytesPerRow = 0;
    };

    // Runs with the base address when the buffer no longer needs the caller's memory.
    using ReleaseCallback = std::function<void(void* baseAddress)>;

    // A buffer with its own zeroed memory. `bytesPerRow` 0: the least whole number of 16-byte
    // units that holds a row. Null for a format the pixel-format tables do not describe (or a
    // planar one), for an empty size and for rows too short or too long.
    static plat::Ref<CVEPixelBuffer> create(
        size_t width, size_t height, uint32_t pixelFormatType, size_t bytesPerRow = 0);
    // A buffer over the caller's memory; `release` runs when the buffer goes (at once when no
    // buffer is made). Any format is accepted; rows must hold `width` pixels when the format is
    // described.
    static plat::Ref<CVEPixelBuffer> createWithBytes(size_t width, size_t height, uint32_t pixelFormatType,
        void* baseAddress, size_t bytesPerRow, ReleaseCallback release = {});
    // A planar buffer with its own zeroed memory, the planes one after the other. Null without
    // planes or with an empty plane.
    static plat::Ref<CVEPixelBuffer> createPlanar(
        size_t width, size_t height, uint32_t pixelFormatType, std::span<const Plane> planes);

    size_t width() const { return width_; }
    size_t height() const { return height_; }
    uint32_t pixelFormatType() const { return type_; }
    // Of the packed rows; 0 for a planar buffer.
    size_t bytesPerRow() const { return planes_.empty() ? bytesPerRow_ : 0; }
    bool isPlanar() const { return !planes_.empty(); }
    size_t planeCount() const { return planes_.size(); }
    const Plane* plane(size_t index) const { return index < planes_.size() ? &planes_[index] : nullptr; }
    // Every byte of the buffer: rows × height, or the sum of the planes.
    size_t dataSize() const { return dataSize_; }

    // The base address is valid while a lock is held. Locking fails (false) for flags other than
    // 0 and LockReadOnly; unlocking fails when no lock is held.
    bool lockBaseAddress(uint64_t flags);
    bool unlockBaseAddress(uint64_t flags);
    size_t lockCount() const { return locks_.load(std::memory_order_acquire); }
    // The first byte of the pixels (of the first plane for a planar buffer).
    void* baseAddress() const { return base_; }
    void* baseAddressOfPlane(size_t index) const;

    // Attachments by key (kCVEPixelBufferAlphaInfoKey ...). Setting a key replaces its value and
    // its mode. Safe from several threads.
    void setAttachment(
        std::string_view key, plat::Value value, CVEAttachmentMode mode = CVEAttachmentMode::ShouldNotPropagate);
    // Null when absent; `mode` (optional) gets the attachment's mode.
    plat::Value attachment(std::string_view key, CVEAttachmentMode* mode = nullptr) const;
    void removeAttachment(std::string_view key);
    void removeAllAttachments();
    // The attachments of one mode.
    plat::Dictionary attachments(CVEAttachmentMode mode) const;
    // Sets every entry of `attachments` with `mode`.
    void setAttachments(const plat::Dictionary& attachments, CVEAttachmentMode mode);
    // Copies this buffer's propagated attachments to `destination`, where they propagate too
    // (replacing attachments of the same keys); the non-propagated ones stay here.
    void propagateAttachments(CVEPixelBuffer* destination) const;

    // The colour space of the pixels: the one set here, else a kCVEImageBufferCGColorSpaceKey
    // attachment, else null.
    plat::ColorSpace* colorSpace() const;
    void setColorSpace(plat::Ref<plat::ColorSpace> space) { space_ = std::move(space); }

    std::string description() const override;

    CVEPixelBuffer() = default;

protected:
    ~CVEPixelBuffer() override;
    // A pool's buffer goes back to its pool instead of being freed.
    void lastRelease() const override;

private:
    size_t width_ = 0, height_ = 0, bytesPerRow_ = 0, dataSize_ = 0;
    uint32_t type_ = 0;
    std::vector<Plane> planes_;
    void* base_ = nullptr;
    bool ownsMemory_ = false;
    ReleaseCallback release_;
    std::atomic<size_t> locks_ { 0 };
    mutable std::mutex attachmentsLock_;
    plat::Dictionary attachments_;
    plat::Dictionary propagatedAttachments_;
    plat::Ref<plat::ColorSpace> space_;
    std::shared_ptr<CVEPixelBufferRecycler> recycler_;
    friend class CVEPixelBufferPool;
};

// Where a pool's buffer goes when its last user lets go of it (CVEPixelBufferPool.cpp).
class CVEPixelBufferRecycler {
public:
    virtual ~CVEPixelBufferRecycler() = default;
    // Keeps a reference to the buffer for reuse, or does nothing so that it is freed.
    virtual void takeBack(CVEPixelBuffer* buffer) = 0;
};
