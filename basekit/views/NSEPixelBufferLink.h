// What a pixel-buffer drawable (NSEPixelBufferOpenGLDrawable.h) hands out for a rendered frame:
// a pixel-buffer link. A link stands for the pixels of one frame and their attachments, and turns
// them into a pixel buffer or an image when asked. Two kinds exist:
//
// - a link over an OpenGL pixel-buffer object (NSEOpenGLPixelBufferObjectLink), the result of an
//   asynchronous read-back: the pixels stay on the graphics card until first used, and the pixel
//   buffer or image is made over the buffer object's mapped memory without a copy;
// - a wrapper (NSEPixelBufferWrapper) over an ordinary pixel buffer, the result of a synchronous
//   read-back, to which every operation is forwarded.
//
//   plat::Ref<NSEPixelBufferLink> link = drawable->unlockOpenGLFocusAsPixelBufferLink();
//   link->setAttachment("Tag", 7, CVEAttachmentMode::ShouldPropagate);  // kept until the buffer exists
//   CVEPixelBuffer* buffer = link->pixelBuffer();                       // borrowed, carries "Tag"
//
// Links, their pixel buffers and their images may be used and released on any thread; a single
// link is used by one thread at a time.
#pragma once

#include "basekit/graphics/CVEPixelBuffer.h"
#include "platform/graphics/GraphicsContext.h"

#include <atomic>
#include <mutex>

class NSEOpenGLContext;

// The interface of the drawable's results.
class NSEPixelBufferLink : public plat::Object {
    QUOR_OBJECT(NSEPixelBufferLink, plat::Object)
public:
    // A wrapper over `pixelBuffer` (null gives null).
    static plat::Ref<NSEPixelBufferLink> create(plat::Ref<CVEPixelBuffer> pixelBuffer);

    // The pixel buffer (borrowed: the link keeps it); null when it cannot be made, in which case
    // it may be asked for again.
    virtual CVEPixelBuffer* pixelBuffer() = 0;
    // A new image over the pixels, or null.
    virtual plat::Ref<plat::Image> newImage(const double* decode, bool interpolate, plat::RenderingIntent intent) = 0;

    // The attachment operations of a pixel buffer (CVEPixelBuffer.h).
    virtual void removeAllAttachments() = 0;
    virtual void removeAttachmentForKey(std::string_view key) = 0;
    virtual void setAttachments(const plat::Dictionary& attachments, CVEAttachmentMode mode) = 0;
    virtual void setAttachment(std::string_view key, plat::Value value, CVEAttachmentMode mode) = 0;
    // The attachments of one mode (empty for a mode other than the two).
    virtual plat::Dictionary attachmentsForMode(CVEAttachmentMode mode) = 0;
    // Null when absent; `mode` (may be null) gets the mode it was found in.
    virtual plat::Value attachmentForKey(std::string_view key, CVEAttachmentMode* mode) = 0;

    // Bytes per row × height.
    virtual size_t dataSize() = 0;
    virtual size_t bytesPerRow() = 0;
    virtual uint32_t pixelFormatType() = 0;
    virtual size_t height() = 0;
    virtual size_t width() = 0;

protected:
    NSEPixelBufferLink() = default;
};

// An OpenGL pixel-buffer object holding one read-back, shared by the link, the pixel buffer and
// the images made over it.
//
// It has two kinds of reference. Effective references (retain/release, so every plat::Ref) are
// held by whatever uses the pixels; when the last goes, the OpenGL buffer is deleted at once.
// Service references (serviceRetain/serviceRelease) only keep the object itself alive: the
// drawable holds one so that it can settle the object (`synchronize`) before it renders again.
class NSEOpenGLPixelBufferObject : public plat::Object {
    QUOR_OBJECT(NSEOpenGLPixelBufferObject, plat::Object)
public:
    // Takes over the buffer name `pixelBufferObject` of `context`'s record (effective count 1,
    // the caller's); null without a context or name.
    static plat::Ref<NSEOpenGLPixelBufferObject> create(NSEOpenGLContext* context, uint32_t pixelBufferObject);

    // The mapped memory (mapping it read-only on first request, under the context's lock); null
    // when mapping failed or the object is invalidated.
    const void* pixels();
    // Maps the buffer now while someone still uses it; does nothing once invalidated.
    void synchronize();
    // Unmaps and deletes the OpenGL buffer and lets go of the context (once).
    void invalidate();

    void retain() const override;
    void release() const override;
    void serviceRetain() const { plat::Object::retain(); }
    void serviceRelease() const { plat::Object::release(); }

    uint64_t effectiveRetainCount() const { return effectiveRetainCount_.load(std::memory_order_acquire); }
    uint32_t pixelBufferObjectName() const { return pixelBufferObject_; }
    bool isInvalidated() const;

protected:
    ~NSEOpenGLPixelBufferObject() override;

private:
    // Made only by `create` (a plain one made by name would hold no buffer).
    NSEOpenGLPixelBufferObject() = default;

    mutable std::atomic<uint64_t> effectiveRetainCount_ { 1 };
    // Guards the fields below against a mapping on one thread and an invalidation on another
    // (the context's own lock is taken inside it).
    mutable std::mutex lock_;
    plat::Ref<NSEOpenGLContext> openGLContext_;
    uint32_t pixelBufferObject_ = 0;
    const void* pixels_ = nullptr;
};

// A link over a pixel-buffer object: its attachments wait in two dictionaries of its own until the
// pixel buffer is made over the mapped memory, and then move to the buffer for good.
class NSEOpenGLPixelBufferObjectLink final : public NSEPixelBufferLink {
    QUOR_OBJECT(NSEOpenGLPixelBufferObjectLink, NSEPixelBufferLink)
public:
    // Takes an effective reference on `object`; null without one or with an empty size.
    static plat::Ref<NSEOpenGLPixelBufferObjectLink> create(NSEOpenGLPixelBufferObject* object, size_t pixelsWide,
        size_t pixelsHigh, size_t bytesPerRow, uint32_t pixelFormatType,
        const plat::Dictionary& nonPropagatedAttachments, const plat::Dictionary& propagatedAttachments);

    CVEPixelBuffer* pixelBuffer() override;
    plat::Ref<plat::Image> newImage(const double* decode, bool interpolate, plat::RenderingIntent intent) override;
    void removeAllAttachments() override;
    void removeAttachmentForKey(std::string_view key) override;
    void setAttachments(const plat::Dictionary& attachments, CVEAttachmentMode mode) override;
    void setAttachment(std::string_view key, plat::Value value, CVEAttachmentMode mode) override;
    plat::Dictionary attachmentsForMode(CVEAttachmentMode mode) override;
    plat::Value attachmentForKey(std::string_view key, CVEAttachmentMode* mode) override;
    size_t dataSize() override { return pixelsHigh_ * bytesPerRow_; }
    size_t bytesPerRow() override { return bytesPerRow_; }
    uint32_t pixelFormatType() override { return pixelFormatType_; }
    size_t height() override { return pixelsHigh_; }
    size_t width() override { return pixelsWide_; }

    NSEOpenGLPixelBufferObject* pixelBufferObject() const { return pixelBufferObject_.get(); }
    // Whether the pixel buffer has been made (the attachments live on it from then on).
    bool isMaterialized() const { return pixelBuffer_ != nullptr; }

protected:
    ~NSEOpenGLPixelBufferObjectLink() override;

private:
    NSEOpenGLPixelBufferObjectLink() = default;
    // Makes the pixel buffer once the caller holds `lock_`.
    CVEPixelBuffer* materialize();

    // One link may be handed to several consumers; its pixel buffer is made once.
    std::recursive_mutex lock_;
    plat::Ref<NSEOpenGLPixelBufferObject> pixelBufferObject_;
    size_t pixelsWide_ = 0, pixelsHigh_ = 0, bytesPerRow_ = 0;
    uint32_t pixelFormatType_ = 0;
    plat::Dictionary nonPropagatedAttachments_, propagatedAttachments_;
    plat::Ref<CVEPixelBuffer> pixelBuffer_;
};

// A link over an ordinary pixel buffer.
class NSEPixelBufferWrapper final : public NSEPixelBufferLink {
    QUOR_OBJECT(NSEPixelBufferWrapper, NSEPixelBufferLink)
public:
    // Null without a buffer.
    static plat::Ref<NSEPixelBufferWrapper> create(plat::Ref<CVEPixelBuffer> pixelBuffer);

    CVEPixelBuffer* pixelBuffer() override { return pixelBuffer_.get(); }
    plat::Ref<plat::Image> newImage(const double* decode, bool interpolate, plat::RenderingIntent intent) override;
    void removeAllAttachments() override { pixelBuffer_->removeAllAttachments(); }
    void removeAttachmentForKey(std::string_view key) override { pixelBuffer_->removeAttachment(key); }
    void setAttachments(const plat::Dictionary& attachments, CVEAttachmentMode mode) override;
    void setAttachment(std::string_view key, plat::Value value, CVEAttachmentMode mode) override;
    plat::Dictionary attachmentsForMode(CVEAttachmentMode mode) override;
    plat::Value attachmentForKey(std::string_view key, CVEAttachmentMode* mode) override;
    size_t dataSize() override;
    size_t bytesPerRow() override { return pixelBuffer_->bytesPerRow(); }
    uint32_t pixelFormatType() override { return pixelBuffer_->pixelFormatType(); }
    size_t height() override { return pixelBuffer_->height(); }
    size_t width() override { return pixelBuffer_->width(); }

private:
    NSEPixelBufferWrapper() = default;

    plat::Ref<CVEPixelBuffer> pixelBuffer_;
};
