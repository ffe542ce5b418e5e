// Rendering with OpenGL into pixel buffers: a drawable over a context whose drawing is read back
// into a 'BGRA' pixel buffer (from a pool of the drawable's size, premultiplied alpha, with the
// attachments the caller gave the drawable), handed out as a pixel-buffer link.
//
// The drawing goes into a framebuffer object of the drawable's own, so the context needs no
// surface. Rows are read back as OpenGL has them: the first row of the buffer is the bottom row
// of the viewport. Whoever wants the buffer upright as an image draws upside down (the layer
// operations below do).
//
//   drawable->setPixelsWideHighStatically(320, 240, true);
//   if (drawable->lockOpenGLFocus()) {
//       draw();
//       plat::Ref<NSEPixelBufferLink> link = drawable->unlockOpenGLFocusAsPixelBufferLink();
//   }
//
// OpenGL layers put OpenGL drawing into a graphics context: between
// `beginOpenGLLayerForCGContext` and `endOpenGLLayerForCGContext` the caller draws in the
// graphics context's user space (the projection and model-view matrices are set for it), and the
// end draws the pixels into the graphics context over the rectangle's device pixels.
//
// Main thread or one thread at a time, like the context.
#pragma once

#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelBufferPool.h"
#include "basekit/views/NSEOffscreenWindowOpenGLDrawable.h"
#include "platform/graphics/GraphicsContext.h"

// What a pixel-buffer drawable produced: the buffer and images over it.
class NSEPixelBufferLink : public plat::Object {
    QUOR_OBJECT(NSEPixelBufferLink, plat::Object)
public:
    static plat::Ref<NSEPixelBufferLink> create(plat::Ref<CVEPixelBuffer> pixelBuffer);

    // The buffer (kept by the link).
    CVEPixelBuffer* pixelBuffer() const { return pixelBuffer_.get(); }
    // An image reading the buffer in place (it keeps the buffer alive); null when the buffer's
    // format cannot be an image.
    plat::Ref<plat::Image> newImage(const double* decode, bool interpolate, plat::RenderingIntent intent) const;

    explicit NSEPixelBufferLink(plat::Ref<CVEPixelBuffer> pixelBuffer)
        : pixelBuffer_(std::move(pixelBuffer))
    {
    }

private:
    plat::Ref<CVEPixelBuffer> pixelBuffer_;
};

class NSEPixelBufferOpenGLDrawable : public plat::Object {
    QUOR_OBJECT(NSEPixelBufferOpenGLDrawable, plat::Object)
public:
    // Over `context` (null gives null).
    static plat::Ref<NSEPixelBufferOpenGLDrawable> createWithOpenGLContext(NSEOpenGLContext* context);

    // Whether the platform's pixel-buffer surfaces may be used. They never are here: framebuffer
    // objects serve every renderer of the platform. Kept for callers that switch it.
    void setPixelBufferExtensionDisabled(bool disabled) { pixelBufferExtensionDisabled_ = disabled; }
    bool isPixelBufferExtensionDisabled() const { return pixelBufferExtensionDisabled_; }

    // The size of the produced buffers. A static size keeps the framebuffer exactly this size;
    // otherwise a larger one made before is kept.
    void setPixelsWideHighStatically(size_t width, size_t height, bool statically);
    size_t pixelsWide() const { return width_; }
    size_t pixelsHigh() const { return height_; }

    // Attachments every produced buffer gets (beside the alpha information 1, premultiplied,
    // which an attachment of that key replaces).
    void removeAllPixelBufferAttachmentsForMode(CVEAttachmentMode mode);
    void setPixelBufferAttachments(const plat::Dictionary& attachments, CVEAttachmentMode mode);
    void setPixelBufferAttachment(std::string_view key, plat::Value value, CVEAttachmentMode mode);
    void removePixelBufferAttachmentForKey(std::string_view key);
    plat::Dictionary pixelBufferAttachments(CVEAttachmentMode mode) const;

    // A new buffer of the drawable's size and format with its attachments, contents undefined;
    // null while a side is 0 or when the pool cannot make one.
    plat::Ref<CVEPixelBuffer> createEmptyPixelBuffer();

    // Makes the context current and locked and directs drawing into the drawable (viewport set
    // to its size); null (nothing locked or current) while a side is 0 or without framebuffer
    // objects.
    NSEOpenGLContext* lockOpenGLFocus();
    // Reads the pixels back and ends the focus: the link, or null when no buffer could be had
    // (the focus ends all the same).
    plat::Ref<NSEPixelBufferLink> unlockOpenGLFocusAsPixelBufferLink();
    // Ends the focus without reading back.
    void unlockOpenGLFocus();
    bool isFocusLocked() const { return focusLocked_; }

    NSEOpenGLContext* openGLContext() const { return openGLContext_.get(); }
    // An offscreen-window drawable over the same context (made on first request).
    NSEOffscreenWindowOpenGLDrawable* offscreenWindowOpenGLDrawable();

    // Sizes the drawable to the device pixels `rect` covers in `context` (the bounding box of
    // the transformed rectangle, widened to whole pixels), locks its focus and sets the
    // matrices so that OpenGL draws in `context`'s user space. False (nothing locked) for an
    // empty or unusable rectangle or when the focus cannot be had.
    bool beginOpenGLLayerForCGContext(plat::GraphicsContext* context, const plat::Rect& rect, double opacity);
    // Puts the matrices back, reads the pixels and draws them into the graphics context over the
    // device pixels of the layer (premultiplied, source over). The caller applied the layer's
    // opacity in OpenGL, so below 511/512 the context's alpha is 1 while the pixels are drawn.
    void endOpenGLLayerForCGContext();

    // The device pixels of the current or last layer (tests and diagnostics).
    plat::Rect layerDeviceRect() const { return layerDeviceRect_; }

    NSEPixelBufferOpenGLDrawable() = default;

protected:
    ~NSEPixelBufferOpenGLDrawable() override;

private:
    bool prepareFramebuffer();
    void endFocus();
    CVEPixelBufferPool* pool();

    plat::Ref<NSEOpenGLContext> openGLContext_;
    plat::Ref<NSEOffscreenWindowOpenGLDrawable> offscreenWindowDrawable_;
    plat::Ref<CVEPixelBufferPool> pool_;
    plat::Dictionary propagatedAttachments_;
    plat::Dictionary attachments_;
    size_t width_ = 0, height_ = 0;
    // The framebuffer's storage (may exceed the size when not static).
    size_t storageWidth_ = 0, storageHeight_ = 0;
    uint32_t framebuffer_ = 0, renderbuffer_ = 0;
    uint32_t previousFramebuffer_ = 0;
    int32_t previousViewport_[4] = { 0, 0, 0, 0 };
    plat::OpenGLContext* previousContext_ = nullptr;
    bool switchedContext_ = false;
    bool isStaticSize_ = false;
    bool pixelBufferExtensionDisabled_ = false;
    bool focusLocked_ = false;
    // The layer under way.
    plat::Ref<plat::GraphicsContext> layerContext_;
    plat::Rect layerDeviceRect_;
    double layerOpacity_ = 1;
};
